/*
 * Unit tests for the segment and model operations. setDuration and resizeWithPitch resize a
 * segment; JoinCurve is the spline that joins a shifted segment's pitch to its neighbours;
 * shiftPitch moves a selection's pitch relative to the copy taken at select; setPitchAt edits the
 * point under a time; select, deselect and selectAll manage that copy. Segments come from the
 * shared fixtures, mostly flat, with point counts fixed by their durations. In every case shown,
 * pitch edits stay between 110 and 784 Hz.
 */
#include "pitcheditor/PitchModel.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mirelva::pitcheditor;
using mirelva::pitcheditor::testing::flatSegment;
using mirelva::pitcheditor::testing::segment;

namespace {

constexpr int32_t kA = 0;
constexpr int32_t kU = 2;
constexpr int32_t kK = 35;
constexpr int32_t kPause = 47;

std::vector<double> ramp(size_t count, double first, double step) {
    std::vector<double> values(count);
    for (size_t i = 0; i < count; ++i) {
        values[i] = first + step * double(i);
    }
    return values;
}

}  // namespace

TEST(SetDuration, SplitsConsonantVowelMorasAndRaisesToMinimum) {
    struct Case {
        int32_t code, head, tail, total;
        int32_t wantHead, wantTail;
    };
    const Case cases[] = {
        {kK, 40, 80, 30, 15, 15},   // below head + 8: halves
        {kK, 40, 80, 10, 8, 8},     // halves raised to 8
        {kK, 40, 80, 100, 40, 60},  // the vowel takes the change
        {kK, 40, 80, 48, 40, 8},    // exactly head + 8
        {kK, 40, 80, 47, 23, 24},   // odd total: the vowel gets the larger half
        {kA, 50, 0, 5, 8, 0},      {kA, 50, 0, 70, 70, 0}, {kPause, 300, 0, 0, 8, 0},
    };
    for (const Case& c : cases) {
        // The consonant gets a vowel code as its param; a lone vowel or pause gets 0.
        PitchSegment s = flatSegment(c.code, c.code == kK ? kU : 0, 0, c.head, c.tail, 200);
        // The returned total can exceed the request after raising: asking for 10 gives 8 + 8 = 16.
        const int32_t total = setDuration(s, c.total);
        EXPECT_EQ(s.headMs, c.wantHead) << c.code << " " << c.total;
        EXPECT_EQ(s.tailMs, c.wantTail) << c.code << " " << c.total;
        EXPECT_EQ(total, c.wantHead + c.wantTail);
        // setDuration changes only the durations, so the point count stays that of the old total.
        EXPECT_EQ(s.pitchCount(), pitchPointCount(c.head + c.tail)) << "points stay";
    }
}

TEST(ResizeWithPitch, KeepsEndsAndInterpolatesInnerPoints) {
    const std::vector<double> old = ramp(10, 100, 10);  // 100 ... 190
    struct Case {
        int32_t total;
        std::vector<double> want;
    };
    const Case cases[] = {
        {40, {100, 120, 140, 160, 190}},  // 10 → 5: f = 2i, last point kept
        {32, {100, 125, 150, 190}},       // 10 → 4: f = 2.5 i, halfway between old points
        {80, old},                        // same count: untouched
        {79, old},                        // ⌊86 ÷ 8⌋ is still 10
        {8, {190}},                       // one point: the last one
    };
    // Each case starts from ten points over 80 ms; with one point per 8 ms rounded up, 40 ms keeps
    // 5 points and 32 ms keeps 4.
    for (const Case& c : cases) {
        PitchSegment s = segment(kA, 0, 0, 80, 0, old);
        resizeWithPitch(s, c.total);
        // The duration follows the request but never goes below 8 ms.
        EXPECT_EQ(s.headMs, std::max(c.total, 8));
        ASSERT_EQ(s.pitchHz.size(), c.want.size()) << c.total;
        for (size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_DOUBLE_EQ(s.pitchHz[i], c.want[i]) << c.total << " point " << i;
        }
    }
}

