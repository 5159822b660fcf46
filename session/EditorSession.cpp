/*
 * Keeps a document of sentence rows, each with its text and a temporary state stream, and moves
 * one active row at a time into and out of the pitch editor. Synthesis runs go through mayStart
 * and a Run scope, whether for the active row, for chosen rows (optionally on a worker pool of
 * cloned engines) or from the editor's model after pitch edits or settings changes. Because of
 * this, progress begin and finish bracket only the outermost run, and actions started while the
 * sink pumps the event loop are refused. Row state is saved by rewinding the stream and writing
 * the editor state, and the position left after the write marks the record's end. Text runs try a
 * first pass and, on failure, a fallback pass, handing each result to the editor.
 */
#include "session/EditorSession.h"

#include "synthesis/TextRunPool.h"

#include "platform/Profile.h"
#include "platform/Prompter.h"
#include "platform/TempFolder.h"
#include "synthesis/RowLimits.h"
#include "synthesis/TextRunPool.h"
#include "text/Notation.h"

#include <cstdio>

namespace mirelva::session {
namespace {

// Shared fallback Profile for sessions without settings, so factors, initEngine and
// makeEngineLikeOurs always have a reference to pass.
const platform::Profile& noSettings() {
    static const platform::Profile empty("");
    return empty;
}

}  // namespace

// Forwards to the services' progress sink and marks the calls that may run the event loop.
class EditorSession::ProgressGate : public platform::ProgressSink {
  public:
    ProgressGate(EditorSession& session, platform::ProgressSink& sink)
        : m_session(session), m_sink(sink) {}
    // Raises m_pumping while the sink may run the event loop, so that mayStart refuses any session
    // action a UI callback tries to start meanwhile; the counter nests.
    void pump() override {
        ++m_session.m_pumping;
        m_sink.pump();
        --m_session.m_pumping;
    }
    // Only queries the sink, so it does not count as pumping.
    bool cancelled() const override { return m_sink.cancelled(); }
    void setProgress(double fraction) override {
        ++m_session.m_pumping;
        m_sink.setProgress(fraction);
        --m_session.m_pumping;
    }

