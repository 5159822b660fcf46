// The document session with the real engine: row switches, synthesis from text and from the
// model, settings changes and the play command's questions.
#include "session/EditorSession.h"
#include "session/testing/RealEngineSessionTest.h"

#include "dsp/testing/Measure.h"
#include "platform/Profile.h"
#include "platform/ScriptedPrompter.h"
#include "platform/TempFolder.h"
#include "platform/testing/TestFolder.h"
#include "synthesis/Sabrel3SpeechEngine.h"
#include "wave/WaveFile.h"
#include "wave/testing/WaveSamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace mirelva;
using namespace mirelva::session;
using namespace mirelva::synthesis;

namespace {

using testsupport::kBin;

// The engine's waves are measured at 44100 Hz. The window is given in milliseconds.
double pitchAt(const std::vector<int16_t>& x, double fromMs, double toMs) {
    return testsupport::pitchAt(x, 44100, fromMs, toMs);
}

// The scope question is always answered with All, and each call's fromText argument is recorded so
// a test can tell a model resynthesis (false) from one from text (true).
class EditorSessionTest : public testsupport::RealEngineSessionTest {
  protected:
    void SetUp() override {
        SessionServices s = baseServices();
        s.chooseScope = [this](bool fromText) {
            m_scopeAsked.push_back(fromText);
            return ResynthesisScope::All;
        };
        start(std::move(s));
    }

    std::vector<bool> m_scopeAsked;
};

// The index of the first vowel segment of a model with a long enough stretch to measure.
int vowelSegment(const pitcheditor::PitchModel& model, int skip = 0) {
    // Only segments with code 7 through 36, param 0 through 4 and a tail of at least 60 ms count.
    // The decrement runs only for a matching segment, so skip=1 returns the second match.
    for (size_t i = 0; i < model.segments.size(); ++i) {
        const auto& s = model.segments[i];
        if (s.code >= 7 && s.code <= 36 && s.param >= 0 && s.param <= 4 && s.tailMs >= 60 &&
            skip-- == 0) {
            return int(i);
        }
    }
    return -1;
}

}  // namespace

// Row 2 is synthesized and every pitch point set to 333 Hz. Switching to never-synthesized row 5
// must show an empty editor. Switching back must restore the same pitches, head lengths and wave
// path, and deactivating must empty the editor again.
TEST_F(EditorSessionTest, RowSwitchKeepsEachRowsEditedPitch) {
    for (const char16_t* t : {u"いち。", u"に。", u"さん。", u"よん。", u"ご。", u"ろく。"}) {
        ASSERT_TRUE(session().appendRow(t));
    }
    session().activateRow(2, true);
    ASSERT_EQ(session().synthesizeActiveRow(), 0);
    auto& model = session().editor().model();
    ASSERT_FALSE(model.segments.empty());
    // Edit row 2's pitch by hand.
    for (auto& s : model.segments) {
        for (double& p : s.pitchHz) {
            p = 333.0;
        }
    }
    const auto edited = model.segments;
    const std::string wave = session().editor().wavePath();

    session().activateRow(5, true);
    EXPECT_TRUE(session().editor().model().segments.empty());  // never synthesized
    EXPECT_TRUE(session().editor().wavePath().empty());
    session().activateRow(2, true);
    ASSERT_EQ(session().editor().model().segments.size(), edited.size());
    for (size_t i = 0; i < edited.size(); ++i) {
        EXPECT_EQ(session().editor().model().segments[i].pitchHz, edited[i].pitchHz) << i;
        EXPECT_EQ(session().editor().model().segments[i].headMs, edited[i].headMs) << i;
    }
    EXPECT_EQ(session().editor().wavePath(), wave);
    session().activateRow(-1, true);
    EXPECT_TRUE(session().editor().model().segments.empty());
}

