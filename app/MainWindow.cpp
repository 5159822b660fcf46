/*
 * Builds and drives the program's main window. The constructor wires an EditorSession and a
 * ProjectDocument to the sentence rows, the pitch editor (which shares a stacked pane with an
 * optional movie) and the operation panel. Every menu item, accelerator and panel button funnels a
 * command number into runCommand, while commandEnabled and commandChecked derive each action's
 * state and updateCommandStates reapplies it after commands, menu openings and clipboard changes.
 * Playback runs through a RowSequencePlayer that two timers poll and stopPlayback tears down.
 * Recovery copies follow edits on a debounced single-shot timer. The effect host and mixer exist
 * only after startEffects, so both may be null.
 */
#include "app/MainWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>

#include "app/DesktopRecentFiles.h"
#include "app/DialogButtons.h"
#include "app/MixerPanel.h"
#include "app/PluginScanWindow.h"
#include "app/RecordingDialogs.h"
#include "app/panel/OperationPanel.h"
#include "app/settings/SettingsDialog.h"
#include "audio/AudioDevice.h"
#include "audio/Recorder.h"
#include "dictionary/ui/UserDictionaryDialog.h"
#include "document/AudioExport.h"
#include "document/Subtitles.h"
#include "document/VsqxExport.h"
#include "movie/ui/MovieView.h"
#include "pitcheditor/ui/PitchEditorView.h"
#include "synthesis/Sabrel3SpeechEngine.h"
#include "text/ui/CommandDialogs.h"
#include "text/ui/SentenceRowEdit.h"
#include "text/ui/SentenceRowsView.h"
#include "vsthost/PluginScan.h"
#include "vsthost/ui/PluginWindows.h"

