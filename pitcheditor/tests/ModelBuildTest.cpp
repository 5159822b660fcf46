#include "pitcheditor/PitchEditorState.h"

#include "Fixtures.h"

#include "wave/WaveFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace mirelva::pitcheditor;
using namespace mirelva::pitcheditor::testing;

namespace {

struct ExpectedSegment {
    int32_t code, param;
    double start;
    int32_t head, tail;
    std::vector<double> pitch;
};

void expectModel(const PitchModel& model, const std::vector<ExpectedSegment>& expected) {
    ASSERT_EQ(model.segments.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const PitchSegment& s = model.segments[i];
        const ExpectedSegment& e = expected[i];
        EXPECT_EQ(s.code, e.code) << "segment " << i;
        EXPECT_EQ(s.param, e.param) << "segment " << i;
        EXPECT_DOUBLE_EQ(s.startMs, e.start) << "segment " << i;
        EXPECT_EQ(s.headMs, e.head) << "segment " << i;
        EXPECT_EQ(s.tailMs, e.tail) << "segment " << i;
        ASSERT_EQ(s.pitchHz.size(), e.pitch.size()) << "segment " << i;
        for (size_t j = 0; j < e.pitch.size(); ++j) {
            EXPECT_NEAR(s.pitchHz[j], e.pitch[j], 1e-9) << "segment " << i << " point " << j;
        }
        EXPECT_FALSE(s.selected);
    }
}

std::vector<uint16_t> ramp16(size_t count, int first, int step) {
    std::vector<uint16_t> values(count);
    for (size_t i = 0; i < count; ++i) {
        values[i] = uint16_t(first + step * int(i));
    }
    return values;
}

std::vector<double> hz(std::initializer_list<double> values) {
    return values;
}

std::vector<double> same(size_t count, double value) {
    return std::vector<double>(count, value);
}

}  // namespace

// Every code's path through the walk: which nodes make segments, how far each moves the
// time line that indexes the pitch blocks, and where each segment's points come from.
TEST(BuildModel, WalksEveryKindOfNode) {
    const auto list = makeList({
        {0, 20, ramp16(40, 100, 1)},  // A: the first block, 100 + i at frame i
        {45, 5},                      // ST0: t 24 → 29 exactly
        {35, 30},                     // k ...
        {2, 50},                      // ... u: one mora from t 29 (frame 3)
        {47, 0},                      // PH0 without duration: no segment
        {41, 100},                    // AT0, TK, PAD: skipped, no time
        {53, 100},
        {64, 100},
        {58, 7},                        // speed control: zero length
        {37, 16, ramp16(30, 300, 10)},  // N with its own block from t 109
        {49, 40},                       // BP0 at t 125: block frame 2
        {40, 10},                       // Q at t 165: frame 7
        {54, 100, {1, 2}, 1029},        // fixed sound 5; its stray array is not a block
        {46, 3},                        // ST1: t 285 → 288
        {63, 8},                        // QQ at t 288: frame 22, no time
        {39, 24},                       // "-" also at t 288
        {56, 2},                        // a control record
        {48, 0},
    });
    const PitchModel model = buildPitchModel(list.get(), FixedSettingsFactors());
    expectModel(model,
                {
                    {0, 0, 0, 20, 0, hz({100, 101, 102})},
                    {35, 2, 20, 30, 50, hz({103, 104, 105, 106, 107, 108, 109, 110, 111, 112})},
                    {58, 7, 100, 0, 0, {}},
                    {37, 0, 100, 16, 0, hz({300, 310})},
                    {49, 0, 116, 40, 0, hz({320, 330, 340, 350, 360})},
                    {40, 0, 156, 10, 0, hz({370, 380})},
                    {54, 1029, 166, 100, 0, same(13, 440)},
                    {63, 0, 266, 8, 0, hz({520})},
                    {39, 0, 274, 24, 0, hz({520, 530, 540})},
                    {56, 2, 298, 0, 0, {}},
                });
    for (const PitchSegment& s : model.segments) {
        EXPECT_EQ(s.baseHeadMs, s.headMs);
        EXPECT_EQ(s.baseTailMs, s.tailMs);
    }
}

TEST(BuildModel, HoldsTheLastValueOfAShortBlockAndUses440WithoutOne) {
    const auto list = makeList({{0, 16}, {1, 16, {250, 260}}, {2, 40}});
    expectModel(buildPitchModel(list.get(), FixedSettingsFactors()),
                {{0, 0, 0, 16, 0, same(2, 440)},
                 {1, 0, 16, 16, 0, hz({250, 260})},
                 {2, 0, 32, 40, 0, same(5, 260)}});
}

TEST(BuildModel, VowelWithItsOwnBlockSuppliesTheVowelPart) {
    const auto list =
        makeList({{35, 20, std::vector<uint16_t>(10, 200)}, {0, 40, ramp16(8, 300, 10)}, {1, 16}});
    // The vowel starts at 20 ms: points at 24 ms and later read its block.
    expectModel(buildPitchModel(list.get(), FixedSettingsFactors()),
                {{35, 0, 0, 20, 40, hz({200, 200, 200, 300, 310, 320, 330, 340})},
                 {1, 0, 60, 16, 0, hz({350, 360})}});
}

