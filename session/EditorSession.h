#pragma once

// The headless document session: the sentence rows with their synthesis state, the active row,
// the pitch editor's working model and the engine. The editor's windows and the command-line
// renderer drive it; questions and messages go through the Prompter, the progress dialog is a
// ProgressSink. User-interface thread only.

#include "pitcheditor/PitchEditorState.h"
#include "session/RowListHistory.h"
#include "synthesis/EngineSetup.h"
#include "synthesis/SentenceData.h"
#include "synthesis/SpeechEngine.h"
#include "synthesis/SynthesisRun.h"
#include "text/FragmentList.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelva::platform {
class Profile;
class Prompter;
class ProgressSink;
class TempFolder;
}  // namespace mirelva::platform

namespace mirelva::session {

// One sentence row: its text (the row's edit control holds the live copy), whether it has been
// resynthesized from the pitch editor's model, and its counted synthesis state.
struct SentenceRow {
    std::u16string text;
    bool pitchEdited = false;
    synthesis::SentenceDataRef data;
};

// What to resynthesize after the settings sheet closed.
enum class ResynthesisScope { All, ActiveOnly, Cancel };

// The messages the session shows, as shown.
inline constexpr const char* kDiscardPitchQuestion =
    "編集したピッチデータを破棄して文章から合成しますか？";
inline constexpr const char* kEnterTextMessage = "文字入力欄に文章を入力して合成してください。";
inline constexpr const char* kSynthesisErrorMessage =
    "音声合成処理でエラーが発生しました。文字数が多いなどの原因が考えられます。";
inline constexpr const char* kResynthesizeAllQuestion = "すでに入力済みの文章を再合成しますか？";
inline constexpr const char* kRowsUpdatedQuestion =
    "いくつかの文字入力欄が更新されています。再合成しますか？";
inline constexpr const char* kRowUpdatedQuestion = "文字入力欄が更新されています。再合成しますか？";
inline constexpr const char* kRowRefusedMessage =
    "一時ファイルを作成できないため、文字入力欄を追加できません。";
inline constexpr const char* kDeleteRowQuestion = "入力欄を削除してよろしいですか？";
inline constexpr const char* kRecordingEnterTextMessage =
    "テキスト入力欄に音声合成テキストを入力してください。";
inline constexpr const char* kRecordingSoundTagsMessage = "音片コマンドを用いた文書は行えません。";
inline constexpr const char* kRecordingFileNotFoundMessage = "ファイルが見つかりません";
inline constexpr const char* kRecordingUnsupportedFileMessage =
    "16ビットPCMのモノラルまたはステレオのWAVファイルを指定してください。";
inline constexpr const char* kRecordingSynthesisFailedMessage = "合成に失敗しました";

// The settings keys of the prosody extraction options, section "MirelvaTalk".
inline constexpr std::string_view kRecordingKindKey = "GetDPKind";  // 0 microphone, 1 audio file
inline constexpr std::string_view kRecordingPitchShiftKey = "GetDPPitchShift";  // fit to the voice
inline constexpr std::string_view kRecordingPitchMagniKey = "GetDPPitchMagni";  // pitch x 10
inline constexpr std::string_view kRecordingRangeMagniKey = "GetDPPitchRangeMagni";  // range x 10

// What the user is told when the prosody library returns `status` (not 0).
std::string recordingExtractionMessage(int32_t status);

struct SessionServices {
    const platform::TempFolder* temp = nullptr;
    platform::Profile* settings = nullptr;
    platform::Prompter* prompter = nullptr;
    const text::FragmentList* fragments = nullptr;
    // The progress dialog of interactive runs; null runs them without one.
    platform::ProgressSink* progress = nullptr;
    // Makes a new engine handle (the real engine, or a test's).
    std::function<std::unique_ptr<synthesis::SpeechEngine>()> createEngine;
    synthesis::EngineDictionaries dictionaries;
    // The dictionaries as the settings name them now; when set, every re-initialisation of the
    // engine (after the settings sheet) loads these instead of the ones it started with.
    std::function<synthesis::EngineDictionaries()> readDictionaries;
    // Restarts the effect plug-ins before a synthesis (voice slots first when asked).
    std::function<void(bool voiceSlotsFirst)> restartEffects;
    // Dialog 355: the scope of a resynthesis after a settings change.
    std::function<ResynthesisScope(bool fromText)> chooseScope;
    // True while playback runs (a row switch then keeps the playhead).
    std::function<bool()> isPlaying;
    // The open-file dialog of a synthesis from a recording: the chosen wave file, nothing when
    // cancelled.
    std::function<std::optional<std::string>()> chooseAudioFile;
    // The recording dialog: the path of the recorded wave file (mono 16-bit at 22050 Hz),
    // nothing when the user did not finish with OK. The session deletes the file after the
    // extraction.
    std::function<std::optional<std::string>()> recordSentence;
    // Dialog 341: the source and pitch options of a synthesis from a recording, stored in the
    // settings; false when cancelled. Without it the stored options are used as they are.
    std::function<bool()> chooseRecordingOptions;
};

// What the play command plays: files in order, the first from `startFrame`.
struct PlayList {
    std::vector<std::string> files;
    int64_t startFrame = 0;
};

// The status of a run refused because another one is active.
inline constexpr int32_t kRunRefused = -1100;

class EditorSession {
  public:
    explicit EditorSession(SessionServices services);
    ~EditorSession();