TEST_F(EditorSessionTest, ModelResynthesisChangesTheAudioWhereEdited) {
    ASSERT_TRUE(session().appendRow(u"あなたはとても素晴らしい。"));
    session().activateRow(0, true);
    ASSERT_EQ(session().synthesizeActiveRow(), 0);
    auto& editor = session().editor();
    // The second qualifying vowel segment is used, skipping the first.
    const int target = vowelSegment(editor.model(), 1);
    ASSERT_GE(target, 0);
    const auto before = testsupport::readWaveChannel(editor.wavePath());
    const auto modelBefore = editor.model().segments;
    auto& seg = editor.model().segments[size_t(target)];
    // This is the middle of the segment's tail, measured over a 40 ms window around it.
    const double mid = seg.startMs + seg.headMs + seg.tailMs / 2.0;
    const double oldPitch = pitchAt(before, mid - 20, mid + 20);
    for (double& p : seg.pitchHz) {
        p = 380.0;
    }
    const auto modelEdited = editor.model().segments;
    ASSERT_EQ(session().resynthesizeFromModel(false), 0);
    const auto after = testsupport::readWaveChannel(editor.wavePath());
    EXPECT_TRUE(session().row(0).pitchEdited);
    // The tolerance is 3%, about 11.4 Hz around 380.
    EXPECT_NEAR(pitchAt(after, mid - 20, mid + 20), 380.0, 380.0 * 0.03) << "was " << oldPitch;
    // The model is exactly as edited; the audio keeps its length.
    ASSERT_EQ(editor.model().segments.size(), modelEdited.size());
    for (size_t i = 0; i < modelEdited.size(); ++i) {
        EXPECT_EQ(editor.model().segments[i].pitchHz, modelEdited[i].pitchHz);
    }
    // The length may differ by at most 882 samples, which is 20 ms at 44100 Hz.
    EXPECT_NEAR(double(after.size()), double(before.size()), 44100 * 0.02);
    // A later synthesis from text asks before discarding the edits; No keeps them.
    m_prompter.queueAnswer(platform::PromptAnswer::No);
    session().synthesizeActiveRow();
    EXPECT_EQ(m_prompter.texts().back(), kDiscardPitchQuestion);
    EXPECT_TRUE(session().row(0).pitchEdited);
}

// An empty row stops synthesis with the enter-text message instead of running the engine.
TEST_F(EditorSessionTest, EmptyRowAsksForText) {
    ASSERT_TRUE(session().appendRow(u""));
    session().activateRow(0, true);
    session().synthesizeActiveRow();
    EXPECT_EQ(m_prompter.texts().back(), kEnterTextMessage);
}

TEST_F(EditorSessionTest, VolumeChangeKeepsEditsPauseChangeResynthesizesFromText) {
    ASSERT_TRUE(session().appendRow(u"今日は、晴れです。"));
    session().activateRow(0, true);
    ASSERT_EQ(session().synthesizeActiveRow(), 0);
    for (double& p : session()
                         .editor()
                         .model()
                         .segments[size_t(vowelSegment(session().editor().model()))]
                         .pitchHz) {
        p = 350.0;
    }
    // Through the row's state stream once, as every stored model goes (unvoiced points become
    // the lowest pitch there).
    session().activateRow(0, true);
    const auto edited = session().editor().model().segments;
    const std::string oldWave = session().editor().wavePath();

    m_settings->writeReal(platform::kMainSection, "ParamVolume", 7.0);
    // A volume change resynthesizes from the model: one scope question with fromText false, a new
    // wave, and pitches equal to the edited ones.
    session().afterSettingsSheet({true, false, true, false, false});
    ASSERT_EQ(m_scopeAsked, std::vector<bool>{false});  // a model resynthesis
    EXPECT_NE(session().editor().wavePath(), oldWave);
    ASSERT_EQ(session().editor().model().segments.size(), edited.size());
    for (size_t i = 0; i < edited.size(); ++i) {
        EXPECT_EQ(session().editor().model().segments[i].pitchHz, edited[i].pitchHz);
    }

    m_settings->writeInt(platform::kMainSection, "PauseTouten", 900);
    // A pause change resynthesizes from text (the second question is true), which replaces the
    // edited pitches. A different segment count also counts as not surviving.
    session().afterSettingsSheet({true, false, false, false, true});
    ASSERT_EQ(m_scopeAsked, (std::vector<bool>{false, true}));  // now from text
    bool editSurvived = true;
    const auto& now = session().editor().model().segments;
    if (now.size() == edited.size()) {
        for (size_t i = 0; i < now.size(); ++i) {
            editSurvived = editSurvived && now[i].pitchHz == edited[i].pitchHz;
        }
    } else {
        editSurvived = false;
    }
    EXPECT_FALSE(editSurvived);

    // Cancelling the sheet resynthesizes nothing.
    const std::string wave = session().editor().wavePath();
    // With the first flag false the sheet was cancelled, so the wave path and the question count
    // stay as they were.
    session().afterSettingsSheet({false, true, true, true, true});
    EXPECT_EQ(session().editor().wavePath(), wave);
    EXPECT_EQ(m_scopeAsked.size(), 2u);
}

TEST_F(EditorSessionTest, PlayingTheDocumentAsksOnceForChangedRows) {
    for (const char16_t* t : {u"ひとつ。", u"ふたつ。", u"みっつ。"}) {
        ASSERT_TRUE(session().appendRow(t));
    }
    // Rows 0 and 1 synthesized, row 2 never.
    for (int i : {0, 1}) {
        session().activateRow(i, true);
        ASSERT_EQ(session().synthesizeActiveRow(), 0);
    }
    session().activateRow(-1, true);
    const std::string row0 = session().row(0).data->waveFilePath;
    const std::string row1 = session().row(1).data->waveFilePath;
    ASSERT_FALSE(row0.empty());
    // Row 1's text changes after its wave was made, so playing asks once and resynthesizes it, and
    // row 2 has no wave yet. Row 0's wave path is reused unchanged.
    session().setRowText(1, u"よっつ。");
    m_prompter.clear();
    m_prompter.queueAnswer(platform::PromptAnswer::Yes);
    PlayList play = session().preparePlay();
    ASSERT_EQ(m_prompter.texts(), std::vector<std::string>{kRowsUpdatedQuestion});
    ASSERT_EQ(play.files.size(), 3u);
    EXPECT_EQ(play.files[0], row0);  // unchanged row kept
    EXPECT_NE(play.files[1], row1);  // changed row resynthesized
    EXPECT_EQ(session().activeIndex(), -1);
}

