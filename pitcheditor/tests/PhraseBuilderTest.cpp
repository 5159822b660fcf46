/*
 * Checks PitchEditorState::nextPhrase, which turns model segments back into phone-list nodes one
 * phrase at a time and advances a cursor over segment indices. Each test builds a model, either
 * from a list through setData or by hand, then reads every returned list with readList and
 * compares code, duration, pitch array and sound number. A phrase stops before a run of sounds,
 * and durations and pitch undo the factors the model was built with. A call at the end of the
 * model returns nullptr.
 */
#include "pitcheditor/PitchEditorState.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace mirelva::pitcheditor;
using namespace mirelva::pitcheditor::testing;

namespace {

std::vector<NodeSpec> phrase(PitchEditorState& state, size_t& cursor,
                             const SettingsFactors& settings) {
    // The returned list is owned by this local and freed on return, so it is read into NodeSpecs
    // first.
    const auto list = state.nextPhrase(cursor, settings);
    return readList(list.get());
}

void expectNodes(const std::vector<NodeSpec>& nodes, const std::vector<NodeSpec>& expected) {
    // The size check stops the comparison on a count mismatch; each message names the failing
    // node's index.
    ASSERT_EQ(nodes.size(), expected.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(nodes[i].code, expected[i].code) << "node " << i;
        EXPECT_EQ(nodes[i].duration, expected[i].duration) << "node " << i;
        EXPECT_EQ(nodes[i].pitch, expected[i].pitch) << "node " << i;
        EXPECT_EQ(nodes[i].sound, expected[i].sound) << "node " << i;
    }
}

std::vector<uint16_t> same16(size_t count, uint16_t value) {
    return std::vector<uint16_t>(count, value);
}

}  // namespace

// Built at speed 1.2 and pitch √2, the model phrases back to the neutral list: durations
// and pitch within what truncation loses. A consonant-vowel mora keeps its total; its
// consonant is scaled by the speed factor (the build leaves consonants as they are).
TEST(NextPhrase, InvertsTheScalingOfTheBuild) {
    struct Span {
        int32_t code;
        uint16_t duration;
        uint16_t hz;
    };
    const std::vector<Span> spans = {{0, 96, 150},  {35, 48, 180},  {0, 72, 180},
                                     {37, 96, 200}, {49, 240, 160}, {39, 48, 220}};
    // One block value per 8 ms of each span gives 12, 6, 9, 12, 30 and 6 values, 75 in all,
    // carried by the first node only.
    std::vector<uint16_t> block;
    for (const Span& s : spans) {
        block.insert(block.end(), s.duration / 8, s.hz);
    }
    std::vector<NodeSpec> nodes;
    for (const Span& s : spans) {
        nodes.push_back({s.code, s.duration});
    }
    nodes[0].pitch = block;
    const auto list = makeList(nodes);

    const FixedSettingsFactors settings(1.2, std::sqrt(2.0));
    PitchEditorState state;
    state.setData(std::nullopt, list.get(), 0, settings);
    // Five segments from six nodes: the consonant 35 and the vowel 0 after it form one mora.
    ASSERT_EQ(state.model().segments.size(), 5u);
    // 96 ms ÷ 1.2 = 80 ms.
    EXPECT_EQ(state.model().segments[0].headMs, 80);
    EXPECT_NEAR(state.model().segments[0].pitchHz[0], 150 * std::sqrt(2.0), 1e-9);

    size_t cursor = 0;
    const std::vector<NodeSpec> out = phrase(state, cursor, settings);
    // One phrase takes all five segments, and the mora comes back as two nodes, giving six.
    EXPECT_EQ(cursor, 5u);
    ASSERT_EQ(out.size(), spans.size());
    const auto near = [](int a, int b, int tolerance) { return std::abs(a - b) <= tolerance; };
    for (size_t i = 0; i < spans.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].code, spans[i].code);
        // Codes 35 and 0 are checked below as totals, because the mora's split moves time between
        // its two nodes.
        if (spans[i].code != 35 && spans[i].code != 0) {
            EXPECT_TRUE(near(out[i].duration, spans[i].duration, 2)) << out[i].duration;
        }
        if (i == 2) {
            EXPECT_TRUE(out[i].pitch.empty()) << "the vowel continues the consonant's block";
            continue;
        }
        ASSERT_FALSE(out[i].pitch.empty());
        for (uint16_t hz : out[i].pitch) {
            EXPECT_TRUE(near(hz, spans[i].hz, 1)) << hz;
        }
    }
    EXPECT_TRUE(near(out[0].duration, 96, 2)) << out[0].duration;
    EXPECT_TRUE(near(out[1].duration + out[2].duration, 120, 2));
    // The consonant comes back as 48 × 1.2 = 57.6, truncated to 57, which leaves about 63 ms for
    // the vowel.
    EXPECT_EQ(out[1].duration, uint16_t(48 * 1.2));  // consonant 48, model vowel 52
    // The mora's array covers consonant and vowel: one value per 8 ms of the total.
    EXPECT_TRUE(near(int(out[1].pitch.size()), 15, 1));

    // At the end the call returns nullptr and leaves the cursor at the segment count.
    EXPECT_EQ(state.nextPhrase(cursor, settings), nullptr);
    EXPECT_EQ(cursor, 5u);
}

