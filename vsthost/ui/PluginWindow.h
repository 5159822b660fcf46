// A plug-in's floating window: a toolbar with the current program's name (a click opens the
// program menu, a right click renames it), previous and next program, and loading and saving
// of program (.fxp) and bank (.fxb) files; below it the plug-in's own editor or the generic one.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLineEdit;
class QScreen;

namespace mirelva::platform {
class Prompter;
}

namespace mirelva::vsthost {
class PluginInstance;
}

namespace mirelva::vsthost::ui {

class GenericPluginEditor;
class PluginEditorView;

class PluginWindow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kToolbarHeight = 30;
    static constexpr int kMinimumWidth = 355;
    // Toolbar buttons.
    enum Button {
        kLoadProgram = 120,
        kSaveProgram = 121,
        kLoadBank = 122,
        kSaveBank = 123,
        kPreviousProgram = 128,
        kNextProgram = 129
    };

    // `slot` is shown in the caption (counted from 1). The window belongs to `owner` and is
    // placed over its centre.
    PluginWindow(PluginInstance& instance, int slot, platform::Prompter& prompter, QWidget* owner);
    ~PluginWindow() override;

    PluginInstance& instance() const { return m_instance; }
    const QString& programName() const { return m_programName; }
    GenericPluginEditor* genericEditor() const { return m_generic; }
    PluginEditorView* editorView() const { return m_view; }
    QWidget* toolbarButton(Button button) const;
    static QRect nameBox() { return {27, 7, 140, 16}; }
    // Moves the window to `at`, kept inside the screen's available area (when there is one).
    void moveOnScreen(QPoint at, const QScreen* screen);

  signals:
    // The user closed the window.
    void closed(PluginWindow* window);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildToolbar();
    void placeOverOwner(QSize body);
    void refreshProgramName();
    void showProgramMenu();
    void startRenaming();
    void finishRenaming();
    void hideRenaming();
    void buttonPressed(int id);
    void loadFile(bool bank);
    void saveFile(bool bank);
    void setProgram(int program);
    void fitView(QSize size);

    PluginInstance& m_instance;
    platform::Prompter& m_prompter;
    QPointer<QWidget> m_owner;
    PluginEditorView* m_view = nullptr;
    GenericPluginEditor* m_generic = nullptr;
    QLineEdit* m_nameEdit = nullptr;
    QString m_programName;
    int m_lastChangeCount = -1;
    bool m_ready = false;
    QTimer m_timer;
};

}  // namespace mirelva::vsthost::ui