TEST(ResizeWithPitch, GivesAPointlessSegment440Hz) {
    PitchSegment s = segment(kA, 0, 0, 0, 0, {});
    // 20 ms gives 3 points, and with no old points to interpolate from, each one gets 440.
    resizeWithPitch(s, 20);
    EXPECT_EQ(s.pitchHz, std::vector<double>(3, 440.0));
}

TEST(JoinCurve, RunsFromEndToEndThroughTheMiddleNote) {
    // Symmetric knots: the spline passes the midpoint note, the geometric mean in Hz.
    const JoinCurve curve(0, 200, 40, 40, 80, 400);
    EXPECT_NEAR(curve(0), 200, 1e-9);
    EXPECT_NEAR(curve(80), 400, 1e-9);
    EXPECT_NEAR(curve(40), std::sqrt(200.0 * 400.0), 1e-9);
    // A quarter tone is 0.25 semitone, so 200 × 2^(0.25/12) ≈ 202.9 Hz.
    EXPECT_NEAR(curve(20), 200 * std::exp2(0.25 / 12), 1e-9);  // knot K1: a quarter tone up
    EXPECT_NEAR(curve(60), 400 * std::exp2(-0.25 / 12), 1e-9);
    // Outside the span the pieces are held to the end notes.
    EXPECT_NEAR(curve(-30), 200, 1e-9);
    EXPECT_NEAR(curve(200), 400, 1e-9);
    double previous = 0;
    // Checks at each whole millisecond that the rising curve never falls, allowing 1e-9 for
    // rounding.
    for (int x = 0; x <= 80; ++x) {
        EXPECT_GE(curve(x), previous - 1e-9) << x;
        previous = curve(x);
    }
    // Falling: the mirror image.
    const JoinCurve falling(0, 400, 40, 40, 80, 200);
    EXPECT_NEAR(falling(40), std::sqrt(200.0 * 400.0), 1e-9);
    EXPECT_NEAR(falling(20), 400 * std::exp2(-0.25 / 12), 1e-9);
}

TEST(JoinCurve, StaysDefinedOnCollapsedKnots) {
    struct Case {
        double x0, xE, xS, x4;
    };
    // Cases with all knots equal, knots in falling order, and knots merged at one end.
    const Case cases[] = {{0, 0, 0, 0}, {50, 40, 40, 30}, {0, 40, 80, 80}, {10, 10, 10, 90}};
    for (const Case& c : cases) {
        const JoinCurve curve(c.x0, 150, c.xE, c.xS, c.x4, 300);
        // At each of these x the value must stay between the two end notes.
        for (double x : {-10.0, c.x0, c.xE, c.x4, 100.0}) {
            const double hz = curve(x);
            EXPECT_TRUE(hz >= 150 - 1e-9 && hz <= 300 + 1e-9) << c.x0 << " " << x << " " << hz;
        }
    }
    // A 0 Hz start reads as 110 Hz, the same floor that pitch edits are clamped to.
    EXPECT_NEAR(JoinCurve(0, 0, 40, 40, 80, 300)(0), 110, 1e-9);  // 0 Hz taken as the minimum
}

namespace {

// Three 80 ms vowels at 200 Hz, the middle one selected.
PitchModel threeMorae(int32_t middleCode = kA, int32_t nextCode = kA) {
    // Each 80 ms segment holds 10 points; select(1) copies the middle segment's pitch, which
    // shiftPitch measures from.
    PitchModel model;
    model.segments = {flatSegment(kA, 0, 0, 80, 0, 200), flatSegment(middleCode, 0, 80, 80, 0, 200),
                      flatSegment(nextCode, 0, 160, 80, 0, 200)};
    model.select(1);
    return model;
}

}  // namespace

