// Real pointer and key events for tests of plug-in editors, which are X11 windows of their own:
// sent through the XTest extension on a connection of this object, so they reach whichever
// client owns the window under the pointer or the focus.
#pragma once

#include <string>

struct _XDisplay;  // Xlib's Display

namespace mirelva::vsthost::testing {

class XTestInput {
  public:
    XTestInput();  // the display of $DISPLAY
    ~XTestInput();
    XTestInput(const XTestInput&) = delete;
    XTestInput& operator=(const XTestInput&) = delete;

    bool ok() const { return m_display != nullptr; }

    // Screen coordinates, or coordinates in an X11 window.
    void moveTo(int x, int y);
    void moveTo(unsigned long window, int x, int y);
    void button(bool down);
    void click(int x, int y);
    void click(unsigned long window, int x, int y);
    // A key by its keysym name ("Return", "BackSpace", "6", "a", "period", "minus").
    void key(const std::string& keysym);
    // Every character of `text` (lower-case letters, digits, space, '.', '-').
    void type(const std::string& text);

  private:
    ::_XDisplay* m_display = nullptr;
};

}  // namespace mirelva::vsthost::testing
