/*
 * Keeps at most one PluginWindow for each instance, in a map from instance to window. A request
 * for an instance that already has a window brings it forward instead of opening another. A window
 * closed by the user removes itself from the map and is deleted later, while a host request
 * deletes it at once. The project layout reads window frames through openEditorRect and restores
 * them with openEditorAt.
 */
#include "vsthost/ui/PluginWindows.h"

#include <QGuiApplication>
#include <QScreen>

#include "vsthost/ui/PluginWindow.h"

namespace mirelva::vsthost::ui {

PluginWindows::PluginWindows(EffectHost& host, platform::Prompter& prompter, QWidget* owner)
    : m_host(host), m_prompter(prompter), m_owner(owner) {}

PluginWindows::~PluginWindows() {
    closeAll();
}

int PluginWindows::slotNumber(const PluginInstance& instance) {
    // Voice slots are searched before mixer slots, and the index within the matching group is
    // returned. An instance in neither group gets 0.
    for (int i = 0; i < kVoiceSlotCount; ++i) {
        if (m_host.voiceSlot(i) == &instance)
            return i;
    }
    for (int i = 0; i < kMixerSlotCount; ++i) {
        if (m_host.mixerSlot(i) == &instance)
            return i;
    }
    return 0;
}

void PluginWindows::openEditor(PluginInstance& instance) {
    if (PluginWindow* open = window(instance)) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto* created = new PluginWindow(instance, slotNumber(instance), m_prompter, m_owner);
    // The window is registered before it is shown, so any later request for this instance finds
    // it.
    m_windows[&instance] = created;
    // A window the user closes goes once its own event is over.
    QObject::connect(created, &PluginWindow::closed, created, [this](PluginWindow* closed) {
        m_windows.erase(&closed->instance());
        closed->hide();
        closed->deleteLater();
    });
    created->show();
    // Only an embedded editor is sent effEditTop; the generic editor belongs to the host.
    if (created->editorView())
        instance.dispatch(effEditTop);
}

void PluginWindows::closeEditor(PluginInstance& instance) {
    const auto found = m_windows.find(&instance);
    if (found == m_windows.end())
        return;
    PluginWindow* closing = found->second;
    // The entry is erased before the delete, so the map never holds a pointer to a deleted window.
    m_windows.erase(found);
    // The instance is about to go: its editor closes now, not later.
    delete closing;
}

void PluginWindows::closeAll() {
    while (!m_windows.empty())
        closeEditor(const_cast<PluginInstance&>(*m_windows.begin()->first));
}

PluginWindow* PluginWindows::window(const PluginInstance& instance) const {
    const auto found = m_windows.find(&instance);
    return found == m_windows.end() ? nullptr : found->second;
}

std::optional<document::WindowRect> PluginWindows::openEditorRect(PluginInstance& instance) {
    PluginWindow* open = window(instance);
    if (!open)
        return std::nullopt;
    const QRect frame = open->frameGeometry();
    // right() and bottom() are inclusive, hence the +1. Example: a frame 467 wide at left 10 is
    // stored with left 10 and right 477.
    return document::WindowRect{frame.left(), frame.top(), frame.right() + 1, frame.bottom() + 1};
}

void PluginWindows::openEditorAt(PluginInstance& instance, const document::WindowRect& rect) {
    openEditor(instance);
    PluginWindow* open = window(instance);
    if (!open)
        return;
    // Kept on a screen that shows the stored corner, else on the owner's.
    const QPoint at(rect.left, rect.top);
    const QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen)
        screen = m_owner ? m_owner->screen() : QGuiApplication::primaryScreen();
    open->moveOnScreen(at, screen);
}

}  // namespace mirelva::vsthost::ui
