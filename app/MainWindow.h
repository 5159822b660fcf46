// The editor's main window: the sentence rows above the pitch editor, the operation panel at the
// bottom, the menu bar, command routing and enabling, playback, and the document commands.
#pragma once

#include <QElapsedTimer>
#include <QIcon>
#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/QtPrompter.h"
#include "audio/WavePlayer.h"
#include "document/Document.h"
#include "document/RecoveryFile.h"
#include "document/VsqxExport.h"
#include "movie/MovieSettings.h"
#include "platform/Folders.h"
#include "platform/Profile.h"
#include "platform/TempFolder.h"
#include "session/EditorSession.h"
#include "text/FragmentList.h"
#include "vsthost/EffectHost.h"

class QAction;
class QHBoxLayout;
class QMenu;
class QSplitter;
class QStackedWidget;

namespace mirelva::text::ui {
class SentenceRowsView;
}
namespace mirelva::vsthost::ui {
class PluginWindows;
}
namespace mirelva::pitcheditor::ui {
class PitchEditorView;
}
namespace mirelva::movie::ui {
class MovieView;
}

namespace mirelva::app {

class MixerPanel;
class OperationPanel;
class PluginScanWindow;

// Where the program's files are and what it found at start-up.
struct StartupPaths {
    platform::ProgramFolders program;
    platform::SettingsFolders settings;
    platform::TempFolder* temp = nullptr;  // owned by the caller, outlives the frame
    // Where the recovery copy of the document is kept; empty keeps none.
    std::string recoveryFolder;
    // The user's own character movies, beside the program's; empty for none.
    std::string userMovieFolder;
};

class MainWindow : public QMainWindow,
                   private document::FileDialogs,
                   private audio::PlaybackListener {
    Q_OBJECT
  public:
    explicit MainWindow(StartupPaths paths);
    ~MainWindow() override;

    // The effect host, the default voice effects and the format, after the window is shown.
    void startEffects();
    // Opens a file named on the command line or handed over (with the discard question).
    bool openFile(const QString& path);
    // Synthesizes every row that has no wave yet (for a screenshot of a loaded document).
    void synthesizeAllRows();
    // A second start's hand-over: the window comes to the front and opens `path` (if any),
    // once no run is in progress and no dialog is open.
    void takeHandOver(const QString& path);
    // A request to end from outside (a termination signal): playback stops and the window
    // closes as its close button closes it, asking about unsaved work; after any run.
    void closeOnRequest();
    // At start: offers each recovery copy left by an editor that did not close, newest first;
    // the first one taken becomes the document (untitled, modified), one declined is deleted.
    void offerRecovery();

    // Runs a command as the menu would (tests use it too).
    void runCommand(int command);
    bool commandEnabled(int command) const;
    bool isPlaying() const { return m_player != nullptr; }

    // The program's icon: the desktop theme's, else the program's own.
    static QIcon programIcon();

    session::EditorSession& session() { return *m_session; }
    document::ProjectDocument& document() { return *m_document; }
    text::ui::SentenceRowsView* rows() { return m_rows; }
    pitcheditor::ui::PitchEditorView* pitchEditor() { return m_wave; }
    OperationPanel* panel() { return m_bar; }
    PluginScanWindow* pluginScanWindow() { return m_scanWindow.get(); }
    vsthost::ui::PluginWindows* pluginWindows() { return m_pluginWindows.get(); }
    vsthost::EffectHost* effectHost() { return m_host.get(); }
    MixerPanel* mixer() { return m_mixer; }
    // The character movie's view; null when there is no movie.
    movie::ui::MovieView* movieView() { return m_movie; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private slots:
    void onPlaybackEnded();

  private:
    // FileDialogs
    std::optional<std::string> openFile() override;
    std::optional<std::string> saveFile(bool saveAs) override;
    // PlaybackListener: runs on the player's device thread.
    void playbackEnded() override;

    struct SaveFilter {
        QString name;       // "Talk Files (*.tlk)"
        QString extension;  // ".tlk"; empty for all files
    };
    // A save dialog without Qt's overwrite question (the caller asks ours); a name typed
    // without an extension gets the chosen type's, or else the first type's.
    std::optional<std::string> askSavePath(const QString& title,
                                           const std::vector<SaveFilter>& filters,
                                           const QString& initialName = QString());
    // Runs `action` now, or once no run is in progress and no modal dialog is open.
    void whenIdle(std::function<void()> action);
    void refreshPitchPane();
    // The document changed: the recovery copy is written soon (not within 10 s of the last).
    void scheduleRecovery();
    void writeRecovery();

    void buildMenus();
    QAction* addCommand(QWidget* menu, int command, const QString& text,
                        const QList<QKeySequence>& shortcuts = {});
    void focusOtherPane();
    void rebuildRecentMenu();
    void updateTitle();
    void updateCommandStates();
    void placeWindow();

    void play();
    // Plays the rows from `first` to the last one after another (synthesizing those without
    // audio), highlighting each as it plays.
    void playFrom(int first);
    void startPlayer(const session::PlayList& list, std::vector<int> sequenceRows);
    std::vector<int> rowsWithWaves(int first) const;
    void stopPlayback();
    void toStart();
    void exportAudio(bool allSentences);
    void exportVsqx();
    void exportSubtitles();
    bool subtitlesWithAudio() const;
    bool commandChecked(int command) const;
    void openManual();
    // Where file dialogs start: the project's folder.
    QString dialogFolder() const;
    // The window's size, the rows pane's height and the pitch editor's scale and fitting as
    // the last session left them.
    void restoreLayout(int& rowsHeight);
    void saveLayout();
    // Dialog 356: the VSQX export mode, preselected and stored as the settings keep it;
    // nothing when cancelled.
    std::optional<document::VsqxMode> askVsqxMode();
    // The settings sheet on a page (-1: its first), then what its changes call for.
    void openSettings(int page);
    // The command input dialog of a command; its command replaces the active row's selection.
    void insertCommand(int command);
    // The user dictionary, with the active row's selection as the word to add.
    void openUserDictionary();
    // The character movie: made at start-up unless it is switched off or the user declines it
    // after a start that never returned; started once the window is first shown (after which
    // the lower pane shows it, or the pitch editor as the last session left it).
    void prepareMovie();
    void startMovie();
    // Shows the movie in place of the pitch editor, or the pitch editor again.
    void switchPitchEditorAndMovie();
    // The movie page's choice, taken by a running movie at once.
    void applyMovieChoice();
    void refreshViews();  // after edits: the row controls stay
    void reloadViews();   // after a new or opened document: the rows are rebuilt

    StartupPaths m_paths;
    platform::Profile m_settings;
    text::FragmentList m_fragments;
    QtPrompter m_prompter;
    ProgressDialog m_progress;
    std::unique_ptr<session::EditorSession> m_session;
    std::unique_ptr<PluginScanWindow> m_scanWindow;  // outlives the host that reports to it
    std::unique_ptr<vsthost::EffectHost> m_host;
    // The plug-ins' windows; they close before the host unloads the plug-ins.
    std::unique_ptr<vsthost::ui::PluginWindows> m_pluginWindows;
    document::MasterVolumeSetting m_volume;
    std::unique_ptr<document::ProjectDocument> m_document;
    std::unique_ptr<audio::RowSequencePlayer> m_player;
    std::vector<int> m_sequenceRows;  // the rows a sequence plays, by file; empty for one row
    bool m_closing = false;

    QSplitter* m_splitter = nullptr;
    text::ui::SentenceRowsView* m_rows = nullptr;
    QStackedWidget* m_lowerPane = nullptr;  // the pitch editor, or the movie in its place
    pitcheditor::ui::PitchEditorView* m_wave = nullptr;
    movie::ui::MovieView* m_movie = nullptr;
    movie::MovieFolders m_movieFolders;
    bool m_pitchEditorShown = true;
    bool m_movieStartQueued = false;
    OperationPanel* m_bar = nullptr;
    QHBoxLayout* m_upper = nullptr;  // the rows and the pitch editor, then the mixer
    MixerPanel* m_mixer = nullptr;
    QMenu* m_recentMenu = nullptr;
    std::map<int, QAction*> m_actions;
    std::set<QKeySequence> m_accelerators;  // every key of the accelerator table
    QTimer m_positionTimer;                 // 100 ms: play cursor and time display
    QTimer m_rowTimer;                      // 250 ms: the row being played
    std::unique_ptr<document::RecoveryFile> m_recovery;
    QTimer m_recoveryTimer;
    QElapsedTimer m_sinceRecovery;
};

}  // namespace mirelva::app