  private:
    EditorSession& m_session;
    platform::ProgressSink& m_sink;
};

// Only the outermost Run calls begin; nested Runs, such as modelRunFirstPass inside
// resynthesizeFromModel, only count.
EditorSession::Run::Run(EditorSession& session) : m_session(session) {
    if (m_session.m_runs++ == 0 && m_session.m_services.progress) {
        m_session.m_services.progress->begin();
    }
}

// The last Run to end calls finish, so begin and finish pair up even when runs nest.
EditorSession::Run::~Run() {
    if (--m_session.m_runs == 0 && m_session.m_services.progress) {
        m_session.m_services.progress->finish();
    }
}

// Refuses only while a ProgressGate call is on the stack; nested Runs by themselves do not block.
// what names the action in the debug-build message.
bool EditorSession::mayStart([[maybe_unused]] const char* what) const {
    if (m_pumping == 0) {
        return true;
    }
#ifndef NDEBUG
    std::fprintf(stderr, "EditorSession: %s refused: another run is in progress\n", what);
#endif
    return false;
}

// Null when the services provide no progress sink.
platform::ProgressSink* EditorSession::progress() {
    return m_progress.get();
}

// ProgressGate wraps the sink only when one is given. EngineParams starts without an engine so
// that factors works before initEngine. The editor's resynthesis request replays the model with
// progress shown.
EditorSession::EditorSession(SessionServices services) : m_services(std::move(services)) {
    if (m_services.progress) {
        m_progress = std::make_unique<ProgressGate>(*this, *m_services.progress);
    }
    m_engineParams = std::make_unique<synthesis::EngineParams>(nullptr);
    m_editor.setResynthesisRequest([this] { resynthesizeFromModel(true); });
}

// Engine and dictionaries are taken down together, as at the start of initEngine.
EditorSession::~EditorSession() {
    synthesis::takeDownEngine(m_engine, m_services.dictionaries);
}

// Takes down any previous engine first, rereads the dictionaries when a reader is given, and lets
// the engine prompt only at startup. EngineParams is rebuilt so that factors reflects the new
// engine.
void EditorSession::initEngine(bool atStartup) {
    synthesis::takeDownEngine(m_engine, m_services.dictionaries);
    if (m_services.readDictionaries)
        m_services.dictionaries = m_services.readDictionaries();
    m_engine = synthesis::initEngine(
        m_services.createEngine, m_services.settings ? *m_services.settings : noSettings(),
        m_services.dictionaries, atStartup ? m_services.prompter : nullptr);
    m_engineParams = std::make_unique<synthesis::EngineParams>(m_engine.get());
}

// m_engineParams is set by the constructor and by initEngine, so the dereference always has a
// target.
pitcheditor::CurrentSettingsFactors EditorSession::factors() const {
    return pitcheditor::CurrentSettingsFactors(
        m_services.settings ? *m_services.settings : noSettings(), *m_engineParams);
}

// Interactive runs get the gated progress sink; non-interactive runs report no progress.
synthesis::RunContext EditorSession::runContext(bool interactive) {
    synthesis::RunContext c;
    c.engine = m_engine.get();
    c.temp = m_services.temp;
    c.settings = m_services.settings;
    c.fragments = m_services.fragments;
    c.progress = interactive ? progress() : nullptr;
    return c;
}

// Fails, with an error message when a prompter exists, if there is no temp folder or it cannot
// create sentence data; adopt hands the new data to the row.
std::optional<SentenceRow> EditorSession::newRow() {
    synthesis::SentenceData* data =
        m_services.temp ? synthesis::newSentenceData(*m_services.temp) : nullptr;
    if (!data) {
        if (m_services.prompter) {
            m_services.prompter->message(kRowRefusedMessage, platform::PromptIcon::Error);
        }
        return std::nullopt;
    }
    SentenceRow row;
    row.data = synthesis::SentenceDataRef::adopt(data);
    return row;
}

// Row-count and text-length limits are checked only when a prompter exists, because the checks
// report through it.
bool EditorSession::appendRow(const std::u16string& text) {
    platform::Prompter* prompter = m_services.prompter;
    if (prompter && (!synthesis::checkRowsCanBeAdded(m_rows.size(), 1, *prompter) ||
                     !synthesis::checkRowTextLength(text, *prompter))) {
        return false;
    }
    std::optional<SentenceRow> row = newRow();
    if (!row) {
        return false;
    }
    row->text = text;
    m_rows.push_back(std::move(*row));
    m_textModified = true;
    return true;
}

// An out-of-range index returns false and leaves the rows untouched.
bool EditorSession::setRowText(int index, const std::u16string& text) {
    if (index < 0 || size_t(index) >= m_rows.size()) {
        return false;
    }
    if (m_services.prompter && !synthesis::checkRowTextLength(text, *m_services.prompter)) {
        return false;
    }
    m_rows[size_t(index)].text = text;
    m_textModified = true;
    return true;
}

// The document counts as modified if the text changed or any row carries pitch edits.
bool EditorSession::isDocumentModified() const {
    if (m_textModified) {
        return true;
    }
    for (const auto& r : m_rows) {
        if (r.pitchEdited) {
            return true;
        }
    }
    return false;
}

// Rewinds and overwrites the record from the start, so the position after the flush marks its end
// for rowStoredChecksum and rowStateBytes. The row's wave path is replaced only by a non-empty
// editor path, and at throws for a bad index.
void EditorSession::storeEditorIntoRow(int index) {
    synthesis::SentenceData* data = m_rows.at(size_t(index)).data.get();
    if (!data || !data->stateFile) {
        return;
    }
    std::rewind(data->stateFile);
    m_editor.saveState(data->stateFile);
    std::fflush(data->stateFile);
    if (!m_editor.wavePath().empty()) {
        data->waveFilePath = m_editor.wavePath();
    }
}

// Restores the saved editor state, then points the editor at the row's wave (or none) with no
// phone list and checksum 0.
void EditorSession::loadRowIntoEditor(int index) {
    synthesis::SentenceData* data = m_rows.at(size_t(index)).data.get();
    std::rewind(data->stateFile);
    m_editor.loadState(data->stateFile);
    if (!data->waveFilePath.empty()) {
        m_editor.setData(data->waveFilePath, nullptr, 0, factors());
    } else {
        m_editor.setData(std::nullopt, nullptr, 0, factors());
    }
}

// Index −1 leaves no row active. The outgoing row is stored first so its edits survive the switch,
// and the playhead returns to 0 only when the row changes and nothing is playing.
void EditorSession::activateRow(int index, bool /*focus*/) {
    if (index < -1 || index >= int(m_rows.size()) || !mayStart("a row switch")) {
        return;
    }
    if (m_active >= 0) {
        storeEditorIntoRow(m_active);
    }
    const bool playing = m_services.isPlaying && m_services.isPlaying();
    if (!playing && index != m_active) {
        m_editor.setPlayhead(0);
    }
    m_active = index;
    if (m_active >= 0) {
        loadRowIntoEditor(m_active);
    } else {
        m_editor.setData(std::nullopt, nullptr, 0, factors());
    }
}

// Does nothing when no row is active.
void EditorSession::setActiveRowWavePath(const std::string& path) {
    if (m_active >= 0) {
        m_rows[size_t(m_active)].data->waveFilePath = path;
    }
}

// Rows without a state stream or without a wave have no checksum, so prepareAllRows never counts
// them as changed.
std::optional<uint32_t> EditorSession::rowStoredChecksum(int index) const {
    const synthesis::SentenceData* data = m_rows.at(size_t(index)).data.get();
    if (!data || !data->stateFile || data->waveFilePath.empty()) {
        return std::nullopt;
    }
    // The stream's position marks the end of the stored record (what a project saves), so it
    // is put back after the look.
    const long end = std::ftell(data->stateFile);
    std::rewind(data->stateFile);
    const std::optional<uint32_t> checksum =
        pitcheditor::PitchEditorState::storedChecksum(data->stateFile);
    std::fseek(data->stateFile, end, SEEK_SET);
    return checksum;
}

// Checksum of the row text as split into fragments. When an engine exists, its mode 4 being
// nonzero sets splitSentence's flag, and an empty fragment list is used when the services have
// none.
uint32_t EditorSession::rowTextChecksum(int index) const {
    int32_t mode = 0;
    if (m_engine) {
        m_engine->getMode(4, &mode);
    }
    static const text::FragmentList kNone;
    return phonelist::textChecksum(
        text::splitSentence(m_rows.at(size_t(index)).text, mode != 0,
                            m_services.fragments ? *m_services.fragments : kNone));
}

// Results not marked handOver leave the editor as it is; an empty wave path clears the editor.
void EditorSession::handOver(synthesis::RunResult& result) {
    if (!result.handOver) {
        return;
    }
    if (result.wavePath.empty()) {
        m_editor.setData(std::nullopt, nullptr, 0, factors());
    } else {
        m_editor.setData(result.wavePath, result.list.get(), result.checksum, factors());
    }
}

// A failed first pass is followed by the fallback pass. Both results reach the editor in order,
// and the fallback's status is returned.
int32_t EditorSession::runRow(int index, bool interactive) {
    const std::u16string& text = m_rows.at(size_t(index)).text;
    synthesis::RunContext ctx = runContext(interactive);
    synthesis::RunResult first = synthesis::runFromText(ctx, text, synthesis::RunPass::First);
    handOver(first);
    if (first.status == 0) {
        return 0;
    }
    synthesis::RunResult fallback = synthesis::runFromText(ctx, text, synthesis::RunPass::Fallback);
    handOver(fallback);
    return fallback.status;
}

int32_t EditorSession::synthesizeActiveRow() {
    if (!mayStart("a synthesis")) {
        return kRunRefused;
    }
    platform::Prompter* prompter = m_services.prompter;
    // Pitch edits are dropped on Yes or, without a prompter, without asking; No returns 0 and
    // keeps the edits.
    if (m_active >= 0 && m_rows[size_t(m_active)].pitchEdited) {
        if (prompter &&
            prompter->ask(kDiscardPitchQuestion, platform::PromptButtons::YesNo,
                          platform::PromptIcon::Question) != platform::PromptAnswer::Yes) {
            return 0;
        }
        m_rows[size_t(m_active)].pitchEdited = false;
    }
    // With no active row or empty text, a hint is shown instead of a run and 0 is still returned.
    if (m_active < 0 || m_rows[size_t(m_active)].text.empty()) {
        if (prompter) {
            prompter->message(kEnterTextMessage);
        }
        return 0;
    }
    int32_t status = 0;
    {
        // Scoped so that progress finishes before the error message below is shown.
        const Run run(*this);
        // restartEffects gets true for this interactive run and false in prepareSynthesisRun.
        if (m_services.restartEffects) {
            m_services.restartEffects(true);
        }
        if (m_engine && m_services.settings) {
            synthesis::applySpeechParams(*m_engine, *m_services.settings);
        }
        status = runRow(m_active, true);
    }
    if (status != 0 && prompter) {
        prompter->message(kSynthesisErrorMessage, platform::PromptIcon::Error);
    }
    return status;
}

// Shared setup for the non-interactive runs in synthesizeRow and synthesizeRows.
void EditorSession::prepareSynthesisRun() {
    if (m_services.restartEffects) {
        m_services.restartEffects(false);
    }
    if (m_engine && m_services.settings) {
        synthesis::applySpeechParams(*m_engine, *m_services.settings);
    }
}

// A bad index returns 0, not kRunRefused.
int32_t EditorSession::synthesizeRow(int index) {
    if (index < 0 || size_t(index) >= m_rows.size()) {
        return 0;
    }
    if (!mayStart("a synthesis")) {
        return kRunRefused;
    }
    const Run run(*this);
    prepareSynthesisRun();
    return runRow(index, false);
}

// Builds a separate engine with the same settings and dictionaries, then copies each mode and
// parameter that the current engine reports successfully. Entries whose getter fails keep the new
// engine's defaults. Returns null without a current engine or when creation fails.
std::unique_ptr<synthesis::SpeechEngine> EditorSession::makeEngineLikeOurs() {
    if (!m_engine) {
        return nullptr;
    }
    std::unique_ptr<synthesis::SpeechEngine> engine = synthesis::initEngine(
        m_services.createEngine, m_services.settings ? *m_services.settings : noSettings(),
        m_services.dictionaries, nullptr);
    if (!engine) {
        return nullptr;
    }
    for (const auto& m : synthesis::kModeKeys) {
        int32_t value = 0;
        if (m_engine->getMode(m.mode, &value) == 0) {
            engine->setMode(m.mode, value);
        }
    }
    for (const auto& p : synthesis::kParamKeys) {
        double lo = 0, hi = 0, value = 0;
        if (m_engine->getParam(p.param, &lo, &hi, &value) == 0) {
            engine->setParam(p.param, value);
        }
    }
    return engine;
}

// Rows are processed in the given order, with beforeRow called before each and afterRow after it;
// a false from afterRow stops the loop. Returns the first non-zero status, or 0.
int32_t EditorSession::synthesizeRows(const std::vector<int>& rows,
                                      const std::function<void(int)>& beforeRow,
                                      const std::function<bool(int, int32_t)>& afterRow) {
    if (!mayStart("a synthesis of rows")) {
        return kRunRefused;
    }
    const Run run(*this);
    prepareSynthesisRun();
    // Texts are copied up front for the pool; at throws on an out-of-range row.
    std::vector<std::u16string> texts;
    for (int i : rows) {
        texts.push_back(m_rows.at(size_t(i)).text);
    }
    const int workers = synthesis::TextRunPool::workersFor(texts.size());
    std::optional<synthesis::TextRunPool> pool;
    // The pool is used only with more than one worker and a current engine to clone; each worker
    // gets its engine from makeEngineLikeOurs.
    if (workers > 1 && m_engine) {
        pool.emplace([this] { return makeEngineLikeOurs(); }, runContext(false), texts, workers);
    }
    int32_t failed = 0;
    for (size_t k = 0; k < rows.size(); ++k) {
        beforeRow(rows[k]);
        int32_t status = 0;
        if (pool) {
            // take(k) is indexed by position in rows, which is the order of texts.
            synthesis::TextRuns runs = pool->take(k);
            handOver(runs.first);
            status = runs.first.status;
            // When the pool also ran a fallback pass, its status replaces the first one.
            if (runs.fallback) {
                handOver(*runs.fallback);
                status = runs.fallback->status;
            }
        } else {
            status = runRow(rows[k], false);
        }
        // Keeps the earliest failure: statuses 0, 3, 5 return 3.
        failed = failed != 0 ? failed : status;
        if (!afterRow(rows[k], status)) {
            break;
        }
    }
    return failed;
}

// Returns a generator over the editor model's phrases. Each call advances *cursor through
// nextPhrase until a phrase yields a list, and returns null once the cursor reaches the segment
// count. The settings are captured when the generator is made, and cursor must outlive the
// generator.
std::function<phonelist::OwnedPhoneList()> EditorSession::modelLists(size_t* cursor) {
    return [this, cursor, settings = factors()]() -> phonelist::OwnedPhoneList {
        const size_t segments = m_editor.model().segments.size();
        while (*cursor < segments) {
            // A phrase may give no nodes; the cursor moves on regardless.
            if (phonelist::OwnedPhoneList list = m_editor.nextPhrase(*cursor, settings)) {
                return list;
            }
        }
        return nullptr;
    };
}

// An empty model still goes to runFromModel, flagged as empty; otherwise the active row's text is
// analysed first. The editor is then cleared or given the new wave, as the result asks.
synthesis::ModelRunResult EditorSession::runModel(bool showProgress, synthesis::RunPass pass) {
    size_t cursor = 0;
    const bool empty = m_editor.model().segments.empty();
    if (!empty && m_active >= 0) {
        synthesis::analyzeSentence(runContext(false), m_rows[size_t(m_active)].text);
    }
    synthesis::ModelRunResult r =
        synthesis::runFromModel(runContext(showProgress), empty, modelLists(&cursor), pass);
    if (r.clearEditor) {
        m_editor.setData(std::nullopt, nullptr, 0, factors());
    } else if (!r.wavePath.empty()) {
        m_editor.setData(r.wavePath, nullptr, 0, factors());
    }
    return r;
}

// Marks the active row as pitch-edited before running, so isDocumentModified reports it.
int32_t EditorSession::modelRunFirstPass(bool showProgress) {
    if (!mayStart("a resynthesis")) {
        return kRunRefused;
    }
    const Run run(*this);
    if (m_active >= 0) {
        m_rows[size_t(m_active)].pitchEdited = true;
    }
    return runModel(showProgress, synthesis::RunPass::First).status;
}

// A successful first pass returns 0 at once; otherwise the fallback pass runs, and its failure is
// reported only when progress is shown. modelRunFirstPass opens a nested Run, so progress begins
// and finishes only once.
int32_t EditorSession::resynthesizeFromModel(bool showProgress) {
    if (!mayStart("a resynthesis")) {
        return kRunRefused;
    }
    int32_t status = 0;
    {
        const Run run(*this);
        if (m_active >= 0) {
            m_rows[size_t(m_active)].pitchEdited = true;
        }
        if (m_engine && m_services.settings) {
            synthesis::applySpeechParams(*m_engine, *m_services.settings);
        }
        if (modelRunFirstPass(showProgress) == 0) {
            return 0;
        }
        status = runModel(showProgress, synthesis::RunPass::Fallback).status;
    }
    if (status != 0 && showProgress && m_services.prompter) {
        m_services.prompter->message(kSynthesisErrorMessage, platform::PromptIcon::Error);
    }
    return status;
}

// The engine is rebuilt even when the sheet was not accepted. Dictionary, pause or mode changes
// re-run rows from their text, while parameter changes alone re-render the existing models.
// Nothing runs when no row has text.
void EditorSession::afterSettingsSheet(const SettingsChanges& changes) {
    if (!mayStart("a resynthesis after the settings")) {
        return;
    }
    initEngine(false);
    if (!changes.accepted) {
        return;
    }
    const bool fromText = changes.dictionary || changes.pauses || changes.modes;
    if (!fromText && !changes.params) {
        return;
    }
    bool anyText = false;
    for (const auto& r : m_rows) {
        anyText = anyText || !r.text.empty();
    }
    if (!anyText) {
        return;
    }
    if (m_engine && m_services.settings) {
        synthesis::applySpeechParams(*m_engine, *m_services.settings);
    }
    // With an active row, chooseScope decides (All when absent). With none, a No from the prompter
    // cancels, and with no prompter the scope is All.
    ResynthesisScope scope = ResynthesisScope::All;
    if (m_active >= 0) {
        scope = m_services.chooseScope ? m_services.chooseScope(fromText) : ResynthesisScope::All;
    } else if (m_services.prompter &&
               m_services.prompter->ask(kResynthesizeAllQuestion, platform::PromptButtons::YesNo,
                                        platform::PromptIcon::Question) !=
                   platform::PromptAnswer::Yes) {
        scope = ResynthesisScope::Cancel;
    }
    if (scope == ResynthesisScope::Cancel) {
        return;
    }
    const Run run(*this);
    const int remembered = m_active;
    // Text re-runs: ActiveOnly runs and stores only the active row and leaves the editor on it.
    if (fromText) {
        if (scope == ResynthesisScope::ActiveOnly) {
            runRow(m_active, false);
            storeEditorIntoRow(m_active);
            return;
        }
        // Each row is run, made active and stored in turn. Afterwards m_active is −1, so
        // activateRow does not store the editor again and treats the remembered row as a switch.
        m_active = -1;
        for (int i = 0; i < int(m_rows.size()); ++i) {
            runRow(i, false);
            m_active = i;
            storeEditorIntoRow(i);
        }
        m_active = -1;
        activateRow(remembered, true);
        return;
    }
    // Re-renders row i from its model with the new settings; modelRunFirstPass marks the active
    // row, here row i, as pitch-edited.
    auto renderModel = [this](int i) {
        m_editor.applySettingsChange(factors());
        modelRunFirstPass(true);
        storeEditorIntoRow(i);
    };
    if (scope == ResynthesisScope::ActiveOnly) {
        renderModel(m_active);
        activateRow(m_active, true);
        return;
    }
    // The active row's edits are stored before the loop loads each row's state into the editor.
    if (m_active >= 0) {
        storeEditorIntoRow(m_active);
    }
    m_active = -1;
    for (int i = 0; i < int(m_rows.size()); ++i) {
        m_active = i;
        synthesis::SentenceData* data = m_rows[size_t(i)].data.get();
        std::rewind(data->stateFile);
        m_editor.loadState(data->stateFile);
        if (m_editor.model().segments.empty()) {
            continue;  // never synthesized: nothing to render
        }
        renderModel(i);
    }
    // Reset so that activateRow does not store the editor again and reloads the remembered row, or
    // clears the editor when that was −1.
    m_active = -1;
    activateRow(remembered, true);
}

// Commits the editor, then asks once whether to redo rows whose stored checksum differs from their
// text checksum. Rows without a wave are always synthesized, changed rows only on Yes. Returns the
// wave paths of all rows from first onward, resynthesized or not, and leaves no row active.
std::vector<std::string> EditorSession::prepareAllRows(int first) {
    if (!mayStart("the synthesis of every row")) {
        return {};
    }
    commitEditor();
    platform::Prompter* prompter = m_services.prompter;
    // A negative first starts at row 0.
    first = std::max(first, 0);
    bool anyChanged = false;
    for (int i = first; i < int(m_rows.size()); ++i) {
        auto stored = rowStoredChecksum(i);
        // Rows without a stored checksum never count as changed here.
        anyChanged = anyChanged || (stored && *stored != rowTextChecksum(i));
    }
    bool redo = false;
    if (anyChanged && prompter) {
        redo = prompter->ask(kRowsUpdatedQuestion, platform::PromptButtons::YesNo,
                             platform::PromptIcon::Question) == platform::PromptAnswer::Yes;
    }
    // One Run covers the whole batch, so the nested synthesizeRows does not begin progress again.
    const Run run(*this);
    std::vector<int> toSynthesize;
    for (int i = first; i < int(m_rows.size()); ++i) {
        auto stored = rowStoredChecksum(i);
        const bool hasWave = !m_rows[size_t(i)].data->waveFilePath.empty();
        if ((hasWave && redo && stored && *stored != rowTextChecksum(i)) || !hasWave) {
            toSynthesize.push_back(i);
        }
    }
    synthesizeRows(
        toSynthesize, [](int) {},
        [this](int i, int32_t) {
            m_active = i;
            storeEditorIntoRow(i);
            return true;
        });
    // The editor ends up empty with no active row.
    m_active = -1;
    m_editor.setData(std::nullopt, nullptr, 0, factors());
    std::vector<std::string> files;
    for (size_t i = size_t(first); i < m_rows.size(); ++i) {
        if (!m_rows[i].data->waveFilePath.empty()) {
            files.push_back(m_rows[i].data->waveFilePath);
        }
    }
    return files;
}

// Resynthesizes the active row when the editor has no wave, or when the editor's checksum no
// longer matches the text and the user agrees; without a prompter a stale wave is kept. Returns
// the editor's wave path, or nothing if there still is none.
std::optional<std::string> EditorSession::prepareActiveRow() {
    if (!mayStart("the synthesis of the active row")) {
        return std::nullopt;
    }
    platform::Prompter* prompter = m_services.prompter;
    if (!m_editor.wavePath().empty()) {
        if (m_editor.checksum() != rowTextChecksum(m_active) && prompter &&
            prompter->ask(kRowUpdatedQuestion, platform::PromptButtons::YesNo,
                          platform::PromptIcon::Question) == platform::PromptAnswer::Yes) {
            synthesizeActiveRow();
        }
    } else {
        synthesizeActiveRow();
    }
    if (m_editor.wavePath().empty()) {
        return std::nullopt;
    }
    return m_editor.wavePath();
}

// With no active row, every row is prepared and played from the start. With an active row, only
// its wave plays, starting at the editor's playhead.
PlayList EditorSession::preparePlay() {
    PlayList list;
    if (!mayStart("the synthesis before playback")) {
        return list;
    }
    if (m_active < 0) {
        list.files = prepareAllRows();
    } else if (std::optional<std::string> file = prepareActiveRow()) {
        list.files.push_back(*file);
        list.startFrame = m_editor.playhead();
    }
    return list;
}

void EditorSession::commitEditor() {
    if (m_active >= 0) {
        storeEditorIntoRow(m_active);
    }
}

// Leaves exactly one row, active and loaded into the editor when its data could be created; a row
// without data is still added. Afterwards the document counts as unmodified.
void EditorSession::clearRows() {
    // A new document: the last extraction's results go too.
    releaseKeptProsody();
    m_rowHistory.clear();
    m_rows.clear();
    m_active = -1;
    m_editor.setData(std::nullopt, nullptr, 0, factors());
    synthesis::SentenceData* data =
        m_services.temp ? synthesis::newSentenceData(*m_services.temp) : nullptr;
    SentenceRow row;
    row.data = synthesis::SentenceDataRef::adopt(data);
    m_rows.push_back(std::move(row));
    m_active = 0;
    if (data) {
        loadRowIntoEditor(0);
    }
    m_textModified = false;
}

// The stream position is taken as the record's length, as left by storeEditorIntoRow or
// setRowStateBytes. A position of 0, or −1 from a failed ftell, gives an empty result, and the
// position is restored after reading.
std::string EditorSession::rowStateBytes(int index) const {
    const synthesis::SentenceData* data = m_rows.at(size_t(index)).data.get();
    if (!data || !data->stateFile) {
        return {};
    }
    const long end = std::ftell(data->stateFile);
    if (end <= 0) {
        return {};
    }
    std::string bytes(size_t(end), '\0');
    std::rewind(data->stateFile);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), data->stateFile);
    // If fewer bytes are read than expected, the result shrinks to what was read.
    bytes.resize(got);
    std::fseek(data->stateFile, end, SEEK_SET);
    return bytes;
}