TEST(NextPhrase, SplitsAtRunsOfSounds) {
    const auto list = makeList({{0, 40, same16(10, 200)},
                                {40, 40},
                                {54, 100, {}, 1029},
                                {54, 50, {}, 7},
                                {40, 16},
                                {1, 40}});
    // Speed 2 halves the model's timed durations, and the phrase doubles them back; the sounds
    // keep 100 and 50 ms.
    const FixedSettingsFactors settings(2.0, 1.0);
    PitchEditorState state;
    state.setData(std::nullopt, list.get(), 0, settings);
    ASSERT_EQ(state.model().segments.size(), 6u);

    size_t cursor = 0;
    expectNodes(phrase(state, cursor, settings),
                {{0, 40, same16(5, 200)}, {40, 40, same16(5, 200)}});
    EXPECT_EQ(cursor, 2u);
    // Sounds keep their own lengths and carry their numbers.
    expectNodes(phrase(state, cursor, settings), {{54, 100, {}, 1029}, {54, 50, {}, 7}});
    EXPECT_EQ(cursor, 4u);
    // After the sounds, the 16 ms node gets 2 values and the 40 ms vowel 5, all at 200 Hz.
    expectNodes(phrase(state, cursor, settings),
                {{40, 16, same16(2, 200)}, {1, 40, same16(5, 200)}});
    EXPECT_EQ(cursor, 6u);
}

TEST(NextPhrase, StartsAMovedFirstSegmentAfterSilence) {
    PitchEditorState state;
    // The first segment starts at 40 ms, not at 0.
    state.model().segments = {flatSegment(0, 0, 40, 40, 0, 200),
                              flatSegment(54, 3, 80, 100, 0, 440),
                              flatSegment(1, 0, 200, 40, 0, 200)};
    const FixedSettingsFactors settings(1.5, 1.0);
    size_t cursor = 0;
    // The 40 ms gap becomes a code 40 node of 40 × 1.5 = 60 ms ahead of the vowel, which also
    // becomes 60 ms; 60 ms gives 8 values each.
    expectNodes(phrase(state, cursor, settings),
                {{40, 60, same16(8, 45)}, {0, 60, same16(8, 200)}});
    // The sound keeps 100 ms despite the 1.5 factor and carries its number 3.
    expectNodes(phrase(state, cursor, settings), {{54, 100, {}, 3}});
    // A later phrase starts at its own first segment.
    expectNodes(phrase(state, cursor, settings), {{1, 60, same16(8, 200)}});
}

TEST(NextPhrase, ControlRecordsChangeTheFactorsAfterThem) {
    const FixedSettingsFactors settings(1.0, 1.0, 8.0);  // speed control 9: 1.5
    const auto list =
        makeList({{0, 40, same16(40, 200)}, {58, 9}, {1, 96}, {57, 5}, {2, 96}, {56, 3}});
    PitchEditorState state;
    state.setData(std::nullopt, list.get(), 0, settings);
    // The speed control's 9 at rate 8 means 1.5, so 96 ms was built as 64.
    ASSERT_EQ(state.model().segments[2].headMs, 64);

    size_t cursor = 0;
    const std::vector<NodeSpec> out = phrase(state, cursor, settings);
    ASSERT_EQ(out.size(), 7u);
    // 64 × 1.5 brings node 1 back to 96 ms and 12 values; out[4] is checked separately below.
    expectNodes({out[0], out[1], out[2], out[3], out[5], out[6]},
                {{0, 40, same16(5, 200)},
                 {58, 9},
                 {1, 96, same16(12, 200)},
                 {57, 5},
                 {56, 3},
                 {50, 0}});  // a phrase never ends on a control record
    // Node 2's pitch was multiplied by √2 at build and divided back here, so truncation can lose 1
    // Hz.
    EXPECT_EQ(out[4].code, 2);
    EXPECT_EQ(out[4].duration, 96);
    ASSERT_EQ(out[4].pitch.size(), 12u);
    for (uint16_t hz : out[4].pitch) {
        EXPECT_TRUE(hz == 199 || hz == 200) << hz;
    }
}

TEST(NextPhrase, RaisesShortDurationsAndPassesControlValues) {
    PitchEditorState state;
    state.model().segments = {
        flatSegment(0, 0, 0, 5, 0, 300),    // 5 ms: raised to 8
        flatSegment(63, 0, 5, 0, 0, 300),   // 0 ms stays 0
        flatSegment(41, 0, 5, 0, 0, 300),   // untimed control: its value
        flatSegment(53, 0, 5, 16, 0, 300),  // no node
        flatSegment(31, 6, 5, 3, 40, 250),  // s + u: consonant raised, vowel as is
    };
    size_t cursor = 0;
    // Default factors, so only raising, skipping and splitting shape the output.
    const std::vector<NodeSpec> out = phrase(state, cursor, FixedSettingsFactors());
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0].code, 0);
    // 5 ms is raised to 8, which gives a single pitch value.
    EXPECT_EQ(out[0].duration, 8);
    EXPECT_EQ(out[0].pitch, same16(1, 300));
    EXPECT_EQ(out[1].code, 63);
    EXPECT_EQ(out[1].duration, 0);
    EXPECT_EQ(out[2].code, 41);
    EXPECT_EQ(out[2].duration, 0);
    EXPECT_TRUE(out[2].pitch.empty());
    // Code 53 makes no node, so the mora's consonant comes next: 3 ms is raised to 8, and 8 + 40 =
    // 48 ms gives 6 values of 250.
    EXPECT_EQ(out[3].code, 31);
    EXPECT_EQ(out[3].duration, 8);
    EXPECT_EQ(out[3].pitch, same16(6, 250));
    EXPECT_EQ(out[4].code, 6);
    EXPECT_EQ(out[4].duration, 40);
    // The cursor passes all five segments, although code 53 made no node.
    EXPECT_EQ(cursor, 5u);
}