namespace mirelva::app {

namespace {

// A window manager shortens a caption that does not fit its title bar ("数詞読み… コマンド"):
// a dialog is made wide enough for its whole caption, drawn in a title font that is bold and
// often a size larger than the dialog's (hence 4/3 of its width here), with room for the bar's
// icon and buttons. It is widened before it is first mapped.
void widenToCaption(QDialog* dialog) {
    QFont font = dialog->font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    // Example: a caption 300 pixels wide in the bold font, with a line height of 18, needs 300*4/3
    // + 6*18 = 400 + 108 = 508 pixels. The dialog is only ever widened, never narrowed, and its
    // height is kept.
    const int needed =
        metrics.horizontalAdvance(dialog->windowTitle()) * 4 / 3 + 6 * metrics.height();
    if (dialog->width() < needed)
        dialog->resize(needed, dialog->height());
}

// Command numbers of the menus, the accelerators and the operation panel.
enum Command : int {
    // These numbers are stored as each QAction's data and used as the keys of m_actions.
    // kRecentFirst and the kCount numbers after it open recent-file entries by index. Non-verbal
    // fragment items take their numbers from FragmentList::commandNumber.
    kSynthesize = 1000,
    kMicrophone = 1001,
    kPlay = 1002,
    kSettings = 1003,
    kMixer = 1004,
    kToStart = 1005,
    kPlayhead = 1082,
    kExportAll = 1106,
    kEqualizer = 1134,
    kFormant = 1135,
    kAddRow = 1136,
    kInsertRow = 1137,
    kDeleteRow = 1138,
    kPitchUndo = 1142,
    kPitchRedo = 1143,
    kPitchEditButton = 1163,
    kAxisNote = 32786,
    kAxisLinear = 32787,
    kModeEdit = 32788,
    kModeLine = 32789,
    kModeFreehand = 32790,
    kAxisLog = 32793,
    kHomePage = 32807,
    kQuestions = 32809,
    kSupportCenter = 32813,
    kShowPitchEditor = 32815,
    kExportActive = 32818,
    kReadingDialog = 32826,
    kControlDialog = 32827,
    kNumeralDialog = 32829,
    kFixedSoundDialog = 32831,
    kExportVsqx = 32834,
    kVoiceDevoiced = 32836,
    kSelectAll = 32838,
    kNew = 57600,
    kOpen = 57601,
    kSave = 57603,
    kSaveAs = 57604,
    kRecentFirst = 57616,
    kCopy = 57634,
    kCut = 57635,
    kPaste = 57637,
    kUndo = 57643,
    kRedo = 57644,
    kExit = 57665,
    kNextPane = 57680,
    kPreviousPane = 57681,
    kManual = 57666,
    kAbout = 57664,
    kVoiceSettings = 61226,
    kPauseSettings = 61227,
    kUserWord = 61228,
    // Commands beyond the classic menus.
    kPlayFromActive = 33001,
    kFitPitchToSentence = 33002,
    kExportSubtitles = 33003,
    kSubtitlesWithAudio = 33004,
};

// Commands that wait while audio plays.
constexpr int kDisabledWhilePlaying[] = {
    kSynthesize,    kMicrophone,    kSettings,         kMixer,          kNew,
    kOpen,          kSave,          kSaveAs,           kExportAll,      kExportVsqx,
    kExit,          kVoiceSettings, kPauseSettings,    kUserWord,       kReadingDialog,
    kControlDialog, kNumeralDialog, kFixedSoundDialog, kExportSubtitles};

// Shown when the pitch editor/movie switch is asked for but no movie exists; it tells the user how
// to turn the movie on.
constexpr const char* kNoMovieMessage =
    "操作パネルの設定ボタンから、ムービー設定タブを開き、\r\n「ムービーを表示しない」のチェックを外"
    "して"
    "再起動してください。";
constexpr const char* kMovieFailedMessage = "ムービーの初期化に失敗しました。";
// Asked at start when the movie-starting mark from the previous launch is still set.
constexpr const char* kMovieFailedLastTimeQuestion =
    "前回起動時にムービーの初期化に失敗しました。\r\nムービーを表示せずに起動しますか？";
constexpr const char* kManualMissingMessage = "マニュアルが見つかりません。\n";
constexpr const char* kManualNotOpenedMessage =
    "マニュアルを開けませんでした。ブラウザーで次のファイルを開いてください。\n";
// Settings keys (section "MirelvaTalk") of what the window remembers between sessions.
constexpr const char* kWindowGeometryKey = "WindowGeometry";
constexpr const char* kRowsHeightKey = "RowsPaneHeight";
constexpr const char* kPitchRowHeightKey = "PitchRowHeight";
constexpr const char* kFitPitchKey = "FitPitchToSentence";
constexpr const char* kSubtitlesWithAudioKey = "ExportSubtitles";
constexpr const char* kPitchEditShowKey = "PitchEditShow";
// How long a status message stays.
constexpr int kStatusMessageMs = 15000;

constexpr const char* kQuitQuestion = "編集中のデータを破棄してプログラムを終了しますか？";
constexpr const char* kEngineFailedMessage = "音声合成エンジンの初期化に失敗しました。";
// Shown at start when the settings folder can be read but not written, and when there is none
// and none can be made; the folder follows on the next line.
constexpr const char* kSettingsReadOnlyMessage =
    "設定フォルダーに書き込めません。設定とユーザー辞書は読み込みましたが、変更は保存されません。";
constexpr const char* kSettingsTemporaryMessage =
    "設定フォルダーを作れません。設定は既定のまま始め、変更はこの起動の間だけ使われます。";
constexpr const char* kRestoreQuestion =
    "前回 MirelvaTalk が正しく終了しなかったため、保存されていない編集データが残っています。\n"
    "復元しますか？";
// The recovery copy follows a change within this time, and is not rewritten more often than
// every kRecoveryGapMs.
constexpr int kRecoveryDelayMs = 1000;
constexpr int kRecoveryGapMs = 10000;

// Window background colour, also seen around and between the panes.
const QColor kFrameBrush(0x51, 0x51, 0x51);

// The about box: the product, its version, and the credits the voice's licence asks for.
constexpr const char* kAboutText =
    "<p><b>MirelvaTalk</b><br>Version 1.00.2</p>"
    "<p>音声: HTS voice tohoku-f01 — Intelligent Communication Network (Ito-Nose) Laboratory, "
    "Tohoku University. Creative Commons Attribution 4.0 (CC-BY 4.0): "
    "<a href=\"https://creativecommons.org/licenses/by/4.0/\">"
    "https://creativecommons.org/licenses/by/4.0/</a></p>"
    "<p>テキスト解析: MeCab, NAIST Japanese Dictionary. 音声合成: HTS Engine API. "
    "画面: Qt 6. 音声入出力: PortAudio. MP3: LAME. ピッチとタイムの変更: Rubber Band Library. "
    "解析: FFTW.</p>";

// "1:05.3" for 65.3 seconds.
QString lengthText(double seconds) {
    // The length is rounded to tenths first, then split into minutes, seconds and tenths. Example:
    // 65.3 s gives 653 tenths, so 653/600 = 1, 65%60 = 5 is padded to "05", and 653%10 = 3, giving
    // "1:05.3". Minutes are not folded into hours, so 3700 s reads "61:40.0".
    const int tenths = int(std::lround(seconds * 10));
    return QStringLiteral("%1:%2.%3")
        .arg(tenths / 600)
        .arg(tenths / 10 % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

// Turns each Latin-1 string argument into one QKeySequence. keys() with no arguments gives an
// empty list.
template <typename... Texts>
QList<QKeySequence> keys(Texts... texts) {
    return {QKeySequence(QString::fromLatin1(texts))...};
}

}  // namespace

// The order matters: the session is built before the views that take it by reference, the document
// after the session it serves, and the menus after the document, because rebuildRecentMenu reads
// its recent list.
MainWindow::MainWindow(StartupPaths paths)
    : m_paths(std::move(paths)),
      m_settings(m_paths.settings.settingsFile()),
      m_fragments(text::FragmentList::load(m_paths.program.fragmentListFile())),
      m_prompter(this),
      m_progress(this) {
    setWindowTitle(QStringLiteral("MirelvaTalk"));
    setAcceptDrops(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kFrameBrush);
    setPalette(palette);

    // The session reaches settings, prompts, fragments, progress and these callbacks only through
    // this bundle. The lambdas capture `this` and use members such as m_session and m_host when
    // they are called later, not at construction.
    session::SessionServices services;
    services.temp = m_paths.temp;
    services.settings = &m_settings;
    services.prompter = &m_prompter;
    services.fragments = &m_fragments;
    services.progress = &m_progress;
    services.createEngine = [] {
        return std::unique_ptr<synthesis::SpeechEngine>(synthesis::Sabrel3SpeechEngine::create());
    };
    // Kept as a callback so the dictionaries can be read again later. It is called once right here
    // for the initial set.
    services.readDictionaries = [this] {
        return synthesis::dictionariesFromSettings(m_settings, m_paths.program.dicFolder(),
                                                   m_paths.settings.userDictionaryFile());
    };
    services.dictionaries = services.readDictionaries();
    // Does nothing until startEffects has created the host. With voiceSlotsFirst set, the voice
    // slots are restarted before all slots.
    services.restartEffects = [this](bool voiceSlotsFirst) {
        if (!m_host)
            return;
        if (voiceSlotsFirst)
            m_host->restartVoiceSlots();
        m_host->restartAllSlots();
    };
    services.chooseScope = [this](bool fromText) { return askResynthesisScope(fromText, this); };
    services.isPlaying = [this] { return isPlaying(); };
    // The two sources of a synthesis from a recording (command 1001).
    services.chooseAudioFile = [this]() -> std::optional<std::string> {
        const QString path =
            QFileDialog::getOpenFileName(this, QStringLiteral("オーディオファイルを開く"),
                                         dialogFolder(), QStringLiteral("WAVファイル(*.wav)"));
        if (path.isEmpty())
            return std::nullopt;
        return path.toStdString();
    };
    services.recordSentence = [this]() -> std::optional<std::string> {
        // A new temp file receives the take. Without a temp store, or when no file can be created,
        // the recording is not offered at all.
        const std::string file = m_paths.temp ? m_paths.temp->createFile('R') : std::string();
        if (file.empty())
            return std::nullopt;
        const int active = m_session->activeIndex();
        // With no active row the dialog shows no sentence.
        const QString sentence =
            active >= 0 ? QString::fromStdU16String(m_session->row(active).text) : QString();
        RecordingDialog dialog(sentence,
                               std::make_unique<audio::Recorder>(audio::createAudioInput(), file),
                               m_prompter, this);
        if (dialog.exec() != QDialog::Accepted) {
            // A cancelled recording leaves no temp file behind.
            std::remove(file.c_str());
            return std::nullopt;
        }
        return dialog.filePath();
    };
    services.chooseRecordingOptions = [this] {
        RecordingOptionsDialog dialog(m_settings, this);
        return dialog.exec() == QDialog::Accepted;
    };
    m_session = std::make_unique<session::EditorSession>(std::move(services));

    // The rows above the pitch editor, the operation panel below both.
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_splitter = new QSplitter(Qt::Vertical, central);
    m_rows = new text::ui::SentenceRowsView(*m_session, m_prompter, m_fragments, m_splitter);
    m_lowerPane = new QStackedWidget(m_splitter);
    m_wave = new pitcheditor::ui::PitchEditorView(*m_session, m_lowerPane);
    m_wave->setFragments(&m_fragments);
    m_lowerPane->addWidget(m_wave);
    m_splitter->addWidget(m_rows);
    m_splitter->addWidget(m_lowerPane);
    m_splitter->setChildrenCollapsible(false);
    // A larger or smaller window changes the pitch editor; the rows keep their height.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_bar = new OperationPanel(central);
    m_upper = new QHBoxLayout;
    m_upper->setContentsMargins(0, 0, 0, 0);
    m_upper->setSpacing(0);
    m_upper->addWidget(m_splitter, 1);
    layout->addLayout(m_upper, 1);
    layout->addWidget(m_bar, 0);
    setCentralWidget(central);

    // placeWindow sets a default size and position. restoreLayout may then replace the geometry
    // and the rows' height from settings.
    placeWindow();
    // 90 pixels of the window height are held back, and the rest is split evenly, at least 20
    // each. Example: a height of 640 gives (640-90)/2 = 275 for the rows and 640-90-275 = 275 for
    // the lower pane.
    int rowsHeight = std::max(20, (height() - 90) / 2);
    restoreLayout(rowsHeight);
    m_splitter->setSizes({rowsHeight, std::max(20, height() - 90 - rowsHeight)});
    setWindowIcon(programIcon());
    // Messages such as an export's result; the bar shows only while it has one.
    statusBar()->hide();
    // A message that times out or is cleared arrives here as an empty string, which hides the bar
    // again.
    connect(statusBar(), &QStatusBar::messageChanged, this,
            [this](const QString& message) { statusBar()->setVisible(!message.isEmpty()); });

    // A writable but non-persistent settings folder gets the temporary-settings warning. A folder
    // that cannot be written gets the read-only warning.
    if (!m_paths.settings.writable || !m_paths.settings.persistent)
        m_prompter.message(std::string(m_paths.settings.writable ? kSettingsTemporaryMessage
                                                                 : kSettingsReadOnlyMessage) +
                               "\n" + m_paths.settings.folder,
                           platform::PromptIcon::Warning);
    m_session->initEngine(true);
    // The window still opens without an engine; only synthesis is unavailable.
    if (!m_session->engine())
        m_prompter.message(kEngineFailedMessage, platform::PromptIcon::Error);
    prepareMovie();
    m_session->clearRows();
    // When the editor asks for resynthesis, the session resynthesizes from the edited model and
    // the pitch view is redrawn to show the result.
    m_session->editor().setResynthesisRequest([this] {
        m_session->resynthesizeFromModel(true);
        m_wave->refresh();
    });

    document::ProjectDocument::Services documentServices;
    // Host and layout stay null here; startEffects fills them in once the plug-in host exists.
    documentServices.parts =
        document::ProjectParts{m_session.get(), nullptr, &m_volume, nullptr, {}};
    // The program's own plug-in folder comes first, followed by the folders configured in the
    // settings.
    documentServices.parts.pluginFolders = [this] {
        std::vector<std::string> folders{m_paths.program.vstPluginsFolder()};
        for (std::string& folder : vsthost::configuredPluginFolders(m_settings))
            folders.push_back(std::move(folder));
        return folders;
    };
    documentServices.prompter = &m_prompter;
    documentServices.dialogs = this;
    documentServices.settings = &m_settings;
    documentServices.reloadDefaultVoiceEffects = [this] {
        if (m_host)
            m_host->loadDefaultVoiceEffects(m_paths.program.vstPluginsFolder());
    };
    documentServices.titleChanged = [this] { updateTitle(); };
    m_document = std::make_unique<document::ProjectDocument>(std::move(documentServices));
    // Any change to the recent list rebuilds the menu. Each use of a file is also added to the
    // desktop's recent list, whose result is ignored.
    m_document->recent().changed = [this] { rebuildRecentMenu(); };
    m_document->recent().used = [](const std::string& path) {
        addToDesktopRecentFiles(QString::fromStdString(path));
    };

    buildMenus();
    rebuildRecentMenu();
    refreshViews();
    // The filter sees the events of every object in the application; eventFilter acts only on
    // shortcut overrides inside this window and on dialogs being shown.
    qApp->installEventFilter(this);

    connect(m_bar, &OperationPanel::commandTriggered, this, &MainWindow::runCommand);
    connect(m_rows, &text::ui::SentenceRowsView::commandRequested, this, &MainWindow::runCommand);
    connect(m_rows, &text::ui::SentenceRowsView::rowActivated, this,
            [this](int) { refreshViews(); });
    connect(m_wave, &pitcheditor::ui::PitchEditorView::playRequested, this, [this] { play(); });
    connect(m_wave, &pitcheditor::ui::PitchEditorView::commandRequested, this,
            &MainWindow::runCommand);
    connect(m_wave, &pitcheditor::ui::PitchEditorView::playheadMoved, this,
            [this](std::int64_t frame) { m_bar->timeDisplay()->setFrames(frame); });

    // Every 100 ms the time display follows the player. The pitch view's cursor moves only when a
    // single row plays (no sequence) and a row is active.
    m_positionTimer.setInterval(100);
    connect(&m_positionTimer, &QTimer::timeout, this, [this] {
        if (!m_player)
            return;
        std::int64_t position = 0;
        m_player->GetPosition(position);
        if (m_sequenceRows.empty() && m_session->activeIndex() >= 0)
            m_wave->setPlayCursor(position);
        m_bar->timeDisplay()->setFrames(position);
    });
    m_rowTimer.setInterval(250);
    // Example: with sequence rows {2, 5, 7} and the player on file 1, row 5 is highlighted. A
    // negative file number counts as 0, and a file past the end highlights nothing.
    connect(&m_rowTimer, &QTimer::timeout, this, [this] {
        if (!m_player)
            return;
        // A sequence of rows highlights the one playing; a single row is the active one.
        const std::size_t file = std::size_t(std::max(0, m_player->GetCurrentFile()));
        m_rows->setPlaybackHighlight(m_sequenceRows.empty()         ? m_session->activeIndex()
                                     : file < m_sequenceRows.size() ? m_sequenceRows[file]
                                                                    : -1);
    });
    // Without a recovery folder, m_recovery stays null and scheduleRecovery never starts the
    // timer.
    if (!m_paths.recoveryFolder.empty())
        m_recovery = std::make_unique<document::RecoveryFile>(m_paths.recoveryFolder);
    // Single-shot, so each scheduled recovery produces one write; scheduleRecovery decides when
    // the next one happens.
    m_recoveryTimer.setSingleShot(true);
    connect(&m_recoveryTimer, &QTimer::timeout, this, [this] { writeRecovery(); });
    connect(m_rows, &text::ui::SentenceRowsView::textModified, this,
            [this] { scheduleRecovery(); });
    connect(m_wave, &pitcheditor::ui::PitchEditorView::modelEdited, this,
            [this] { scheduleRecovery(); });
    updateCommandStates();
}

MainWindow::~MainWindow() {
    // Lets closeEvent and a queued startMovie see that the window is going away.
    m_closing = true;
    // The movie's thread ends first.
    delete m_movie;
    m_movie = nullptr;
    // A clean close: nothing is left to recover.
    if (m_recovery)
        m_recovery->close();
    // The player's end notice is suppressed before the player is destroyed.
    if (m_player) {
        m_player->suppressEndNotice();
        m_player.reset();
    }
    // The mixer (whose timer reaches the host) goes first, and the plug-ins' editors close while
    // their plug-ins are still loaded.
    delete m_mixer;
    m_mixer = nullptr;
    // The editor windows are closed, then unregistered from the host, before the host member
    // itself is destroyed.
    if (m_pluginWindows)
        m_pluginWindows->closeAll();
    if (m_host)
        m_host->setEditors(nullptr);
}

// Creates the plug-in host and everything that depends on it, so it must run after the
// constructor; until then m_host, m_pluginWindows and m_mixer are null. The scanner is shared
// through a shared_ptr held by both host callbacks. The first callback rebuilds the plug-in list
// (optionally reading the list file first) and returns its entries. The second learns a single
// plug-in file into the list.
void MainWindow::startEffects() {
    const std::string plugins = m_paths.program.vstPluginsFolder();
    auto scanner = std::make_shared<vsthost::PluginScanner>();
    m_scanWindow = std::make_unique<PluginScanWindow>(this);
    scanner->setObserver(m_scanWindow.get());
    const std::string listFile = m_paths.settings.pluginListFile();
    // A project's plug-in that the list does not know is checked in a child process first.
    m_host = std::make_unique<vsthost::EffectHost>(
        m_prompter,
        [this, scanner, listFile, plugins](bool readListFile) {
            scanner->build(readListFile, m_settings, listFile, plugins);
            return scanner->entries();
        },
        [scanner, listFile](const std::string& path) {
            return scanner->learnFile(path, listFile);
        });
    // The editor windows are registered with the host; the destructor unregisters them again.
    m_pluginWindows = std::make_unique<vsthost::ui::PluginWindows>(*m_host, m_prompter, this);
    m_host->setEditors(m_pluginWindows.get());
    m_host->loadDefaultVoiceEffects(plugins);
    // The audio format is set before the voice effects are switched off, so the effects start
    // disabled in that format.
    m_host->configure(vsthost::kFloatStereo44100);
    m_host->switchVoiceEffectsOff();
    // The document and the panel's effect-state timer reach the host from now on.
    m_document->parts().host = m_host.get();
    m_document->parts().layout = m_pluginWindows.get();
    // The mixer's timer gives the plug-ins their idle time from now on.
    m_mixer = new MixerPanel(*m_host, m_volume, centralWidget());
    // The mixer sits to the right of the splitter with stretch 0, so resizing the window widens
    // only the splitter.
    m_upper->addWidget(m_mixer, 0);
    // The panel polls a pair: the equalizer's state first, then the formant slot's.
    m_bar->setEffectStateSource([this] {
        return std::make_pair(m_host->voiceEffectOn(vsthost::kEqualizerSlot),
                              m_host->voiceEffectOn(vsthost::kFormantSlot));
    });
}

// Without a primary screen, a 1280x800 desktop is assumed.
void MainWindow::placeWindow() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // A desktop at least 1280 wide gets a 1270-wide window, centred and lifted 10 pixels. Example:
    // a 1920x1080 desktop at the origin gives x = (1920-1270)/2 = 325 and y = (1080-640)/2 - 10 =
    // 210. A narrower desktop only clamps the size, to at most 1000x640, and leaves the position
    // alone.
    if (desktop.width() > 1279) {
        const int height = std::min(desktop.height(), 640);
        resize(1270, height);
        move(desktop.x() + (desktop.width() - 1270) / 2,
             desktop.y() + (desktop.height() - height) / 2 - 10);
    } else {
        resize(std::min(desktop.width(), 1000), std::min(desktop.height(), 640));
    }
}

// The action belongs to `menu`, which is the window itself for accelerator-only commands. It
// carries its command number as data. A second registration of the same number replaces the
// m_actions entry without removing the older action.
QAction* MainWindow::addCommand(QWidget* menu, int command, const QString& text,
                                const QList<QKeySequence>& shortcuts) {
    auto* action = new QAction(text, menu);
    action->setData(command);
    menu->addAction(action);
    action->setShortcuts(shortcuts);
    connect(action, &QAction::triggered, this, [this, command] { runCommand(command); });
    m_actions[command] = action;
    return action;
}

void MainWindow::buildMenus() {
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("ファイル(&F)"));
    addCommand(file, kNew, QStringLiteral("新規作成(&N)"), keys("Ctrl+N"));
    addCommand(file, kOpen, QStringLiteral("開く(&O)..."), keys("Ctrl+O"));
    addCommand(file, kSave, QStringLiteral("上書き保存(&S)"), keys("Ctrl+S"));
    addCommand(file, kSaveAs, QStringLiteral("名前を付けて保存(&O)..."), keys("Ctrl+Shift+S"));
    file->addSeparator();
    QMenu* exportMenu = file->addMenu(QStringLiteral("合成音をオーディオファイルに書き出し"));
    addCommand(exportMenu, kExportAll, QStringLiteral("すべての文章を出力する(&E)..."),
               keys("Ctrl+E"));
    addCommand(exportMenu, kExportActive, QStringLiteral("アクティブな文章のみ出力する(&A)"));
    exportMenu->addSeparator();
    addCommand(exportMenu, kSubtitlesWithAudio, QStringLiteral("字幕ファイル(SRT)も書き出す(&T)"))
        ->setCheckable(true);
    addCommand(file, kExportVsqx, QStringLiteral("VOCALOID(VSQX)ファイルに書き出し"));
    addCommand(file, kExportSubtitles, QStringLiteral("字幕ファイルに書き出し(&T)..."));
    file->addSeparator();
    m_recentMenu = file->addMenu(QStringLiteral("最近使ったファイル"));
    file->addSeparator();
    addCommand(file, kExit, QStringLiteral("アプリケーションの終了(&X)"), keys("Ctrl+Q"));

