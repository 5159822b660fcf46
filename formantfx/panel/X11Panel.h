// Quellin's panel on X11: a 467 x 240 child of the host's window, drawn with cairo, with the
// preset menu, the "Save Preset" dialog and the about box as windows of their own. It has its
// own connection to the display and is driven from the host's user-interface thread: events are
// handled, meters read and changes painted in idle().
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "formantfx/panel/PanelHost.h"

namespace mirelva::formantfx::panel {

class X11Panel {
  public:
    explicit X11Panel(PanelHost& host);
    ~X11Panel();
    X11Panel(const X11Panel&) = delete;
    X11Panel& operator=(const X11Panel&) = delete;

    // Creates the panel inside `parent` (an X11 window id); true when it is open (also when it
    // already was). False when there is no display or no such window.
    bool open(unsigned long parent);
    // Destroys the panel and its windows; safe when the host destroyed the parent first.
    void close();
    // Handles the pending events, reads the meters and paints what changed.
    void idle();
    // Keys the host forwards: return commits a value being typed, escape cancels it. True when
    // the key was used.
    bool hostKey(bool isReturn, bool isEscape);

    // For tests and screenshots: the panel's window and its pop-ups (0 when not shown).
    unsigned long window() const;
    unsigned long presetMenuWindow() const;
    unsigned long saveDialogWindow() const;
    // The message shown on the panel ("Failed to save file"), empty when none.
    const std::string& message() const;

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace mirelva::formantfx::panel