TEST(ShiftPitch, JoinsBothNeighboursWithCurves) {
    PitchModel model = threeMorae();
    // Segments 0 and 2 are passed as the neighbours to join; later tests pass nullopt and the
    // neighbours stay.
    model.shiftPitch(1, 50, 0, 2);
    const auto& before = model.segments[0].pitchHz;
    const auto& middle = model.segments[1].pitchHz;
    const auto& after = model.segments[2].pitchHz;

    // The previous mora keeps its points before its 70 % index (7 of 10); the next keeps its
    // points from its 30 % index (3) on; the middle is shifted between its 30 % and 70 %.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(before[i], 200) << i;
    }
    for (int i = 3; i < 10; ++i) {
        EXPECT_EQ(after[i], 200) << i;
    }
    for (int i = 3; i < 7; ++i) {
        EXPECT_EQ(middle[i], 250) << i;
    }
    // The head curve starts at the previous mora's 70 % point with its own pitch and rises
    // to the shifted 30 % point; the tail curve falls back to the next mora's 30 % point.
    EXPECT_NEAR(before[7], 200, 1e-9);
    const std::vector<double> rising = {before[7], before[8], before[9], middle[0],
                                        middle[1], middle[2], middle[3]};
    for (size_t i = 1; i < rising.size(); ++i) {
        EXPECT_GE(rising[i], rising[i - 1] - 1e-9) << i;
    }
    // The points in between lie strictly inside the range, so the join is a ramp and not a step.
    EXPECT_GT(before[9], 200);
    EXPECT_LT(middle[2], 250);
    const std::vector<double> falling = {middle[6], middle[7], middle[8], middle[9],
                                         after[0],  after[1],  after[2],  after[3]};
    for (size_t i = 1; i < falling.size(); ++i) {
        EXPECT_LE(falling[i], falling[i - 1] + 1e-9) << i;
    }
    EXPECT_LT(middle[9], 250);
    EXPECT_GT(after[0], 200);
}

TEST(ShiftPitch, ZeroDeltaChangesNothing) {
    PitchModel model = threeMorae();
    // Point 4 now differs from the 200 Hz copy taken at select.
    model.segments[1].pitchHz[4] = 230;  // current pitch differs from the select copy
    const PitchModel original = model;
    // A zero shift leaves every point as it is, 230 included, rather than rebuilding from the
    // copy.
    model.shiftPitch(1, 0.0, 0, 2);
    EXPECT_TRUE(model.sameContent(original));
    EXPECT_EQ(model.segments[1].pitchAtSelect, original.segments[1].pitchAtSelect);
}

TEST(ShiftPitch, AppliesRelativeToTheSelectCopy) {
    PitchModel model = threeMorae();
    model.shiftPitch(1, 30, std::nullopt, std::nullopt);
    // Shifts are measured from the select copy, so the last call wins: 200 + 10 = 210, not 240.
    model.shiftPitch(1, 10, std::nullopt, std::nullopt);  // a later drag position, not added
    EXPECT_EQ(model.segments[1].pitchHz, std::vector<double>(10, 210));
    EXPECT_EQ(model.segments[0].pitchHz, std::vector<double>(10, 200));
    EXPECT_EQ(model.segments[2].pitchHz, std::vector<double>(10, 200));
}

TEST(ShiftPitch, JoinsOnlyMorae) {
    // A pause neighbour (47) and a shifted pause join nothing.
    PitchModel model = threeMorae(kA, kPause);
    // With a pause as the next neighbour there is no tail curve, so the middle's points from 3
    // onward all read 240; points 0 to 2 still belong to the head curve.
    model.shiftPitch(1, 40, 0, 2);
    EXPECT_EQ(model.segments[2].pitchHz, std::vector<double>(10, 200));
    for (int i = 3; i < 10; ++i) {
        EXPECT_EQ(model.segments[1].pitchHz[i], 240) << i;
    }
    PitchModel pause = threeMorae(kPause);
    // A shifted pause joins nothing: all ten points move by 40 and both neighbours stay.
    pause.shiftPitch(1, 40, 0, 2);
    EXPECT_EQ(pause.segments[1].pitchHz, std::vector<double>(10, 240));
    EXPECT_EQ(pause.segments[0].pitchHz, std::vector<double>(10, 200));
    EXPECT_EQ(pause.segments[2].pitchHz, std::vector<double>(10, 200));
}