    QMenu* edit = bar->addMenu(QStringLiteral("編集(&E)"));
    addCommand(edit, kAddRow, QStringLiteral("文字入力欄を追加する(&A)"));
    addCommand(edit, kInsertRow, QStringLiteral("文字入力欄を挿入する(&I)"));
    addCommand(edit, kDeleteRow, QStringLiteral("文字入力欄を削除する(&D)"));
    edit->addSeparator();
    QMenu* fragments = edit->addMenu(QStringLiteral("非言語音"));
    // One item per non-verbal fragment, in the list's order.
    for (const text::Fragment& fragment : m_fragments.entries()) {
        addCommand(fragments, text::FragmentList::commandNumber(fragment.number),
                   QString::fromStdU16String(fragment.name));
    }
    edit->addSeparator();
    addCommand(edit, kUndo, QStringLiteral("元に戻す(&U)"), keys("Alt+Backspace"));
    addCommand(edit, kRedo, QStringLiteral("やり直し(&R)"), keys("Alt+Ins"));
    edit->addSeparator();
    addCommand(edit, kCut, QStringLiteral("切り取り(&T)"), keys("Ctrl+X", "Shift+Del"));
    addCommand(edit, kCopy, QStringLiteral("コピー(&C)"), keys("Ctrl+C", "Ctrl+Ins"));
    addCommand(edit, kPaste, QStringLiteral("貼り付け(&P)"), keys("Ctrl+V", "Shift+Ins"));
    edit->addSeparator();
    addCommand(edit, kVoiceSettings, QStringLiteral("音声合成の設定(&V)..."));
    addCommand(edit, kPauseSettings, QStringLiteral("ポーズ長さの設定(&S)..."));
    addCommand(edit, kUserWord, QStringLiteral("ユーザー辞書に単語を追加(&N)..."));
    edit->addSeparator();
    addCommand(edit, kReadingDialog, QStringLiteral("読みを指定して入力(&Y)..."));
    addCommand(edit, kControlDialog, QStringLiteral("制御文字を入力(&L)..."));
    addCommand(edit, kNumeralDialog, QStringLiteral("数詞読みを指定して入力(&M)..."));
    addCommand(edit, kFixedSoundDialog, QStringLiteral("定型音を入力(&E)..."));
    edit->addSeparator();
    QMenu* pitch = edit->addMenu(QStringLiteral("ピッチエディット"));
    addCommand(pitch, kPitchUndo, QStringLiteral("元に戻す(&U)"), keys("Ctrl+Z"));
    addCommand(pitch, kPitchRedo, QStringLiteral("やり直し(&R)"), keys("Ctrl+Y"));
    addCommand(pitch, kSelectAll, QStringLiteral("すべてを選択(&A)"), keys("Ctrl+A"));
    addCommand(pitch, kVoiceDevoiced, QStringLiteral("無声母音の有声化(&V)"));

