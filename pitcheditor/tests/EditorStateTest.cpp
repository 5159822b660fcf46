/*
 * Checks PitchEditorState over models set by hand or built from a phone list: voicing devoiced
 * vowels, the undo and redo stacks, and rescaling when settings factors change. Edits follow one
 * order: pushUndo takes a snapshot, the model is changed, and finishGesture keeps the snapshot as
 * an entry only when the content differs. The fixture counts resynthesis requests, so each test
 * can check how many requests a sequence of calls makes, and that refused calls make none.
 */
#include "pitcheditor/PitchEditorState.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mirelva::pitcheditor;
using namespace mirelva::pitcheditor::testing;

namespace {

// A state over a hand-made model, counting resynthesis requests.
struct StateFixture : ::testing::Test {
    PitchEditorState state;
    int requests = 0;

    void SetUp() override {
        // Every request the state makes goes through this callback and adds one to requests.
        state.setResynthesisRequest([this] { ++requests; });
    }
    void setModel(std::vector<PitchSegment> segments) {
        // A plain assignment into the model, so it leaves no undo entry and no request; the zero
        // counts checked later rely on this.
        state.model().segments = std::move(segments);
    }
};

using VoiceDevoicedVowels = StateFixture;
using UndoRedo = StateFixture;
using ApplySettingsChange = StateFixture;

}  // namespace

TEST_F(VoiceDevoicedVowels, VoicesTheWholeSelectionWithOneUndoEntry) {
    setModel({
        flatSegment(5, 0, 0, 40, 0, 200),      // i
        flatSegment(35, 6, 40, 30, 40, 200),   // k + u
        flatSegment(0, 0, 110, 40, 0, 200),    // A: left alone
        flatSegment(31, 5, 150, 30, 40, 200),  // s + i
        flatSegment(54, 6, 220, 100, 0, 440),  // sound 6: a number, not a vowel
        flatSegment(58, 5, 320, 0, 0, 0),      // speed 5
        flatSegment(6, 0, 320, 40, 0, 200),    // u, not selected
    });
    // Segments 0 to 5 are selected; the last one, code 6, stays outside to show that only the
    // selection is voiced.
    state.model().select(0, 5);
    const PitchModel before = state.model();
    ASSERT_TRUE(state.canVoiceDevoicedVowels());
    // Codes 5 and 6, whether a segment's code or a consonant's param, become 1 and 2; the params
    // of the sound (54) and of the speed record (58) are numbers and stay.
    EXPECT_TRUE(state.voiceDevoicedVowels());

    const auto& s = state.model().segments;
    EXPECT_EQ(s[0].code, 1);
    EXPECT_EQ(s[1].code, 35);
    EXPECT_EQ(s[1].param, 2);
    EXPECT_EQ(s[2].code, 0);
    EXPECT_EQ(s[3].param, 1);
    EXPECT_EQ(s[4].param, 6);
    EXPECT_EQ(s[5].param, 5);
    EXPECT_EQ(s[6].code, 6);
    // The three changed segments share one undo entry and one request.
    EXPECT_EQ(state.undoDepth(), 1u);
    EXPECT_EQ(requests, 1);

    ASSERT_TRUE(state.undo());
    // Undo brings back the whole snapshot and makes a second request.
    EXPECT_TRUE(state.model().sameContent(before));
    EXPECT_FALSE(state.canUndo());
    EXPECT_EQ(requests, 2);
}

TEST_F(VoiceDevoicedVowels, DoesNothingWithoutADevoicedVowelSelected) {
    setModel({flatSegment(0, 0, 0, 40, 0, 200), flatSegment(6, 0, 40, 40, 0, 200),
              flatSegment(54, 5, 80, 100, 0, 440)});
    EXPECT_FALSE(state.voiceDevoicedVowels());  // nothing selected
    state.model().select(0);
    // Code 0 is not a devoiced vowel, so the command is not offered.
    EXPECT_FALSE(state.canVoiceDevoicedVowels());
    state.model().select(2);
    // The sound's param 5 is a sound number, not a vowel, so this call is refused too.
    EXPECT_FALSE(state.voiceDevoicedVowels());
    EXPECT_FALSE(state.canUndo());
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(state.model().segments[1].code, 6);
}

TEST_F(UndoRedo, AClickThatChangedNothingLeavesNoEntry) {
    setModel({flatSegment(0, 0, 0, 40, 0, 200), flatSegment(1, 0, 40, 40, 0, 200)});
    const PitchModel original = state.model();

    // A real edit.
    state.pushUndo();
    state.model().setPitchAt(10, 300);
    // True, because a pitch point changed; the snapshot becomes the first undo entry.
    EXPECT_TRUE(state.finishGesture());
    const PitchModel edited = state.model();

    // A click that only selects: its snapshot goes again.
    state.pushUndo();
    state.model().select(1);
    // Selection is not content, so the snapshot is dropped while the new selection stays.
    EXPECT_FALSE(state.finishGesture());
    EXPECT_TRUE(state.model().segments[1].selected);
    EXPECT_EQ(state.undoDepth(), 1u);

    ASSERT_TRUE(state.undo());
    EXPECT_TRUE(state.model().sameContent(original));
    EXPECT_FALSE(state.canUndo());
    ASSERT_TRUE(state.redo());
    EXPECT_TRUE(state.model().sameContent(edited));
    EXPECT_FALSE(state.canRedo());
    EXPECT_EQ(requests, 2);
}