TEST_F(EditorSessionTest, AResynthesisThatCannotWriteKeepsModelAndAudio) {
    ASSERT_TRUE(session().appendRow(u"こんにちは。"));
    session().activateRow(0, true);
    ASSERT_EQ(session().synthesizeActiveRow(), 0);
    const std::string wave = session().editor().wavePath();
    const auto segments = session().editor().model().segments;
    // With the temp folder emptied no new wave file can be made. The failed resynthesis must keep
    // the old wave path and segment count and report the synthesis error.
    m_temp->removeAll();  // no new wave file can be made now
    EXPECT_NE(session().resynthesizeFromModel(true), 0);
    EXPECT_EQ(session().editor().wavePath(), wave);
    EXPECT_EQ(session().editor().model().segments.size(), segments.size());
    EXPECT_EQ(m_prompter.texts().back(), kSynthesisErrorMessage);
}

namespace {

// A progress sink whose pumps deliver what the event loop would: a second run, a row switch.
class ReenteringProgress : public platform::ScriptedProgress {
  public:
    // Each pump first does the scripted pump, then runs the test's hook, standing in for events
    // arriving in the middle of a run.
    void pump() override {
        platform::ScriptedProgress::pump();
        if (onPump) {
            onPump();
        }
    }
    // Setting cancel forces a cancellation whatever the scripted sink says.
    bool cancelled() const override { return cancel || platform::ScriptedProgress::cancelled(); }
    std::function<void()> onPump;
    bool cancel = false;
};

class SessionRunTest : public testsupport::RealEngineSessionTest {
  protected:
    void SetUp() override {
        SessionServices s = baseServices();
        s.progress = &m_progress;
        start(std::move(s));
    }
    ReenteringProgress m_progress;
};

}  // namespace

// Every run begins the progress once and finishes it once, however it ends; nothing that the
// event loop delivers during a run starts another run or switches rows under it.
TEST_F(SessionRunTest, RunsFinishTheirProgressAndRefuseWhatArrivesInsideThem) {
    ASSERT_TRUE(session().appendRow(u"最初の文です。"));
    ASSERT_TRUE(session().appendRow(u"二番目の文です。"));
    session().activateRow(1, true);
    std::vector<int32_t> inner;
    // Each pump tries a second synthesis, a model resynthesis and a switch to row 0. All must be
    // refused, and the active row must stay 1 with the editor's checksum matching row 1's text.
    m_progress.onPump = [&] {
        inner.push_back(session().synthesizeActiveRow());
        inner.push_back(session().resynthesizeFromModel(true));
        session().activateRow(0, true);
    };
    ASSERT_EQ(session().synthesizeActiveRow(), 0);
    EXPECT_EQ(m_progress.begins(), 1);
    EXPECT_EQ(m_progress.finishes(), 1);
    ASSERT_FALSE(inner.empty());
    for (int32_t status : inner) {
        EXPECT_EQ(status, kRunRefused);
    }
    EXPECT_EQ(session().activeIndex(), 1);
    EXPECT_EQ(session().editor().checksum(), session().rowTextChecksum(1));
    EXPECT_FALSE(session().runActive());

    // A resynthesis from the model (a drag's), and the play command's silent runs of rows
    // without a wave, each as one run; then a cancelled run.
    m_progress.onPump = nullptr;
    // Each completed run adds exactly one begin and one finish.
    ASSERT_EQ(session().resynthesizeFromModel(true), 0);
    EXPECT_EQ(m_progress.begins(), 2);
    EXPECT_EQ(m_progress.finishes(), 2);
    session().activateRow(-1, true);
    // With no row active, playing synthesizes row 0 (it has no wave) in one run and returns both
    // rows' files.
    EXPECT_EQ(session().preparePlay().files.size(), 2u);
    EXPECT_EQ(m_progress.begins(), 3);
    EXPECT_EQ(m_progress.finishes(), 3);
    session().activateRow(0, true);
    // A cancelled run still begins and finishes its progress once, and leaves the editor with no
    // wave.
    m_progress.cancel = true;
    session().synthesizeActiveRow();
    EXPECT_TRUE(session().editor().wavePath().empty());
    EXPECT_EQ(m_progress.begins(), 4);
    EXPECT_EQ(m_progress.finishes(), 4);
}