    QMenu* view = bar->addMenu(QStringLiteral("表示(&V)"));
    QMenu* modes = view->addMenu(QStringLiteral("カーソルモード"));
    addCommand(modes, kModeEdit, QStringLiteral("エディット"))->setCheckable(true);
    addCommand(modes, kModeLine, QStringLiteral("直線"))->setCheckable(true);
    addCommand(modes, kModeFreehand, QStringLiteral("フリーハンド"))->setCheckable(true);
    view->addSeparator();
    QMenu* axis = view->addMenu(QStringLiteral("縦軸"));
    addCommand(axis, kAxisNote, QStringLiteral("音程"))->setCheckable(true);
    QMenu* frequency = axis->addMenu(QStringLiteral("周波数"));
    addCommand(frequency, kAxisLinear, QStringLiteral("リニア"))->setCheckable(true);
    addCommand(frequency, kAxisLog, QStringLiteral("対数"))->setCheckable(true);
    axis->addSeparator();
    addCommand(axis, kFitPitchToSentence, QStringLiteral("文全体が収まるように合わせる(&F)"))
        ->setCheckable(true);
    view->addSeparator();
    addCommand(view, kShowPitchEditor, QStringLiteral("ピッチエディットを表示(&P)"))
        ->setCheckable(true);
    view->addSeparator();
    addCommand(view, kPlayFromActive, QStringLiteral("アクティブな行から順に再生(&Q)"), keys("F5"));

    QMenu* web = bar->addMenu(QStringLiteral("Web(&B)"));
    addCommand(web, kHomePage, QStringLiteral("ZEL ホームページ(&W)..."));
    // "&&" shows a literal ampersand; only the "(&Q)" marks the mnemonic.
    addCommand(web, kQuestions, QStringLiteral("Q&&A(&Q)..."));
    web->addSeparator();
    addCommand(web, kSupportCenter, QStringLiteral("オンラインサポートセンター(&S)..."));

    QMenu* help = bar->addMenu(QStringLiteral("ヘルプ(&H)"));
    addCommand(help, kManual, QStringLiteral("マニュアルの起動(&H)"));
    help->addSeparator();
    addCommand(help, kAbout, QStringLiteral("バージョン情報 MirelvaTalk(&A)..."));

    // A menu shows the states of now: the clipboard or a row's selection may have changed
    // since the last command.
    for (QMenu* menu : bar->findChildren<QMenu*>())
        connect(menu, &QMenu::aboutToShow, this, [this] { updateCommandStates(); });
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            [this] { updateCommandStates(); });