// Writes from the start without truncating, so bytes past the new end are not removed, but the
// position after the write marks the record's end for the readers. Succeeds only when every byte
// is written and the flush works.
bool EditorSession::setRowStateBytes(int index, std::string_view bytes) {
    synthesis::SentenceData* data = m_rows.at(size_t(index)).data.get();
    if (!data || !data->stateFile) {
        return false;
    }
    std::rewind(data->stateFile);
    const bool written =
        std::fwrite(bytes.data(), 1, bytes.size(), data->stateFile) == bytes.size();
    return std::fflush(data->stateFile) == 0 && written;
}

// Reloads the active row's record into the editor without setting its wave data.
void EditorSession::loadActiveRowRecord() {
    if (m_active < 0) {
        return;
    }
    synthesis::SentenceData* data = m_rows[size_t(m_active)].data.get();
    if (data && data->stateFile) {
        std::rewind(data->stateFile);
        m_editor.loadState(data->stateFile);
    }
}

// The editor is committed to its row only when applySettingsChange reports true.
bool EditorSession::adaptEditorToSettings() {
    if (!m_editor.applySettingsChange(factors())) {
        return false;
    }
    commitEditor();
    return true;
}

// at throws for an out-of-range index.
void EditorSession::setRowPitchEdited(int index, bool edited) {
    m_rows.at(size_t(index)).pitchEdited = edited;
}

}  // namespace mirelva::session
