// The plug-ins' editor windows of one host: opened and closed at the host's request, at most
// one per instance, and their places read and restored with the project.
#pragma once

#include <map>

#include "document/ProjectFile.h"
#include "vsthost/EffectHost.h"

class QWidget;

namespace mirelva::vsthost::ui {

class PluginWindow;

class PluginWindows : public PluginEditors, public document::EditorWindowLayout {
  public:
    // The windows belong to `owner`; the host's requests come here once it is given this.
    PluginWindows(EffectHost& host, platform::Prompter& prompter, QWidget* owner);
    ~PluginWindows() override;

    // PluginEditors: a second request for an open window brings it to the front.
    void openEditor(PluginInstance& instance) override;
    void closeEditor(PluginInstance& instance) override;

    // EditorWindowLayout.
    std::optional<document::WindowRect> openEditorRect(PluginInstance& instance) override;
    void openEditorAt(PluginInstance& instance, const document::WindowRect& rect) override;

    // Closes every window (their plug-in editors first), as before the plug-ins are unloaded.
    void closeAll();
    PluginWindow* window(const PluginInstance& instance) const;
    int openCount() const { return int(m_windows.size()); }

  private:
    int slotNumber(const PluginInstance& instance);

    EffectHost& m_host;
    platform::Prompter& m_prompter;
    QWidget* m_owner;
    std::map<const PluginInstance*, PluginWindow*> m_windows;
};

}  // namespace mirelva::vsthost::ui