    // Accelerators without a menu item: the next and previous pane of the splitter.
    addCommand(this, kNextPane, QString(), keys("F6"));
    addCommand(this, kPreviousPane, QString(), keys("Shift+F6"));
    // Collects every shortcut registered so far. eventFilter gives these keys to the window before
    // a focused view can take them.
    for (const auto& [command, action] : m_actions) {
        for (const QKeySequence& key : action->shortcuts())
            m_accelerators.insert(key);
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The frame's accelerators come before the key handling of the focused view, as a sentence
    // row would otherwise take Ctrl+Z, Ctrl+A or Ctrl+C for its own text: leaving the override
    // unaccepted lets the shortcut run the frame's command.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* widget = qobject_cast<QWidget*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only widgets in this window are affected; keys in dialogs and other top-level windows
        // keep their own handling.
        if (widget && widget->window() == this &&
            m_accelerators.count(QKeySequence(key->keyCombination())) != 0) {
            event->ignore();
            // Consuming the override while leaving it unaccepted stops the focused widget from
            // claiming the key, so Qt goes on to fire the window's shortcut.
            return true;
        }
    }
    if (event->type() == QEvent::Show) {
        // Every dialog in the application is checked each time it is shown; because widenToCaption
        // only grows, showing a dialog again does not shrink it.
        if (auto* dialog = qobject_cast<QDialog*>(watched))
            widenToCaption(dialog);
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::focusOtherPane() {
    // With two panes the next and the previous pane are the same one.
    const bool inRows =
        m_rows->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == m_rows;
    if (!inRows) {
        // Focus goes to the active row's editor when there is one, otherwise to the rows view
        // itself.
        if (text::ui::SentenceRowEdit* row = m_rows->rowEdit(m_session->activeIndex()))
            row->setFocus();
        else
            m_rows->setFocus();
    } else {
        m_wave->setFocus();
    }
}

// Before buildMenus there is no menu to fill, even if the recent list reports a change.
void MainWindow::rebuildRecentMenu() {
    if (!m_recentMenu)
        return;
    // clear() deletes the menu's own actions, so every recent-file number is erased from m_actions
    // below to leave no pointer to a deleted action.
    m_recentMenu->clear();
    for (int i = 0; i < document::RecentFiles::kCount; ++i) {
        m_actions.erase(kRecentFirst + i);
        // Empty slots are skipped but keep their numbers, so command kRecentFirst + i always opens
        // entry i.
        if (m_document->recent().entries()[std::size_t(i)].empty())
            continue;
        addCommand(m_recentMenu, kRecentFirst + i,
                   QString::fromStdString(m_document->recent().menuText(i)));
    }
    updateCommandStates();
}

void MainWindow::updateTitle() {
    const std::string& path = m_document ? m_document->currentPath() : std::string();
    if (path.empty()) {
        setWindowTitle(QStringLiteral("MirelvaTalk"));
        return;
    }
    // Only the last '/'-separated part is shown. Example: "/home/u/a.tlk" gives the program name
    // followed by " - a.tlk".
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    setWindowTitle(QStringLiteral("MirelvaTalk - ") + QString::fromStdString(name));
}

// The checks run in order: the support-centre item is always off; then the rows' own commands
// follow the rows; then active-row commands need an active row and no playback; last, the listed
// commands and the recent-file range are off while playing.
bool MainWindow::commandEnabled(int command) const {
    if (command == kSupportCenter)
        return false;
    // The rows' commands follow the active row: cut and copy need a selection, paste text on
    // the clipboard, undo a history.
    if (text::ui::SentenceRowsView::ownsCommand(command) && !m_rows->isCommandEnabled(command))
        return false;
    if (command == kPlayFromActive)
        return !isPlaying() && m_session->activeIndex() >= 0;
    if (command == kExportActive || command == kReadingDialog || command == kControlDialog ||
        command == kNumeralDialog || command == kFixedSoundDialog)
        return !isPlaying() && m_session->activeIndex() >= 0;
    if (isPlaying()) {
        // During playback, the 16 numbers from kRecentFirst are all disabled.
        if (command >= kRecentFirst && command <= kRecentFirst + 15)
            return false;
        for (int disabled : kDisabledWhilePlaying) {
            if (disabled == command)
                return false;
        }
    }
    return true;
}

void MainWindow::updateCommandStates() {
    for (auto& [command, action] : m_actions) {
        action->setEnabled(commandEnabled(command));
        if (action->isCheckable())
            action->setChecked(commandChecked(command));
    }
    // These four commands are panel buttons with no menu action, so they are set here separately.
    for (int command : {kSynthesize, kMicrophone, kSettings, kMixer})
        m_bar->setButtonEnabled(command, commandEnabled(command));
}

bool MainWindow::commandChecked(int command) const {
    switch (command) {
        case kShowPitchEditor:
            // With no movie, the pitch editor is the only pane, so the item is always checked.
            return !m_movie || m_pitchEditorShown;
        case kFitPitchToSentence:
            return m_wave->fitsToSentence();
        case kSubtitlesWithAudio:
            return subtitlesWithAudio();
        default:
            return m_wave->isCommandChecked(command);
    }
}

bool MainWindow::subtitlesWithAudio() const {
    // Read from the settings on every call, so a toggle takes effect at once. It defaults to 0,
    // off.
    return m_settings.readInt(platform::kMainSection, kSubtitlesWithAudioKey, 0) != 0;
}

QIcon MainWindow::programIcon() {
    // The desktop's theme has the installed icon; the program carries its own for the build
    // tree and for desktops without it.
    QIcon own;
    // Several sizes are added so the desktop can pick the closest one.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512})
        own.addFile(QStringLiteral(":/icons/%1x%1/apps/mirelvatalk.png").arg(size));
    return QIcon::fromTheme(QStringLiteral("mirelvatalk"), own);
}

void MainWindow::restoreLayout(int& rowsHeight) {
    // The geometry is stored as base64. An empty or missing value leaves the geometry placeWindow
    // set.
    const QByteArray geometry = QByteArray::fromBase64(QByteArray::fromStdString(
        m_settings.readString(platform::kMainSection, kWindowGeometryKey, "")));
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    const int rows = m_settings.readInt(platform::kMainSection, kRowsHeightKey, 0);
    // A stored height under 20 (including the default 0) keeps the height computed by the caller.
    if (rows >= 20)
        rowsHeight = rows;
    const int pitchRowHeight = m_settings.readInt(platform::kMainSection, kPitchRowHeightKey, 0);
    if (pitchRowHeight > 0)
        m_wave->setRowHeight(pitchRowHeight);
    // Fitting the pitch view to the whole sentence defaults to on (1).
    m_wave->setFitToSentence(m_settings.readInt(platform::kMainSection, kFitPitchKey, 1) != 0);
}

void MainWindow::saveLayout() {
    m_settings.writeString(platform::kMainSection, kWindowGeometryKey,
                           saveGeometry().toBase64().toStdString());
    // value(0) gives 0 if the splitter reports no sizes; restoreLayout ignores such a value.
    m_settings.writeInt(platform::kMainSection, kRowsHeightKey, m_splitter->sizes().value(0));
    m_settings.writeInt(platform::kMainSection, kPitchRowHeightKey, m_wave->rowHeight());
    // Without a movie the pitch editor always shows, and the choice of the last session with
    // one is kept for the next.
    if (m_movie)
        m_settings.writeInt(platform::kMainSection, kPitchEditShowKey, m_pitchEditorShown ? 1 : 0);
}

void MainWindow::prepareMovie() {
    // The program's movie folder comes first, then the user's; moviePath looks names up in these.
    m_movieFolders = {m_paths.program.movieFolder(), m_paths.userMovieFolder};
    // Stored 0 (the default) starts with the movie: the switch at its first start inverts this.
    m_pitchEditorShown = m_settings.readInt(platform::kMainSection, kPitchEditShowKey, 0) == 0;
    const movie::MovieChoice choice = movie::readMovieChoice(m_settings);
    if (choice.disabled)
        return;
    // A mark left set means the previous start never came back from starting the movie. If the
    // user agrees, the movie is disabled in the settings and none is created this time.
    if (movie::takeMovieStartingMark(m_settings) &&
        m_prompter.ask(kMovieFailedLastTimeQuestion, platform::PromptButtons::YesNo,
                       platform::PromptIcon::Question) == platform::PromptAnswer::Yes) {
        m_settings.writeInt(platform::kMainSection, movie::kMovieDisableKey, 1);
        return;
    }
    // The movie is only created here. Starting it waits for startMovie, after the window is first
    // shown.
    m_movie =
        new movie::ui::MovieView(movie::moviePath(m_movieFolders, choice.stopped),
                                 movie::moviePath(m_movieFolders, choice.playing), m_lowerPane);
    m_lowerPane->addWidget(m_movie);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_movieStartQueued) {
        m_movieStartQueued = true;
        // Only the first show queues the start. The zero-delay timer runs it after the show has
        // been processed, so the window is on screen before the movie starts or fails.
        QTimer::singleShot(0, this, [this] { startMovie(); });
    }
}

void MainWindow::startMovie() {
    if (!m_movie || m_closing)
        return;
    // The mark stays set if the start never returns, and the next launch asks about it.
    movie::setMovieStartingMark(m_settings, true);
    try {
        m_movie->player().setMode(movie::MoviePlayer::kStopped);
    } catch (const std::exception&) {
        delete m_movie;
        m_movie = nullptr;
        m_prompter.message(kMovieFailedMessage, platform::PromptIcon::Error);
        m_settings.writeInt(platform::kMainSection, movie::kMovieDisableKey, 1);
    }
    movie::setMovieStartingMark(m_settings, false);
    // Only after a successful start, the switch turns the stored preference into what is shown.
    // Example: stored 1 gives m_pitchEditorShown false, and the switch makes it true, so the pitch
    // editor shows.
    if (m_movie)
        switchPitchEditorAndMovie();
}

void MainWindow::switchPitchEditorAndMovie() {
    if (!m_movie) {
        m_prompter.message(kNoMovieMessage);
        m_wave->setFocus();
        return;
    }
    m_pitchEditorShown = !m_pitchEditorShown;
    m_bar->setPitchEditorShown(m_pitchEditorShown);
    m_lowerPane->setCurrentWidget(m_pitchEditorShown ? static_cast<QWidget*>(m_wave) : m_movie);
    updateCommandStates();
    m_wave->setFocus();
}

void MainWindow::applyMovieChoice() {
    const movie::MovieChoice choice = movie::readMovieChoice(m_settings);
    // Switching the movie off takes effect at the next start.
    if (!m_movie || choice.disabled)
        return;
    // Both paths are compared with what the player holds, and the movies are replaced only when
    // either one differs.
    const std::string stopped = movie::moviePath(m_movieFolders, choice.stopped);
    const std::string playing = movie::moviePath(m_movieFolders, choice.playing);
    movie::MoviePlayer& player = m_movie->player();
    // The sheet's OK for other pages leaves the movie running where it is.
    if (stopped == player.movie(movie::MoviePlayer::kStopped) &&
        playing == player.movie(movie::MoviePlayer::kPlaying))
        return;
    player.setMovies(stopped, playing);
}

QString MainWindow::dialogFolder() const {
    // The open project's folder, else that of the newest recent file.
    std::string path = m_document ? m_document->currentPath() : std::string();
    // Entry 0 of the recent list stands in when no project is open. Example: "/home/u/p/a.tlk"
    // gives "/home/u/p". An empty path gives an empty string, which leaves the folder to the file
    // dialog.
    if (path.empty() && m_document)
        path = m_document->recent().entries()[0];
    return path.empty() ? QString() : QFileInfo(QString::fromStdString(path)).absolutePath();
}

void MainWindow::openManual() {
    const std::string file = m_paths.program.manualFile();
    // The file is checked first so a missing manual and a failed open get different messages, each
    // followed by the file's path.
    if (!QFileInfo(QString::fromStdString(file)).isFile()) {
        m_prompter.message(kManualMissingMessage + file, platform::PromptIcon::Error);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file))))
        m_prompter.message(kManualNotOpenedMessage + file, platform::PromptIcon::Error);
}