TEST(BuildModel, ConsonantWithoutVowelKeepsOnlyItsTime) {
    const auto list = makeList({{0, 16, ramp16(20, 100, 1)}, {35, 16}, {37, 16}, {35, 10}});
    expectModel(buildPitchModel(list.get(), FixedSettingsFactors()),
                {{0, 0, 0, 16, 0, hz({100, 101})}, {37, 0, 16, 16, 0, hz({104, 105})}});
}

TEST(BuildModel, ControlRecordsScaleOnlyTheSegmentsAfterThem) {
    // Settings: durations ÷ 2. The speed control (9 at rate 8: S = 1.5) and the pitch
    // control (level 5: × √2) take over for the segments after them only.
    const FixedSettingsFactors settings(2.0, 1.0, 8.0);
    ASSERT_DOUBLE_EQ(settings.speedFactorAt(9), 1.5);
    const auto list =
        makeList({{0, 96, std::vector<uint16_t>(60, 200)}, {58, 9}, {1, 96}, {57, 5}, {2, 96}});
    const PitchModel model = buildPitchModel(list.get(), settings);
    expectModel(model, {
                           {0, 0, 0, 48, 0, same(6, 200)},
                           {58, 9, 48, 0, 0, {}},
                           {1, 0, 48, 64, 0, same(8, 200)},
                           {57, 5, 112, 0, 0, {}},
                           {2, 0, 112, 64, 0, same(8, 200 * std::sqrt(2.0))},
                       });
    for (const PitchSegment& s : model.segments) {
        EXPECT_EQ(s.baseHeadMs, s.code < 55 ? 96 : 0) << "base durations are the list's";
    }
}

TEST(BuildModel, ScalesByTheSettingsFactors) {
    const auto list =
        makeList({{35, 40, std::vector<uint16_t>(30, 200)}, {0, 80}, {54, 100, {}, 3}});
    const PitchModel model = buildPitchModel(list.get(), FixedSettingsFactors(2.0, 1.5));
    // The consonant keeps its length and the vowel takes the change; a sound is never resized
    // (its pitch is scaled like any other but never used).
    expectModel(model,
                {{35, 0, 0, 40, 20, same(8, 300)}, {54, 3, 60, 100, 0, same(13, 440 * 1.5)}});
}

namespace {

std::string writeWave(const std::string& name, uint32_t sampleRate, size_t frames) {
    const std::string path = ::testing::TempDir() + name;
    mirelva::wave::WaveWriter writer;
    EXPECT_TRUE(writer.create(path, 1, sampleRate));
    const std::vector<int16_t> samples(frames, 0);
    EXPECT_TRUE(writer.appendFrames(samples.data(), frames));
    EXPECT_TRUE(writer.close());
    return path;
}

}  // namespace

TEST(SetData, BuildsKeepsOrEmpties) {
    const std::string wave = writeWave("pitcheditor_setdata_a.wav", 22050, 300);
    const std::string other = writeWave("pitcheditor_setdata_b.wav", 16000, 50);
    const auto list = makeList({{0, 40, std::vector<uint16_t>(5, 200)}, {1, 40}});
    const FixedSettingsFactors settings(1.0, 1.25);

    PitchEditorState state;
    state.setViewScale(512);
    state.setPlayhead(99);
    state.pushUndo();
    state.setData(wave, list.get(), 0xDEADBEEF, settings);
    EXPECT_EQ(state.model().segments.size(), 2u);
    EXPECT_FALSE(state.canUndo());
    EXPECT_EQ(state.wavePath(), wave);
    EXPECT_EQ(state.checksum(), 0xDEADBEEFu);
    EXPECT_EQ(state.sampleRate(), 22050u);
    EXPECT_EQ(state.frameCount(), 300u);
    EXPECT_EQ(state.viewScale(), 4096.0);
    EXPECT_EQ(state.playhead(), 0);
    EXPECT_EQ(state.loadSpeedFactor(), 1.0);
    EXPECT_EQ(state.loadPitchFactor(), 1.25);

    // A new wave under the same model (row switch, resynthesis from the model).
    state.model().setPitchAt(0, 300);
    const PitchModel kept = state.model();
    state.pushUndo();
    state.setData(other, nullptr, 0, settings);
    EXPECT_TRUE(state.model().sameContent(kept));
    EXPECT_TRUE(state.canUndo());
    EXPECT_EQ(state.wavePath(), other);
    EXPECT_EQ(state.sampleRate(), 16000u);
    EXPECT_EQ(state.frameCount(), 50u);
    EXPECT_EQ(state.checksum(), 0xDEADBEEFu);

    // A wave that cannot be read leaves the header values.
    state.setData(std::string("/nonexistent/pitcheditor.wav"), nullptr, 0, settings);
    EXPECT_EQ(state.wavePath(), "/nonexistent/pitcheditor.wav");
    EXPECT_EQ(state.sampleRate(), 16000u);
    EXPECT_EQ(state.frameCount(), 50u);

    state.setData(std::nullopt, nullptr, 0, settings);
    EXPECT_TRUE(state.model().empty());
    EXPECT_FALSE(state.canUndo());
    EXPECT_EQ(state.wavePath(), "");
    EXPECT_EQ(state.sampleRate(), 44100u);
    EXPECT_EQ(state.frameCount(), 0u);
    EXPECT_EQ(state.loadPitchFactor(), 1.0);
    std::remove(wave.c_str());
    std::remove(other.c_str());
}
