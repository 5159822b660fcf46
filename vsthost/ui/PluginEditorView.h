// A plug-in's own editor, embedded: a native child window whose X11 window id is handed to the
// plug-in with effEditOpen. The view follows the plug-in's requests to resize it. Destroying the
// view closes the plug-in's editor (effEditClose) and clears the instance's editor flag.
#pragma once

#include <QSize>
#include <QWidget>

namespace mirelva::vsthost {
class PluginInstance;
}

namespace mirelva::vsthost::ui {

class PluginEditorView : public QWidget {
    Q_OBJECT
  public:
    // Whether plug-in editors can be embedded here: only on the xcb platform (X11 or
    // XWayland); elsewhere the generic editor stands in.
    static bool embeddingAvailable();

    explicit PluginEditorView(PluginInstance& instance, QWidget* parent = nullptr);
    ~PluginEditorView() override;

    // Opens the plug-in's editor in this view; the size the plug-in asks for (empty when it
    // names none).
    QSize open();

  signals:
    // The plug-in asked for a view of this size.
    void resizeRequested(QSize size);

  private:
    PluginInstance& m_instance;
    bool m_opened = false;
};

}  // namespace mirelva::vsthost::ui