void MainWindow::openSettings(int page) {
    // The session may refuse to open the sheet (for example, while it is busy), and then nothing
    // happens.
    if (!m_session->mayStart("the settings sheet"))
        return;
    SettingsDialog sheet(m_session->engine(), m_settings,
                         {m_paths.program.dicFolder(), m_movieFolders}, this);
    connect(&sheet, &SettingsDialog::moviesApplied, this, [this] { applyMovieChoice(); });
    // A negative page opens the sheet on its default page.
    if (page >= 0)
        sheet.showPage(SettingsDialog::Page(page));
    sheet.exec();
    // The sheet's changes are handed to the session whatever button closed it, since exec's result
    // is not checked.
    m_session->afterSettingsSheet(sheet.changes());
    if (sheet.pluginFoldersChanged() && m_host) {
        // The new folders are scanned, the slots emptied and the voice effects loaded again.
        m_host->resetAll();
        m_host->loadDefaultVoiceEffects(m_paths.program.vstPluginsFolder());
    }
    refreshViews();
}

// Reached only for the four insert commands; the default branch is the fixed-sound dialog. On OK,
// the dialog's command text replaces the active row's selection. A cancel leaves the row
// unchanged.
void MainWindow::insertCommand(int command) {
    if (!commandEnabled(command))
        return;
    std::unique_ptr<text::ui::CommandDialog> dialog;
    switch (command) {
        case kReadingDialog:
            dialog = std::make_unique<text::ui::ReadingDialog>(m_prompter, this);
            break;
        case kControlDialog:
            dialog = std::make_unique<text::ui::ControlCommandDialog>(m_prompter, this);
            break;
        case kNumeralDialog:
            dialog = std::make_unique<text::ui::NumeralReadingDialog>(m_prompter, this);
            break;
        default:
            dialog = std::make_unique<text::ui::FixedSoundDialog>(m_prompter, this);
            break;
    }
    if (dialog->exec() == QDialog::Accepted)
        m_rows->replaceActiveRowSelection(dialog->commandText());
}

void MainWindow::openUserDictionary() {
    synthesis::SpeechEngine* engine = m_session->engine();
    if (!engine) {
        m_prompter.message(kEngineFailedMessage, platform::PromptIcon::Error);
        return;
    }
    // The editor works on the engine and the user dictionary file. The dialog starts from the text
    // selected in the active row.
    dictionary::UserDictionaryEditor editor(*engine, m_paths.settings.userDictionaryFile());
    dictionary::ui::UserDictionaryDialog dialog(editor, m_prompter, m_rows->activeRowSelectedText(),
                                                this);
    dialog.exec();
}

// Used after edits within the document.
void MainWindow::refreshViews() {
    m_rows->syncRows();
    refreshPitchPane();
}

// Used after the document is replaced as a whole: new, open, a recent file or a restored recovery
// copy.
void MainWindow::reloadViews() {
    m_rows->refresh();
    refreshPitchPane();
}

void MainWindow::refreshPitchPane() {
    m_wave->refresh();
    // While stopped the time display shows the active row's playhead (0 after a row switch, a
    // new document or an import); during playback the position timer drives it.
    if (!m_player)
        m_bar->timeDisplay()->setFrames(m_session->editor().playhead());
    updateCommandStates();
}

// Runs the action at once when no session run and no modal dialog is active. Otherwise it retries
// every 100 ms, carrying the action along, for as long as either lasts.
void MainWindow::whenIdle(std::function<void()> action) {
    if (m_session->runActive() || QApplication::activeModalWidget()) {
        QTimer::singleShot(100, this, [this, action = std::move(action)]() mutable {
            whenIdle(std::move(action));
        });
        return;
    }
    action();
}

void MainWindow::scheduleRecovery() {
    if (!m_recovery || !m_recovery->usable() || m_recoveryTimer.isActive())
        return;
    // The delay is at least 1 s and keeps writes at least 10 s apart. Example: 3 s after the last
    // write gives 7000 ms, 12 s after gives max(1000, -2000) = 1000 ms, and with no write yet,
    // 10000 - 10000 = 0 becomes 1000 ms. An already running timer is kept, so a burst of edits
    // makes one write.
    const qint64 sinceLast = m_sinceRecovery.isValid() ? m_sinceRecovery.elapsed() : kRecoveryGapMs;
    m_recoveryTimer.start(int(std::max<qint64>(kRecoveryDelayMs, kRecoveryGapMs - sinceLast)));
}

void MainWindow::writeRecovery() {
    // While busy, the write is retried after a second, and the gap clock is not restarted.
    if (m_session->runActive() || QApplication::activeModalWidget()) {
        m_recoveryTimer.start(kRecoveryDelayMs);
        return;
    }
    // An unmodified document (for example, just saved) needs no copy, so any existing one is
    // cleared.
    if (!m_document->modified()) {
        m_recovery->clear();
        return;
    }
    m_recovery->write(m_document->parts());
    m_sinceRecovery.restart();
}

void MainWindow::offerRecovery() {
    if (m_paths.recoveryFolder.empty())
        return;
    // Each copy is held while the question is open: an editor started at the same time on
    // another display offers another copy, or none.
    while (const auto copy = document::RecoveryFile::claimLeftOver(m_paths.recoveryFolder)) {
        // A declined copy is discarded, and the next left-over copy is claimed and asked about.
        if (m_prompter.ask(kRestoreQuestion, platform::PromptButtons::YesNo,
                           platform::PromptIcon::Question) != platform::PromptAnswer::Yes) {
            copy->discard();
            continue;
        }
        // Copies not offered yet stay for the next start.
        m_document->restoreRecovery(copy->path());
        copy->discard();
        reloadViews();
        scheduleRecovery();
        return;
    }
}

// Brings the window forward and opens `path` once the window is idle. An empty path only raises
// the window.
void MainWindow::takeHandOver(const QString& path) {
    whenIdle([this, path] {
        showNormal();
        raise();
        activateWindow();
        if (!path.isEmpty())
            openFile(path);
    });
}

void MainWindow::closeOnRequest() {
    whenIdle([this] {
        // Playback is stopped first, because closeEvent ignores a close while audio plays.
        if (m_player) {
            m_player->suppressEndNotice();
            stopPlayback();
        }
        close();
    });
}