TEST(ShiftPitch, ClampsToTheEditableRange) {
    PitchModel model = threeMorae();
    model.shiftPitch(1, 1000, std::nullopt, std::nullopt);
    // 200 + 1000 is clamped to the 784 ceiling.
    EXPECT_EQ(model.segments[1].pitchHz, std::vector<double>(10, 784));
    // Measured from the 200 Hz copy, not from 784: 200 − 1000 falls to the 110 floor, and the
    // curves are clamped as well.
    model.shiftPitch(1, -1000, 0, 2);
    for (const PitchSegment& s : model.segments) {
        for (double hz : s.pitchHz) {
            EXPECT_TRUE(hz >= 110 && hz <= 784) << hz;
        }
    }
    EXPECT_EQ(model.segments[1].pitchHz[5], 110);
}

TEST(SetPitchAt, SetsThePointUnderTheTime) {
    struct Case {
        double time, hz;
        int segmentIndex;  // -1: nothing changes
        int point;
        double want;
    };
    // Segment 0 has 2 points, the code 41 segment 3, and segment 2 5. The cases fit index ⌈(time −
    // start) ÷ 8⌉: time 41 is 31 ms into segment 2, giving ⌈3.875⌉ = 4, while 49.5 gives 5, past
    // the last point.
    const Case cases[] = {
        {0, 300, 0, 0, 300},  {1, 300, 0, 1, 300},  {9, 300, -1, 0, 0},  // point 2 of 2 missing
        {10, 300, 2, 0, 300},                                            // code 41 is skipped
        {20, 300, 2, 2, 300}, {41, 300, 2, 4, 300}, {49.5, 300, -1, 0, 0},
        {50, 300, -1, 0, 0},  {20, 900, 2, 2, 784}, {20, 50, 2, 2, 110},
    };
    for (const Case& c : cases) {
        PitchModel model;
        // The code 41 segment overlaps segment 2, so the cases show which segment a time lands in.
        model.segments = {flatSegment(kA, 0, 0, 10, 0, 200), flatSegment(41, 0, 10, 20, 0, 200),
                          flatSegment(kA, 0, 10, 40, 0, 200)};
        const PitchModel original = model;
        model.setPitchAt(c.time, c.hz);
        PitchModel expected = original;
        if (c.segmentIndex >= 0) {
            expected.segments[c.segmentIndex].pitchHz[c.point] = c.want;
        }
        EXPECT_TRUE(model.sameContent(expected)) << c.time << " " << c.hz;
    }
}

TEST(Selection, TakesCopiesAndClearsThem) {
    PitchModel model;
    model.segments = {flatSegment(kA, 0, 0, 16, 0, 200), flatSegment(kA, 0, 16, 16, 0, 210),
                      flatSegment(kA, 0, 32, 16, 0, 220), flatSegment(kA, 0, 48, 16, 0, 230)};
    // select keeps the order given (selFirst 2, selLast 0), while selectionRange reports it lowest
    // first.
    model.select(2, 0);  // either direction
    EXPECT_EQ(model.selFirst, 2u);
    EXPECT_EQ(model.selLast, 0u);
    EXPECT_EQ(model.selectionRange(), std::make_pair(size_t(0), size_t(2)));
    for (size_t i = 0; i < 4; ++i) {
        const PitchSegment& s = model.segments[i];
        EXPECT_EQ(s.selected, i <= 2) << i;
        // Only selected segments carry copies of their pitch and start; the others hold an empty
        // vector and 0.
        EXPECT_EQ(s.pitchAtSelect, i <= 2 ? s.pitchHz : std::vector<double>()) << i;
        EXPECT_EQ(s.startAtSelect, i <= 2 ? s.startMs : 0) << i;
    }
    // A new select clears the old selection and drops its copies.
    model.select(3);
    EXPECT_FALSE(model.segments[0].selected);
    EXPECT_TRUE(model.segments[0].pitchAtSelect.empty());
    EXPECT_TRUE(model.segments[3].selected);
    model.deselect();
    EXPECT_FALSE(model.hasSelection());
    EXPECT_FALSE(model.segments[3].selected);
    // selectAll selects every segment and copies each one's pitch.
    model.selectAll();
    EXPECT_EQ(model.selFirst, 0u);
    EXPECT_EQ(model.selLast, 3u);
    for (const PitchSegment& s : model.segments) {
        EXPECT_TRUE(s.selected);
        EXPECT_EQ(s.pitchAtSelect, s.pitchHz);
    }
}
