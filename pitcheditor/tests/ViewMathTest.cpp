/*
 * Tests the pure view arithmetic that the pitch editor widget uses. This covers the time zoom
 * limits and steps, the row-height steps, and conversions between pitch and y on the note, linear
 * and log axes with their spans and scroll limits. It also covers fitting and centring a sentence
 * vertically, the mean pitch, the ruler texts and tick step, segment labels and fills, and hit
 * testing of bars. Each test feeds fixed numbers and checks exact results, so a change to any
 * formula shows up as a concrete case.
 */
#include "pitcheditor/ViewMath.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace mirelva::pitcheditor;
using namespace mirelva::pitcheditor::testing;

namespace {

// One input frame count and the largest frames-per-pixel scale expected for it.
struct MaxScaleCase {
    uint64_t frameCount;
    int64_t expected;
};

TEST(TimeZoom, LargestPowerOfTwoNotAboveFrameCountOver200) {
    // Expected: the largest power of two not above frameCount ÷ 200, and never below 1. For
    // example, 132300 ÷ 200 = 661.5 gives 512, and one frame under 200 × 4096 drops to 2048.
    const MaxScaleCase cases[] = {
        {0, 1},
        {199, 1},
        {399, 1},
        {400, 2},
        {132300, 512},
        {200 * 4096, 4096},
        {200 * 4096 - 1, 2048},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(maxFramesPerPixel(c.frameCount), c.expected) << c.frameCount;
    }
}

TEST(TimeZoom, OutStopsAtTheMaximumAndInStopsAtOne) {
    // 441000 ÷ 200 = 2205, whose largest power of two below is 2048.
    const int64_t max = maxFramesPerPixel(44100 * 10);  // 2048
    ASSERT_EQ(max, 2048);
    ZoomState z = timeZoomState(1, max);
    EXPECT_FALSE(z.canZoomIn);
    EXPECT_TRUE(z.canZoomOut);
    int steps = 0;
    // Each zoom out doubles the scale: 1 → 2 → … → 2048 takes 11 steps. The step bound stops the
    // loop if the button state never clears.
    while (z.canZoomOut && steps < 100) {
        z = zoomTimeOut(z.framesPerPixel, max);
        ++steps;
    }
    EXPECT_EQ(z.framesPerPixel, 2048.0);
    EXPECT_EQ(steps, 11);
    EXPECT_TRUE(z.canZoomIn);
    // A further zoom out changes nothing.
    EXPECT_EQ(zoomTimeOut(z.framesPerPixel, max).framesPerPixel, 2048.0);
    // Zooming in halves back down to 1 and stops there.
    while (z.canZoomIn && steps < 100) {
        z = zoomTimeIn(z.framesPerPixel, max);
        ++steps;
    }
    EXPECT_EQ(z.framesPerPixel, 1.0);
    EXPECT_TRUE(z.canZoomOut);
    EXPECT_EQ(zoomTimeIn(1.0, max).framesPerPixel, 1.0);
    // The reset scale above the maximum can only zoom in.
    const ZoomState reset = timeZoomState(4096.0, max);
    EXPECT_FALSE(reset.canZoomOut);
    EXPECT_TRUE(reset.canZoomIn);
}

TEST(PitchZoom, StepsOfTwoBetweenFourAndTwenty) {
    // 18 + 2 reaches the largest height 20, so no further zoom in is offered.
    EXPECT_EQ(zoomPitchIn(18).rowHeight, 20);
    EXPECT_FALSE(zoomPitchIn(18).canZoomIn);
    EXPECT_EQ(zoomPitchIn(20).rowHeight, 20);
    EXPECT_TRUE(zoomPitchIn(10).canZoomIn);
    EXPECT_EQ(zoomPitchOut(6).rowHeight, 4);
    EXPECT_FALSE(zoomPitchOut(6).canZoomOut);
    EXPECT_TRUE(zoomPitchOut(6).canZoomIn);
    // An odd height from fitting does not zoom out below the smallest step.
    EXPECT_EQ(zoomPitchOut(5).rowHeight, 3);
    EXPECT_FALSE(zoomPitchOut(5).canZoomOut);
    EXPECT_EQ(zoomPitchOut(2).rowHeight, 1);
}

struct AxisCase {
    AxisMode mode;
    int rowHeight;
    double hz;
    double y;
};

TEST(PitchAxis, PositionsAndInverse) {
    // The note axis is 25 Hz's worth of… no: it puts 880 Hz, note 81, half a row below the top,
    // with one row per semitone. The linear axis gives y = (880 − hz) × s ÷ 4. The log axis gives
    // y = log10(880 ÷ hz) × 25 × s.
    const AxisCase cases[] = {
        // 440 Hz (note 69) lies 12.5 rows below the top of the note axis.
        {AxisMode::Note, 20, 440, 250},
        {AxisMode::Note, 4, 440, 50},
        {AxisMode::Note, 10, 880, 10 * 0.5},
        {AxisMode::Note, 20, 220, 20 * 24.5},
        // 440 Hz lies 110 s below the top of the linear axis.
        {AxisMode::Linear, 20, 440, 2200},
        {AxisMode::Linear, 8, 440, 880},
        {AxisMode::Linear, 20, 880, 0},
        {AxisMode::Log, 20, 880, 0},
        {AxisMode::Log, 20, 440, std::log10(2.0) * 500},
        {AxisMode::Log, 4, 110, std::log10(8.0) * 100},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(axisYOfHz(c.mode, c.hz, c.rowHeight), c.y, 1e-9)
            << int(c.mode) << " " << c.rowHeight << " " << c.hz;
        const double back = hzOfAxisY(c.mode, c.y, c.rowHeight);
        // Values outside 110–784 Hz, such as 880, come back from the inverse clamped into that
        // range.
        EXPECT_NEAR(back, std::clamp(c.hz, 110.0, 784.0), 1e-6) << int(c.mode) << " " << c.hz;
    }
    // The inverse clamps to the editable range.
    EXPECT_EQ(hzOfAxisY(AxisMode::Note, -100, 20), 784.0);
    EXPECT_EQ(hzOfAxisY(AxisMode::Linear, 1e6, 20), 110.0);
}

TEST(PitchAxis, SpansAndScrollRange) {
    // The note axis has 54 rows, so 54 × 20 = 1080. The linear span is (880 − 40) × s ÷ 4 = 210 ×
    // s.
    EXPECT_EQ(axisSpan(AxisMode::Note, 20), 1080);
    EXPECT_EQ(axisSpan(AxisMode::Linear, 20), 4200);
    EXPECT_EQ(axisSpan(AxisMode::Linear, 5), 1050);
    // log10(880 ÷ 40) × 500 = 671.2…, truncated.
    EXPECT_EQ(axisSpan(AxisMode::Log, 20), 671);
    // The scroll maximum is the span minus the height plus one, and never below 0: 4 × 54 = 216
    // rows of pixels fit in 400.
    EXPECT_EQ(verticalScrollMax(AxisMode::Note, 20, 301), 1080 - 300);
    EXPECT_EQ(verticalScrollMax(AxisMode::Note, 4, 400), 0);
}

TEST(PitchAxis, FitPicksTheLargestRowHeightThatShowsEveryPoint) {
    PitchModel model;
    // The arguments are code, param, start ms, head ms, tail ms and a flat pitch; the first two
    // bars span 200 to 400 Hz.
    model.segments = {flatSegment(0, 0, 0, 80, 0, 200), flatSegment(1, 0, 80, 80, 0, 400),
                      flatSegment(41, 0, 160, 80, 0, 784)};  // an untimed control: ignored
    // An octave is 12 rows on the note axis.
    auto fit = fitRowHeight(model, AxisMode::Note, 301);
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->rowHeight, 20);
    EXPECT_FALSE(fit->canZoomIn);
    fit = fitRowHeight(model, AxisMode::Note, 101);
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->rowHeight, 8);
    EXPECT_TRUE(fit->canZoomIn && fit->canZoomOut);
    // Nothing fits in 30 pixels, and an empty model has nothing to fit; both give no result.
    EXPECT_FALSE(fitRowHeight(model, AxisMode::Note, 30));
    EXPECT_FALSE(fitRowHeight(PitchModel(), AxisMode::Note, 300));
    // Unvoiced points do not stretch the range.
    model.segments.push_back(flatSegment(6, 0, 240, 40, 0, 0));
    EXPECT_EQ(fitRowHeight(model, AxisMode::Note, 101)->rowHeight, 8);
    // Linear: 200 Hz × s ÷ 4 ≤ 100 gives s = 2, below the smallest; 1000 pixels give 20.
    EXPECT_FALSE(fitRowHeight(model, AxisMode::Linear, 100));
    // The answer is capped at the largest row height 20 even though 1000 pixels would allow more.
    EXPECT_EQ(fitRowHeight(model, AxisMode::Linear, 1000)->rowHeight, 20);
}