void MainWindow::runCommand(int command) {
    if (!commandEnabled(command))
        return;
    // The rows take their own commands first, then the pitch editor's come here.
    if (m_rows->handleCommand(command)) {
        m_wave->refresh();
        updateCommandStates();
        scheduleRecovery();
        return;
    }
    switch (command) {
        case kSynthesize:
            m_session->synthesizeActiveRow();
            refreshViews();
            break;
        case kPlay:
            play();
            break;
        case kPlayFromActive:
            playFrom(m_session->activeIndex());
            break;
        case kFitPitchToSentence:
            m_wave->setFitToSentence(!m_wave->fitsToSentence());
            // The new state is saved as 1 or 0.
            m_settings.writeInt(platform::kMainSection, kFitPitchKey, m_wave->fitsToSentence());
            updateCommandStates();
            break;
        case kSubtitlesWithAudio:
            m_settings.writeInt(platform::kMainSection, kSubtitlesWithAudioKey,
                                subtitlesWithAudio() ? 0 : 1);
            updateCommandStates();
            break;
        case kExportSubtitles:
            exportSubtitles();
            break;
        case kToStart:
            toStart();
            break;
        case kPlayhead:
            m_bar->timeDisplay()->setFrames(m_session->editor().playhead());
            break;
        case kEqualizer:
        case kFormant:
            // Without a host (before startEffects) these do nothing but return focus to the pitch
            // editor.
            if (m_host)
                m_host->handleCommand(command);
            m_wave->setFocus();
            break;
        case kPitchUndo:
        case kPitchRedo:
        case kVoiceDevoiced:
        case kSelectAll:
        case kModeEdit:
        case kModeLine:
        case kModeFreehand:
        case kAxisNote:
        case kAxisLinear:
        case kAxisLog:
            // The pitch editor's own commands.
            m_wave->runCommand(command);
            refreshViews();
            break;
        case kNextPane:
        case kPreviousPane:
            focusOtherPane();
            break;
        case kNew:
            m_document->newDocument();
            reloadViews();
            break;
        case kOpen:
            m_document->open();
            reloadViews();
            break;
        case kSave:
            m_document->save();
            break;
        case kSaveAs:
            m_document->saveAs();
            break;
        case kExportAll:
        case kExportActive:
            exportAudio(command == kExportAll);
            break;
        case kExportVsqx:
            exportVsqx();
            break;
        case kExit:
            close();
            break;
        case kShowPitchEditor:
        case kPitchEditButton:
            switchPitchEditorAndMovie();
            break;
        case kHomePage:
        case kQuestions:
            QDesktopServices::openUrl(
                QUrl(command == kHomePage ? QStringLiteral("https://www.mirelvatalk.net/")
                                          : QStringLiteral("https://www.mirelvatalk.net/qa/")));
            break;
        case kManual:
            openManual();
            break;
        case kAbout:
            QMessageBox::about(this, QStringLiteral("MirelvaTalk バージョン情報"),
                               QString::fromUtf8(kAboutText));
            break;
        case kMicrophone:
            m_session->synthesizeFromRecording();
            refreshViews();
            m_wave->setFocus();
            break;
        case kSettings:
            openSettings(-1);
            break;
        case kVoiceSettings:
            openSettings(SettingsDialog::kSpeechPage);
            break;
        case kPauseSettings:
            openSettings(SettingsDialog::kPausePage);
            break;
        case kMixer:
            if (m_mixer)
                m_mixer->setVisible(!m_mixer->isVisible());
            m_wave->setFocus();
            break;
        case kUserWord:
            openUserDictionary();
            break;
        case kReadingDialog:
        case kControlDialog:
        case kNumeralDialog:
        case kFixedSoundDialog:
            insertCommand(command);
            break;
        default:
            // The command number minus kRecentFirst is the recent entry's index. Numbers outside
            // every case and this range do nothing.
            if (command >= kRecentFirst && command < kRecentFirst + document::RecentFiles::kCount) {
                m_document->openRecent(command - kRecentFirst);
                reloadViews();
            }
            break;
    }
    // States and the recovery timer are updated after every command handled here, including those
    // that changed nothing.
    updateCommandStates();
    scheduleRecovery();
}

void MainWindow::play() {
    if (m_player) {
        // Play while playing stops: the next play resumes where this one stopped.
        m_player->StopReading();
        std::int64_t position = 0;
        m_player->GetPosition(position);
        m_session->editor().setPlayhead(position);
        m_rows->setPlaybackHighlight(-1);
        return;
    }
    m_bar->setPlaying(true);
    const int active = m_session->activeIndex();
    const session::PlayList list = m_session->preparePlay();
    refreshViews();
    // With an active row no sequence is passed, so the highlight follows the active row. With
    // none, every row with a wave from row 0 forms the sequence.
    startPlayer(list, active >= 0 ? std::vector<int>{} : rowsWithWaves(0));
}

void MainWindow::playFrom(int first) {
    // Ignored while playing or when no row is given.
    if (m_player || first < 0)
        return;
    m_bar->setPlaying(true);
    session::PlayList list;
    list.files = m_session->prepareAllRows(first);
    // The row stays the one being edited; the rows window follows the playback.
    m_session->activateRow(first, true);
    refreshViews();
    startPlayer(list, rowsWithWaves(first));
}

// Indices of rows from `first` on that have a wave file. The row timer indexes this vector by the
// player's current file number. Example: waves at rows 1, 3 and 4 with first = 2 give {3, 4}.
std::vector<int> MainWindow::rowsWithWaves(int first) const {
    std::vector<int> rows;
    for (int i = std::max(first, 0); i < int(m_session->rowCount()); ++i) {
        if (!m_session->row(i).data->waveFilePath.empty())
            rows.push_back(i);
    }
    return rows;
}

void MainWindow::startPlayer(const session::PlayList& list, std::vector<int> sequenceRows) {
    // Nothing to play: the panel's play state set in play or playFrom is undone.
    if (list.files.empty()) {
        m_bar->setPlaying(false);
        return;
    }
    m_sequenceRows = std::move(sequenceRows);
    // The effect slots start fresh for each playback.
    if (m_host)
        m_host->restartAllSlots();
    // The window is the player's listener, and the effects and volume are applied as it plays.
    m_player = std::make_unique<audio::RowSequencePlayer>(
        list.files, static_cast<audio::PlaybackListener*>(this),
        audio::EffectPass{m_host.get(), &m_volume}, list.startFrame, audio::createAudioOutput());
    m_wave->setPlaying(true);
    if (m_movie)
        m_movie->player().setMode(movie::MoviePlayer::kPlaying);
    m_positionTimer.start();
    m_rowTimer.start();
    updateCommandStates();
    m_wave->setFocus();
}

void MainWindow::playbackEnded() {
    // Queued, so stopPlayback, which destroys the player, runs later from the window's event loop
    // and not inside the player's own call.
    QMetaObject::invokeMethod(this, "onPlaybackEnded", Qt::QueuedConnection);
}

void MainWindow::onPlaybackEnded() {
    stopPlayback();
}

void MainWindow::stopPlayback() {
    // The timers stop before the player is reset, so they do not poll a player being torn down.
    m_positionTimer.stop();
    m_rowTimer.stop();
    m_player.reset();
    m_sequenceRows.clear();
    if (m_host) {
        m_host->restartVoiceSlots();
        m_host->restartAllSlots();
    }
    m_bar->setPlaying(false);
    m_rows->setPlaybackHighlight(-1);
    m_wave->setPlaying(false);
    if (m_movie)
        m_movie->player().setMode(movie::MoviePlayer::kStopped);
    m_wave->setPlayCursor(-1);
    m_wave->refresh();
    m_bar->timeDisplay()->setFrames(m_session->editor().playhead());
    updateCommandStates();
}

void MainWindow::toStart() {
    if (m_player) {
        // Here the player is reset directly, not through stopPlayback, so its end notice is
        // suppressed and the timers are stopped by hand. play() then starts again from frame 0.
        m_player->suppressEndNotice();
        m_player->StopReading();
        m_positionTimer.stop();
        m_rowTimer.stop();
        m_player.reset();
        m_session->editor().setPlayhead(0);
        play();
        return;
    }
    // Stopped: only the playhead, the pitch view and the time display go back to 0.
    m_session->editor().setPlayhead(0);
    m_wave->refresh();
    m_bar->timeDisplay()->setFrames(0);
}