    // A synthesis, resynthesis, extraction or export in progress. The first of nested runs
    // begins the progress sink (with a cleared cancel flag); the last one to end finishes it, so
    // the progress dialog closes on every path out of a run.
    class Run {
      public:
        explicit Run(EditorSession& session);
        ~Run();
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

      private:
        EditorSession& m_session;
    };
    // True while a run is in progress.
    bool runActive() const { return m_runs > 0; }
    // False while the progress sink lets the event loop run inside a run: whatever arrives then
    // (a click, a hand-over) must not start another run or switch rows under it. Refusals are
    // reported on standard error in debug builds.
    bool mayStart(const char* what) const;
    // The sink runs report to: the progress dialog of the services, watched for the pumps
    // above; null without one. Exports hand it to the writing loop.
    platform::ProgressSink* progress();

    // The engine set-up of start-up (messages shown) or of a re-initialisation (silent).
    void initEngine(bool atStartup);
    synthesis::SpeechEngine* engine() { return m_engine.get(); }

    // Rows. Adding is refused, with the message, at the row limit or when no state file can
    // be made; text longer than a row holds is refused with its message.
    bool appendRow(const std::u16string& text);
    bool setRowText(int index, const std::u16string& text);
    size_t rowCount() const { return m_rows.size(); }
    const SentenceRow& row(int index) const { return m_rows.at(size_t(index)); }
    int activeIndex() const { return m_active; }
    bool isDocumentModified() const;
    void setTextModified(bool modified) { m_textModified = modified; }

    // The row switch: the old row keeps the editor's model and wave, the new row's are loaded.
    void activateRow(int index, bool focus);
    void setActiveRowWavePath(const std::string& path);
    // The checksum stored with a row's model; nothing for a row never synthesized.
    std::optional<uint32_t> rowStoredChecksum(int index) const;
    // The checksum of a row's current text.
    uint32_t rowTextChecksum(int index) const;

    pitcheditor::PitchEditorState& editor() { return m_editor; }
    const pitcheditor::PitchEditorState& editor() const { return m_editor; }

    // Command 1000: synthesize the active row from its text (with the questions and messages).
    int32_t synthesizeActiveRow();
    // A row by index, silently (settings change, play command, exports).
    int32_t synthesizeRow(int index);
    // Rows by index, silently, as synthesizeRow one after the other would, but rendered on
    // every core (one engine per worker, set up like this session's). For each row in order:
    // `beforeRow` (may switch the active row), the result handed to the editor, then
    // `afterRow` with the row's status, which stops the walk by returning false. Returns the
    // first failing status (0 when all succeeded); kRunRefused inside another run's pump.
    int32_t synthesizeRows(const std::vector<int>& rows, const std::function<void(int)>& beforeRow,
                           const std::function<bool(int, int32_t)>& afterRow);
    // Message 2024: render the active row again from the editor's model.
    int32_t resynthesizeFromModel(bool showProgress);
    // The first pass of that alone.
    int32_t modelRunFirstPass(bool showProgress);

    // Command 1001: synthesize the active row with the pitch and timing of a recording (the
    // microphone or a wave file, as the settings choose), aligned by the prosody library.
    // Returns 0 when a new wave was handed to the pitch editor or the command stopped before
    // the extraction (a message, a question answered No, a dialog cancelled); -1 when the
    // extraction failed or was cancelled; otherwise the failing status.
    int32_t synthesizeFromRecording();
    // The analysed string and the prosody list of the last extraction, kept until the next
    // one, a new document or the session's end.
    const std::u16string& keptAnalysedText() const { return m_keptAnalysed; }
    const PhoneNode* keptProsodyList() const { return m_keptProsody.get(); }

    // After the settings sheet: re-initialise the engine and resynthesize what the changes
    // call for.
    struct SettingsChanges {
        bool accepted = false;
        bool modes = false, params = false, dictionary = false, pauses = false;
    };
    void afterSettingsSheet(const SettingsChanges& changes);

    // The play command's synthesis side: (re)synthesizes what needs it, asking as the editor
    // asks, and returns what to play. Empty when there is nothing.
    PlayList preparePlay();
    // All rows from `first` on: commits the editor, asks whether rows whose text changed are
    // resynthesized, synthesizes rows without a wave, leaves no row active and returns those
    // rows' wave files in row order.
    std::vector<std::string> prepareAllRows(int first = 0);
    // The active row: synthesizes it when it has no wave, or (asking) when its text changed;
    // returns its wave file, nothing when there is none.
    std::optional<std::string> prepareActiveRow();