TEST(PitchAxis, CentringBringsTheFirstMeanToTheMiddle) {
    PitchModel model;
    // An untimed control and an unvoiced pause are passed over.
    model.segments = {flatSegment(45, 0, 0, 0, 0, 0), flatSegment(49, 0, 0, 80, 0, 0),
                      flatSegment(0, 0, 80, 80, 0, 440)};
    // The first voiced timed bar is 440 Hz at y 250 on a 20-pixel note axis. Putting it in the
    // middle of 201 pixels needs a scroll of 250 − 100.
    EXPECT_EQ(centringScroll(model, AxisMode::Note, 20, 201), 250 - 100);
}

TEST(PitchAxis, MeanCountsUnvoicedPointsAsTheLowestPitch) {
    // An empty list gives 440, and each 0 counts as 110: (110 + 110 + 290 + 290) ÷ 4 = 200.
    EXPECT_EQ(meanPitch({}), 440.0);
    EXPECT_EQ(meanPitch({200, 300}), 250.0);
    EXPECT_EQ(meanPitch({0, 0, 290, 290}), 200.0);
    EXPECT_EQ(meanPitch({0, 0}), 110.0);
}

TEST(Ruler, FramePositionText) {
    struct Case {
        int64_t frames;
        double rate;
        const char* text;
    };
    // Minutes and seconds appear only once the time reaches them, and then lower parts show even
    // at 0. Milliseconds always have two decimals: 551 ÷ 44.1 = 12.494 shows as 12.49.
    const Case cases[] = {
        {3109050, 44100, "1m10s500.00ms"},  // 70 500 ms
        {0, 44100, "0.00ms"},
        {88200, 44100, "2s0.00ms"},
        {22050, 22050, "1s0.00ms"},
        {551, 44100, "12.49ms"},
        {2646000, 44100, "1m0s0.00ms"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatFramePosition(c.frames, c.rate), c.text) << c.frames;
    }
}