void MainWindow::exportAudio(bool allSentences) {
    const std::optional<std::string> chosen =
        askSavePath(QString::fromUtf8(document::kExportDialogTitle),
                    {{QStringLiteral("Wave Files (*.wav)"), QStringLiteral(".wav")},
                     {QStringLiteral("MP3 Files (*.mp3)"), QStringLiteral(".mp3")},
                     {QStringLiteral("All Files (*)"), QString()}});
    if (!chosen)
        return;
    const std::string& target = *chosen;
    // A declined overwrite ends the export before anything is synthesized.
    if (!document::confirmOverwrite(target, m_prompter))
        return;
    // The effect slots start fresh so the exported sound is rendered from a clean state.
    if (m_host)
        m_host->restartAllSlots();
    const document::ExportScope scope =
        allSentences ? document::ExportScope::AllSentences : document::ExportScope::ActiveSentence;
    std::uint64_t frames = 0;
    std::vector<std::string> files;
    const document::ExportResult result = document::exportAudio(
        *m_session, scope, target, audio::EffectPass{m_host.get(), &m_volume},
        document::ExportOutput{&m_prompter, m_session->progress(), &frames, &files});
    refreshViews();
    if (result != document::ExportResult::Written)
        return;
    const QFileInfo audioFile(QString::fromStdString(target));
    QString message =
        QStringLiteral("%1 を書き出しました（%2）")
            .arg(audioFile.fileName(), lengthText(double(frames) / document::kExportSampleRate));
    // The subtitles beside the audio: the same name with ".srt".
    const QString subtitlesName = audioFile.completeBaseName() + QStringLiteral(".srt");
    const std::string subtitles = audioFile.dir().filePath(subtitlesName).toStdString();
    // From the files just written: the rows are not brought up to date (or asked about) again.
    if (subtitlesWithAudio() && document::confirmOverwrite(subtitles, m_prompter) &&
        document::writeSubtitles(document::subtitleSources(*m_session, scope, files), subtitles,
                                 m_fragments, &m_prompter) == document::ExportResult::Written)
        message += QStringLiteral("、字幕 %1").arg(subtitlesName);
    statusBar()->showMessage(message, kStatusMessageMs);
}

void MainWindow::exportSubtitles() {
    const std::optional<std::string> chosen =
        askSavePath(QStringLiteral("字幕ファイルに保存"),
                    {{QStringLiteral("SubRip Files (*.srt)"), QStringLiteral(".srt")},
                     {QStringLiteral("WebVTT Files (*.vtt)"), QStringLiteral(".vtt")}});
    if (!chosen)
        return;
    // A name of another type is written as SubRip.
    const std::string& target = *chosen;
    if (!document::confirmOverwrite(target, m_prompter))
        return;
    const document::ExportResult result = document::exportSubtitles(
        *m_session, document::ExportScope::AllSentences, target, m_fragments, &m_prompter);
    refreshViews();
    if (result == document::ExportResult::Written)
        statusBar()->showMessage(QStringLiteral("%1 を書き出しました")
                                     .arg(QFileInfo(QString::fromStdString(target)).fileName()),
                                 kStatusMessageMs);
}

void MainWindow::exportVsqx() {
    const std::optional<std::string> chosen =
        askSavePath(QString::fromUtf8(document::kVsqxSaveTitle),
                    {{QString::fromUtf8(document::kVsqxFilterName), QStringLiteral(".vsqx")},
                     {QStringLiteral("All Files (*)"), QString()}});
    if (!chosen)
        return;
    const std::string& target = *chosen;
    // The overwrite is confirmed before the mode is asked for, and cancelling the mode dialog
    // writes nothing.
    if (!document::confirmOverwrite(target, m_prompter))
        return;
    document::VsqxExportOptions options;
    options.outputPath = target;
    const std::optional<document::VsqxMode> mode = askVsqxMode();
    if (!mode)
        return;
    options.mode = *mode;
    options.dataFolder = m_paths.program.data;
    document::exportVsqx(*m_session, m_settings, m_fragments, &m_prompter, options);
    refreshViews();
}

// Shows one radio button per mode label, with the stored mode preselected.
std::optional<document::VsqxMode> MainWindow::askVsqxMode() {
    QDialog dialog(this);
    dialog.setWindowTitle(QString::fromUtf8(document::kVsqxSettingCaption));
    auto* layout = new QVBoxLayout(&dialog);
    std::vector<QRadioButton*> options;
    for (const char* label : document::kVsqxModeLabels) {
        options.push_back(new QRadioButton(QString::fromUtf8(label), &dialog));
        layout->addWidget(options.back());
    }
    options[size_t(document::readVsqxMode(m_settings))]->setChecked(true);
    layout->addWidget(okCancelButtons(&dialog));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    int chosen = 0;
    // The first checked button's index is the mode, or the last index if none is checked. Example:
    // with three buttons and the second checked, the mode is 1. The choice is stored for the next
    // export.
    while (chosen + 1 < int(options.size()) && !options[size_t(chosen)]->isChecked())
        ++chosen;
    const auto mode = document::VsqxMode(chosen);
    document::storeVsqxMode(m_settings, mode);
    return mode;
}

std::optional<std::string> MainWindow::openFile() {
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("ファイルを開く"), dialogFolder(),
        QStringLiteral("Talk Files (*.tlk);;Text Files (*.txt);;All Files (*)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return std::nullopt;
    return path.toStdString();
}

std::optional<std::string> MainWindow::saveFile(bool saveAs) {
    return askSavePath(
        saveAs ? QStringLiteral("ファイルを別名で保存") : QStringLiteral("ファイルを保存"),
        {{QStringLiteral("Talk Files (*.tlk)"), QStringLiteral(".tlk")},
         {QStringLiteral("All Files (*)"), QString()}},
        saveAs ? QString() : QStringLiteral("無題.tlk"));
}

std::optional<std::string> MainWindow::askSavePath(const QString& title,
                                                   const std::vector<SaveFilter>& filters,
                                                   const QString& initialName) {
    QFileDialog dialog(this, title, dialogFolder());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList names;
    for (const SaveFilter& filter : filters)
        names << filter.name;
    dialog.setNameFilters(names);
    // The overwrite question is ours, asked for the name finally used.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!initialName.isEmpty())
        dialog.selectFile(initialName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // A name typed without an extension gets the chosen type's, or the first type's.
    QString extension = filters.front().extension;
    for (const SaveFilter& filter : filters) {
        if (filter.name == dialog.selectedNameFilter() && !filter.extension.isEmpty())
            extension = filter.extension;
    }
    return document::withDefaultExtension(dialog.selectedFiles().first().toStdString(),
                                          extension.toStdString());
}

bool MainWindow::openFile(const QString& path) {
    const bool opened = m_document->openWithPrompt(path.toStdString());
    // The views are reloaded and recovery scheduled even when the open failed or was declined.
    reloadViews();
    scheduleRecovery();
    return opened;
}

void MainWindow::synthesizeAllRows() {
    const int rows = static_cast<int>(m_session->rowCount());
    const int active = m_session->activeIndex();
    // Rows that already have a wave and rows with no text are skipped. Each other row is made
    // active without the second activation flag, synthesized, and committed.
    for (int i = 0; i < rows; ++i) {
        if (!m_session->row(i).data->waveFilePath.empty() || m_session->row(i).text.empty())
            continue;
        m_session->activateRow(i, false);
        m_session->synthesizeRow(i);
        m_session->commitEditor();
    }
    // The row that was active before is made active again afterwards.
    m_session->activateRow(active, true);
    refreshViews();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A close is refused during a session run, and during playback unless the window is already
    // closing.
    if (m_session->runActive() || (isPlaying() && !m_closing)) {
        event->ignore();
        return;
    }
    // A modified document needs an OK to be discarded. Cancel keeps the window open.
    if (!m_closing && m_document->modified() &&
        m_prompter.ask(kQuitQuestion, platform::PromptButtons::OkCancel,
                       platform::PromptIcon::Question) != platform::PromptAnswer::Ok) {
        event->ignore();
        return;
    }
    // The layout is saved once; later close events after m_closing is set skip both the question
    // and the save.
    if (!m_closing)
        saveLayout();
    m_closing = true;
    event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags carrying URLs are accepted.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only the first URL is opened, and only when it is a local file.
    if (!urls.isEmpty() && urls.first().isLocalFile())
        openFile(urls.first().toLocalFile());
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The panel is told the window's width on every resize.
    if (m_bar)
        m_bar->setFrameWidth(width());
}

}  // namespace mirelva::app