    // Document operations of the project file and the text import.
    // Writes the editor's model and wave file into the active row.
    void commitEditor();
    // All rows go; one empty row remains and is active; the editor is cleared.
    void clearRows();
    // A row's state stream from its start to its current position (the stored record), and
    // replacing it from offset 0.
    std::string rowStateBytes(int index) const;
    bool setRowStateBytes(int index, std::string_view bytes);
    void setRowPitchEdited(int index, bool edited);
    // Loads the active row's stored record into the editor (a row read from a project has a
    // record but no wave yet).
    void loadActiveRowRecord();
    // Adapts the editor's model to the speed and pitch settings of the moment; when that
    // changed it, the model is written back into the active row. True when it changed.
    bool adaptEditorToSettings();

    // Row-list editing: the rows window's add, insert, delete, text change, undo and redo.
    // Each change that succeeds first records a snapshot of the row list as it was, with the
    // active row's selection `sel`; a refused change records nothing.
    // Enabling: add needs text in the last row, insert text in the active row, delete an
    // active row.
    bool canAddRow() const;
    bool canInsertRow() const;
    bool canDeleteRow() const;
    // Appends an empty row and activates it (add command; a double click below the rows,
    // which leaves the text-modified flag as it was). Refused, with the message, at the limit.
    bool addRow(RowSelection sel, bool markModified);
    // Inserts an empty row before the active row and activates the new row.
    bool insertRow(RowSelection sel);
    // Deletes the active row (the caller has asked kDeleteRowQuestion). Its state is first
    // saved from the pitch editor, so an undo brings it back as it was. One empty row remains
    // when the last one goes; the row now at the old index, or the last row, becomes active.
    bool deleteActiveRow(RowSelection sel);
    // A row's text changed in its edit control. False (with the message) when the text is too
    // long for a row; the row keeps its old text.
    bool editRowText(int index, const std::u16string& text, RowSelection sel);
    void takeRowSnapshot(RowSelection sel);
    bool canUndoRows() const { return m_rowHistory.canUndo(); }
    bool canRedoRows() const { return m_rowHistory.canRedo(); }
    // Apply the previous / next row list; `current` is the active row's selection now. The
    // restored active row's selection is then restoredSelection().
    bool undoRows(RowSelection current);
    bool redoRows(RowSelection current);
    RowSelection restoredSelection() const { return m_restoredSelection; }
    // After a save: text unmodified, no row-list history, no row marked as pitch-edited.
    void markSaved();
    bool playbackRunning() const;
    // An empty row at `index` (0 to rowCount()), without snapshot or activation; the active
    // row stays the same row. Refused, with the message, at the limit.
    bool insertRowAt(int index);
    // Removes a row without snapshot; the active row stays the same row (none when it was
    // the removed one, whose pitch editor state is saved into it first).
    bool removeRowAt(int index);

  private:
    RowListSnapshot snapshotRows(RowSelection sel) const;
    void applyRowSnapshot(const RowListSnapshot& snapshot);

    synthesis::RunContext runContext(bool interactive);
    void handOver(synthesis::RunResult& result);
    // Runs from text, first pass then fallback, each handed over.
    int32_t runRow(int index, bool interactive);
    // The editor model's phone lists one by one, from `cursor` on.
    std::function<phonelist::OwnedPhoneList()> modelLists(size_t* cursor);
    synthesis::ModelRunResult runModel(bool showProgress, synthesis::RunPass pass);
    void storeEditorIntoRow(int index);
    void loadRowIntoEditor(int index);
    pitcheditor::CurrentSettingsFactors factors() const;
    // Extract and synthesize: the prosody of `recording` onto the active row's first piece.
    int32_t extractAndSynthesize(const std::string& recording, bool deleteRecording);
    void releaseKeptProsody();
    // A new empty row with its sentence data; nothing, after the refusal message, when its
    // temporary files cannot be made.
    std::optional<SentenceRow> newRow();

    // Lists the prosody library made, released through it.
    struct ProsodyListDeleter {
        void operator()(PhoneNode* list) const;
    };

    class ProgressGate;
    friend class ProgressGate;

    SessionServices m_services;
    std::unique_ptr<ProgressGate> m_progress;
    int m_runs = 0;
    int m_pumping = 0;
    // An engine set up like m_engine (dictionaries, modes, parameters), for a worker.
    std::unique_ptr<synthesis::SpeechEngine> makeEngineLikeOurs();
    // Before a synthesis from text: the effects restarted, the engine given the settings' speech
    // parameters.
    void prepareSynthesisRun();

    std::unique_ptr<synthesis::SpeechEngine> m_engine;
    std::unique_ptr<synthesis::EngineParams> m_engineParams;
    std::vector<SentenceRow> m_rows;
    int m_active = -1;
    bool m_textModified = false;
    pitcheditor::PitchEditorState m_editor;
    RowListHistory m_rowHistory;
    RowSelection m_restoredSelection;
    std::u16string m_keptAnalysed;
    std::unique_ptr<PhoneNode, ProsodyListDeleter> m_keptProsody;
};

}  // namespace mirelva::session