TEST(Ruler, TickLabels) {
    struct Case {
        double ms;
        const char* text;
    };
    // Zero parts are left out of tick labels and whole milliseconds have no decimals, but
    // fractional ones get two.
    const Case cases[] = {
        {0, "0"},     {60000, "1m"},  {70000, "1m10s"}, {70500, "1m10s500ms"},
        {2000, "2s"}, {500, "500ms"}, {0.5, "0.50ms"},  {1000.2, "1s0.20ms"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatTickLabel(c.ms), c.text) << c.ms;
    }
}

TEST(Ruler, TickStepIsRoundAndWideEnough) {
    // 44.1 frames per pixel: one ms per pixel.
    EXPECT_EQ(tickStepMs(44.1, 80), 100.0);
    EXPECT_EQ(tickStepMs(441.0, 80), 1000.0);
    EXPECT_EQ(tickStepMs(1.0, 80), 2.0);
}

TEST(Labels, KanaAndTexts) {
    struct Case {
        int32_t code;
        int32_t param;
        const char* text;
    };
    const Case cases[] = {
        {35, 0, "か"},       {8, 4, "りょ"},  {19, 6, "ぶゅ"},
        {36, 4, "ぽ"},       {7, 0, "ら"},    {0, 0, "あ"},
        {5, 0, "い"},        {6, 0, "う"},    {37, 0, "ん"},
        {38, 0, "っ"},       {39, 0, "ー"},   {40, 0, ""},
        {47, 0, ""},         {48, 0, ""},     {49, 0, "ポーズ"},
        {52, 0, "ポーズ"},   {63, 0, "文末"}, {54, 1026, "定型音:2"},
        {54, 3, "非言語:3"}, {57, 3, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(segmentLabel(c.code, c.param), c.text) << c.code << "/" << c.param;
    }
    // With a lookup, the number after the colon is replaced by the name it returns for that
    // number.
    EXPECT_EQ(segmentLabel(54, 3, [](int n) { return n == 3 ? std::string("咳") : ""; }),
              "非言語:咳");
}

TEST(Colours, FillsOfTheDrawnCodes) {
    EXPECT_EQ(segmentFill(12, false), (Rgb{240, 60, 60}));
    EXPECT_EQ(segmentFill(12, true), (Rgb{255, 128, 0}));
    EXPECT_EQ(segmentFill(49, false), (Rgb{60, 240, 60}));
    EXPECT_EQ(segmentFill(54, true), (Rgb{128, 128, 255}));
    EXPECT_EQ(segmentFill(63, false), (Rgb{60, 60, 240}));
    // These codes return no fill, which the view uses to skip drawing them.
    for (int32_t code : {41, 44, 46, 53, 55, 58, 62, 64}) {
        EXPECT_FALSE(segmentFill(code, false)) << code;
    }
}

// One ms per pixel, the edit area from (50, 20), 20-pixel rows on the note axis.
ViewGeometry msView() {
    // The rest of the geometry keeps its defaults, which here means the note axis, 20-pixel rows
    // and no scroll.
    ViewGeometry v;
    v.areaLeft = 50;
    v.areaTop = 20;
    v.areaWidth = 600;
    v.areaHeight = 400;
    v.framesPerPixel = 44.1;
    return v;
}

TEST(HitTest, ZonesOfABar) {
    PitchModel model;
    // Bar 0 has zero length and code 58, so no case hits it. Bar 2 lies at x 250…350 and 220 Hz,
    // which is y 20 + 24.5 × 20 = 510.
    model.segments = {flatSegment(58, 5, 0, 0, 0, 440), flatSegment(11, 0, 100, 40, 60, 440),
                      flatSegment(0, 0, 200, 100, 0, 220)};
    const ViewGeometry v = msView();
    // Segment 1: x 150…250, its mean at y 20 + 250 = 270.
    struct Case {
        double x, y;
        HitKind kind;
        size_t index;
    };
    // The ends take two pixels inside each bar edge: 150 and 151 are the left end, and 152 is
    // already the body. Vertically the body covers 262…270, the pitch edge 261 and 271…280, and
    // 281 misses.
    const Case cases[] = {
        {200, 270, HitKind::Body, 1},      {200, 262, HitKind::Body, 1},
        {200, 261, HitKind::PitchEdge, 1}, {200, 280, HitKind::PitchEdge, 1},
        {200, 281, HitKind::None, 0},      {250, 270, HitKind::RightEnd, 1},
        {249, 260, HitKind::RightEnd, 1},  {150, 270, HitKind::LeftEnd, 1},
        {151, 270, HitKind::LeftEnd, 1},   {152, 270, HitKind::Body, 1},
        {300, 510, HitKind::Body, 2},      {350, 510, HitKind::RightEnd, 2},
        {100, 270, HitKind::None, 0},
    };
    for (const auto& c : cases) {
        const Hit hit = hitTest(model, v, c.x, c.y);
        EXPECT_EQ(hit.kind, c.kind) << c.x << "," << c.y;
        if (c.kind != HitKind::None) {
            EXPECT_EQ(hit.index, c.index) << c.x << "," << c.y;
        }
    }
}

TEST(HitTest, SoundsAndSentenceEnd) {
    PitchModel model;
    // A sound bar from 0 to 100 ms and a sentence end at 100 ms with no length.
    model.segments = {flatSegment(54, 1024, 0, 100, 0, 440), flatSegment(63, 0, 100, 0, 0, 440)};
    const ViewGeometry v = msView();
    // The sound's middle line is 20 pixels above the area's middle (220).
    EXPECT_EQ(hitTest(model, v, 100, 200).kind, HitKind::Body);
    EXPECT_EQ(hitTest(model, v, 100, 209).kind, HitKind::None);
    EXPECT_EQ(hitTest(model, v, 100, 270).kind, HitKind::None);
    // The sentence end: 1 to 47 pixels right of its start.
    EXPECT_EQ(hitTest(model, v, 151, 270).index, 1u);
    EXPECT_EQ(hitTest(model, v, 197, 270).kind, HitKind::Body);
    EXPECT_EQ(hitTest(model, v, 198, 270).kind, HitKind::None);
}

TEST(Geometry, TimeAxisFollowsScaleAndScroll) {
    ViewGeometry v = msView();
    // The horizontal scroll is counted in pixels, so at one ms per pixel x = 50 + ms − 100.
    v.hScroll = 100;
    EXPECT_DOUBLE_EQ(v.xOfMs(100), 50);
    EXPECT_NEAR(v.msOfX(150), 200, 1e-9);
    // 70500 ms × 44.1 frames per ms = 3109050. 0.01 ms is 0.441 of a frame and rounds down to 0.
    EXPECT_EQ(frameOfMs(70500), 3109050);
    EXPECT_EQ(frameOfMs(0.01), 0);
    v.vScroll = 200;
    // 440 Hz is y 250 on the 20-pixel note axis, then moved up by the 200-pixel vertical scroll.
    EXPECT_DOUBLE_EQ(v.yOfHz(440), 20 + 250 - 200);
}

}  // namespace
