#include "audio/LevelMeter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <ostream>
#include <thread>

namespace mirelva::audio {
namespace {

TEST(AveDetectorTest, CoefficientFollowsRateAndTime) {
    AveDetector detector;
    EXPECT_EQ(detector.getRate(), 44100);
    EXPECT_EQ(detector.getTime(), 1.0);
    EXPECT_NEAR(detector.coefficient(), 0.9843763, 5e-7);

    detector.setRate(22050);
    detector.setTime(10);
    EXPECT_EQ(detector.getRate(), 22050);
    EXPECT_EQ(detector.getTime(), 10);
    EXPECT_NEAR(detector.coefficient(), 0.9968557, 5e-7);
}

struct SteadyCase {
    float a, b;
    int levelA, levelB;
};

std::ostream& operator<<(std::ostream& out, const SteadyCase& c) {
    return out << "feed(" << c.a << ", " << c.b << ")";
}

class LevelMeterSteadyTest : public ::testing::TestWithParam<SteadyCase> {};

// Half a second of constant input settles the envelope at |input|; the level is then
// (6 × log2|x| + 4 + 38) × 255 ÷ 44 truncated, held to -38 … 6 dB.
TEST_P(LevelMeterSteadyTest, SettlesAtTheLevelOfTheInput) {
    const SteadyCase& c = GetParam();
    LevelMeter meter;
    meter.reset();
    for (int i = 0; i < LevelMeter::kRingLength; ++i) {
        meter.feed(c.a, c.b);
    }
    const MeterLevels levels = meter.level(std::int64_t(meter.fedCount()) - 1);
    EXPECT_EQ(levels.levelA, c.levelA);
    EXPECT_EQ(levels.levelB, c.levelB);
}

INSTANTIATE_TEST_SUITE_P(Inputs, LevelMeterSteadyTest,
                         ::testing::Values(SteadyCase{0.0f, 0.0f, 0, 0},       // silence: -38 dB
                                           SteadyCase{1.0f, 0.0f, 243, 0},     // 4 dB
                                           SteadyCase{-1.0f, 1.0f, 243, 243},  // sign ignored
                                           SteadyCase{0.5f, -0.25f, 208, 173},
                                           SteadyCase{0.015625f, 0.0f, 34, 0},  // -32 dB
                                           SteadyCase{2.0f, 0.0f, 255, 0}));    // held at 6 dB

TEST(LevelMeterTest, CountsWrapAroundTheRing) {
    LevelMeter meter;
    meter.reset();
    // A rising envelope: the entry of count 0 is far below full scale, the last one is at it.
    for (int i = 0; i < LevelMeter::kRingLength; ++i) {
        meter.feed(1.0f, 0.0f);
    }
    const int first = meter.level(0).levelA;
    const int last = meter.level(LevelMeter::kRingLength - 1).levelA;
    ASSERT_EQ(first, 0);
    ASSERT_EQ(last, 243);

    struct {
        std::int64_t count;
        int level;
    } const cases[] = {
        {LevelMeter::kRingLength, first},
        {3 * LevelMeter::kRingLength, first},
        {2 * LevelMeter::kRingLength - 1, last},
        {-1, first},
        {INT64_MIN, first},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(meter.level(c.count).levelA, c.level) << "count " << c.count;
    }

    // The next sample overwrites the entry of count 0.
    meter.feed(1.0f, 0.0f);
    EXPECT_EQ(meter.level(0).levelA, 243);
    EXPECT_EQ(meter.level(LevelMeter::kRingLength).levelA, 243);
}

TEST(LevelMeterTest, FeedsOnlyAfterReset) {
    LevelMeter meter;
    meter.feed(1.0f, 1.0f);
    EXPECT_EQ(meter.fedCount(), 0u);
    EXPECT_EQ(meter.level(0).levelA, 0);
    EXPECT_EQ(meter.level(0).levelB, 0);

    meter.reset();
    // Entries never written hold 0, read as -35 dB: ⌊3 × 255 ÷ 44⌋ = 17.
    EXPECT_EQ(meter.level(0).levelA, 17);
    for (int i = 0; i < 5000; ++i) {
        meter.feed(1.0f, 1.0f);
    }
    EXPECT_EQ(meter.fedCount(), 5000u);
    EXPECT_EQ(meter.level(4999).levelB, 243);

    // A second reset clears the rings and the count and starts from a quiet envelope again.
    meter.reset();
    EXPECT_EQ(meter.fedCount(), 0u);
    EXPECT_EQ(meter.level(4999).levelB, 17);
    meter.feed(0.0f, 0.0f);
    EXPECT_EQ(meter.level(0).levelA, 0);
}

// The dialog's timer reads while the device feeds; under ThreadSanitizer this must be clean.
TEST(LevelMeterTest, ReadsWhileAnotherThreadFeeds) {
    LevelMeter meter;
    meter.reset();
    std::atomic<bool> done{false};
    std::thread device([&] {
        for (int i = 0; i < 4 * LevelMeter::kRingLength; ++i) {
            meter.feed(i % 2 ? 1.0f : -1.0f, 0.0f);
        }
        done = true;
    });
    bool inRange = true;
    while (!done) {
        const int level = meter.level(std::int64_t(meter.fedCount()) - 1).levelA;
        inRange = inRange && level >= 0 && level <= 243;
    }
    device.join();
    EXPECT_TRUE(inRange);
    EXPECT_EQ(meter.level(std::int64_t(meter.fedCount()) - 1).levelA, 243);
}

}  // namespace
}  // namespace mirelva::audio