TEST_F(UndoRedo, ANewEditClearsRedoAndEmptyStacksRefuse) {
    setModel({flatSegment(0, 0, 0, 40, 0, 200)});
    // On empty stacks both calls return false and make no request.
    EXPECT_FALSE(state.undo());
    EXPECT_FALSE(state.redo());
    EXPECT_EQ(requests, 0);

    for (double hz : {250.0, 300.0}) {
        state.pushUndo();
        state.model().setPitchAt(0, hz);
        EXPECT_TRUE(state.finishGesture());
    }
    EXPECT_EQ(state.undoDepth(), 2u);
    ASSERT_TRUE(state.undo());
    EXPECT_EQ(state.model().segments[0].pitchHz[0], 250);
    EXPECT_TRUE(state.canRedo());

    state.pushUndo();
    state.model().setPitchAt(0, 400);
    EXPECT_TRUE(state.finishGesture());
    EXPECT_FALSE(state.canRedo());
    // The new edit clears the redo entry, so depth 2 is the first edit plus this one.
    EXPECT_EQ(state.undoDepth(), 2u);

    // A snapshot dropped at once leaves the model and the other entries alone.
    state.pushUndo();
    state.model().setPitchAt(0, 500);
    state.discardSnapshot();
    EXPECT_EQ(state.undoDepth(), 2u);
    // The 500 Hz change stays in the model, with no entry left to undo it.
    EXPECT_EQ(state.model().segments[0].pitchHz[0], 500);
}

TEST_F(UndoRedo, SnapshotsKeepTheirSelection) {
    setModel({flatSegment(0, 0, 0, 40, 0, 200), flatSegment(1, 0, 40, 40, 0, 200)});
    state.model().select(1);
    state.pushUndo();
    state.model().select(0);
    state.model().setPitchAt(0, 300);
    ASSERT_TRUE(state.finishGesture());
    ASSERT_TRUE(state.undo());
    // Undo restores the selection held at pushUndo (segment 1), not the one made during the
    // gesture.
    EXPECT_EQ(state.model().selFirst, 1u);
    EXPECT_TRUE(state.model().segments[1].selected);
    EXPECT_FALSE(state.model().segments[0].selected);
}

TEST_F(ApplySettingsChange, RescalesFromTheLoadFactors) {
    const auto list =
        makeList({{0, 96, std::vector<uint16_t>(60, 200)}, {58, 9}, {1, 96}, {57, 5}, {2, 96}});
    // Built at speed 1, pitch 1 and rate 8; at rate 8 the speed control's 9 means 1.5.
    state.setData(std::nullopt, list.get(), 0, FixedSettingsFactors(1.0, 1.0, 8.0));
    // Built at speed 1: 96, then 96 ÷ 1.5 after the speed control.
    ASSERT_EQ(state.model().segments[2].headMs, 64);

    // Segment 0 goes from 96 ms to 96 ÷ 2 = 48, and from 200 Hz to 200 × 1.5 = 300, with 48 ms
    // giving 6 points; the starts after it become 48 and 48 + 64 = 112.
    EXPECT_TRUE(state.applySettingsChange(FixedSettingsFactors(2.0, 1.5, 8.0)));
    const auto& s = state.model().segments;
    EXPECT_EQ(s[0].headMs, 48);
    EXPECT_EQ(s[0].pitchHz, std::vector<double>(6, 300));
    EXPECT_EQ(s[1].startMs, 48);
    // The speed control fixes the durations after it; the pitch still changes.
    EXPECT_EQ(s[2].headMs, 64);
    EXPECT_EQ(s[2].startMs, 48);
    EXPECT_EQ(s[2].pitchHz, std::vector<double>(8, 300));
    // After the pitch control neither changes.
    EXPECT_EQ(s[3].startMs, 112);
    EXPECT_EQ(s[4].startMs, 112);
    EXPECT_EQ(s[4].headMs, 64);
    for (double hz : s[4].pitchHz) {
        // 200 × √2 comes from the pitch control's level 5, which the new pitch factor of 1.5 does
        // not touch.
        EXPECT_DOUBLE_EQ(hz, 200 * std::sqrt(2.0));
    }
    EXPECT_EQ(state.loadSpeedFactor(), 2.0);
    EXPECT_EQ(state.loadPitchFactor(), 1.5);

    const PitchModel scaled = state.model();
    // The same factors again change nothing, so the call returns false and the content stays as
    // scaled.
    EXPECT_FALSE(state.applySettingsChange(FixedSettingsFactors(2.0, 1.5, 8.0)));
    EXPECT_TRUE(state.model().sameContent(scaled));
}
