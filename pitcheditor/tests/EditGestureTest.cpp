#include "pitcheditor/EditGesture.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mirelva::pitcheditor;
using namespace mirelva::pitcheditor::testing;

namespace {

// One ms per pixel, the edit area from (50, 20), 20-pixel rows on the note axis: a bar at
// start s ms spans x = 50 + s …, a 440 Hz mean lies at y = 270.
struct GestureFixture : ::testing::Test {
    PitchEditorState state;
    EditGesture gesture;
    ViewGeometry view;

    void SetUp() override {
        view.areaLeft = 50;
        view.areaTop = 20;
        view.areaWidth = 800;
        view.areaHeight = 400;
        view.framesPerPixel = 44.1;
        // Three morae and a pause: か (40 + 60) at 0, な (30 + 70) at 100, あ 100 at 200,
        // a pause 49 of 200 at 300.
        state.model().segments = {
            flatSegment(35, 0, 0, 40, 60, 440), flatSegment(11, 0, 100, 30, 70, 440),
            flatSegment(0, 0, 200, 100, 0, 440), flatSegment(49, 0, 300, 200, 0, 440)};
    }
    Pointer at(double x, double y, bool shift = false, bool ctrl = false) {
        return Pointer{x, y, shift, ctrl};
    }
    void press(double x, double y, bool shift = false, bool ctrl = false) {
        gesture.press(state, view, CursorMode::Edit, at(x, y, shift, ctrl));
    }
    void drag(double x, double y, bool shift = false, bool ctrl = false) {
        gesture.move(state, view, at(x, y, shift, ctrl));
    }
    bool release(double x, double y) { return gesture.release(state, view, at(x, y)); }
    const PitchSegment& seg(size_t i) const { return state.model().segments[i]; }
};

TEST_F(GestureFixture, ClickWithoutMoveSelectsAndLeavesNoUndo) {
    press(200, 270);
    EXPECT_EQ(gesture.state(), DragState::BlockMove);
    EXPECT_FALSE(release(200, 270));
    EXPECT_TRUE(seg(1).selected);
    EXPECT_EQ(state.model().selectionRange(), (std::pair<size_t, size_t>{1, 1}));
    EXPECT_EQ(state.undoDepth(), 0u);
}

TEST_F(GestureFixture, TopEdgeStartsPitchDragOnlyWithNothingSelected) {
    press(200, 261);  // 9 pixels above the mean of な
    EXPECT_EQ(gesture.state(), DragState::PitchDrag);
    release(200, 261);
    // Now な is selected; the top edge of あ starts a block move and makes あ the selection.
    press(300, 260);
    EXPECT_EQ(gesture.state(), DragState::BlockMove);
    EXPECT_TRUE(seg(2).selected);
    EXPECT_FALSE(seg(1).selected);
    release(300, 260);
}

TEST_F(GestureFixture, ShiftExtendsTheSelection) {
    press(100, 270);
    release(100, 270);
    press(300, 270, true);
    release(300, 270);
    EXPECT_TRUE(seg(0).selected && seg(1).selected && seg(2).selected);
    EXPECT_FALSE(seg(3).selected);
}

TEST_F(GestureFixture, PitchDragShiftsThePressedMoraAndJoinsItsNeighbours) {
    press(200, 261);
    ASSERT_EQ(gesture.state(), DragState::PitchDrag);
    // Up by one semitone row.
    drag(200, 241);
    const double expected = std::trunc(view.hzOfY(241) - view.hzOfY(261));
    EXPECT_GT(expected, 20);
    const auto& mid = seg(1).pitchHz;
    EXPECT_DOUBLE_EQ(mid[mid.size() / 2], 440 + expected);
    // The neighbours' adjoining points moved toward it, the far ends did not.
    EXPECT_GT(seg(0).pitchHz.back(), 440);
    EXPECT_EQ(seg(0).pitchHz.front(), 440);
    EXPECT_GT(seg(2).pitchHz.front(), 440);
    EXPECT_EQ(seg(2).pitchHz.back(), 440);
    EXPECT_EQ(seg(3).pitchHz, std::vector<double>(25, 440.0));
    EXPECT_TRUE(release(200, 241));
    EXPECT_EQ(state.undoDepth(), 1u);
    ASSERT_TRUE(state.undo());
    EXPECT_EQ(seg(1).pitchHz, std::vector<double>(13, 440.0));
}

TEST_F(GestureFixture, DragBackToThePressPointChangesNothing) {
    press(200, 261);
    drag(200, 200);
    drag(200, 261);
    EXPECT_FALSE(release(200, 261));
    EXPECT_EQ(state.undoDepth(), 0u);
    EXPECT_EQ(seg(1).pitchHz, std::vector<double>(13, 440.0));
}

TEST_F(GestureFixture, DurationDragStopsAtTwiceTheBase) {
    struct Case {
        double pointerX;
        int32_t total;
    };
    // あ: base 100 ms, right end at x 350.
    const Case cases[] = {{400, 150}, {500, 200}, {900, 200}, {255, 8}, {100, 8}};
    for (const auto& c : cases) {
        SetUp();
        press(350, 270);
        ASSERT_EQ(gesture.state(), DragState::DurationDrag);
        drag(c.pointerX, 270);
        EXPECT_EQ(seg(2).totalMs(), c.total) << c.pointerX;
        EXPECT_DOUBLE_EQ(seg(3).startMs, 200 + c.total) << c.pointerX;
        EXPECT_TRUE(release(c.pointerX, 270));
        // The release resamples the pitch to the new length.
        EXPECT_EQ(seg(2).pitchCount(), pitchPointCount(c.total));
    }
}

TEST_F(GestureFixture, PauseDurationStopsAt2000) {
    // The pause's right end at x 550, its mean 440 Hz; the window is wide enough.
    press(550, 270);
    ASSERT_EQ(gesture.state(), DragState::DurationDrag);
    drag(5000, 270);
    EXPECT_EQ(seg(3).totalMs(), 2000);
    release(5000, 270);
}

TEST_F(GestureFixture, BoundaryDragMovesTheBoundaryWithinLimits) {
    // Lower あ so that な's right end does not take the press: its box is elsewhere.
    state.model().segments[2] = flatSegment(0, 0, 200, 100, 0, 220);
    // あ's left end at x 250, its mean at y 510.
    press(250, 510);
    ASSERT_EQ(gesture.state(), DragState::BoundaryDrag);
    drag(270, 510);
    EXPECT_EQ(seg(1).totalMs(), 120);
    EXPECT_DOUBLE_EQ(seg(2).startMs, 220);
    EXPECT_EQ(seg(2).totalMs(), 80);
    // Far right: あ keeps 16 ms.
    drag(600, 510);
    EXPECT_EQ(seg(2).totalMs(), 16);
    EXPECT_EQ(seg(1).totalMs(), 184);
    // Far left: な keeps 16 ms.
    drag(0, 510);
    EXPECT_EQ(seg(1).totalMs(), 16);
    EXPECT_DOUBLE_EQ(seg(2).startMs, 116);
    EXPECT_EQ(seg(2).totalMs(), 184);
    EXPECT_TRUE(release(0, 510));
}

TEST_F(GestureFixture, BlockMoveShiftsTimeAndPitch) {
    press(200, 270);
    ASSERT_EQ(gesture.state(), DragState::BlockMove);
    // 30 ms right and one row up.
    drag(230, 250);
    EXPECT_DOUBLE_EQ(seg(1).startMs, 130);
    EXPECT_EQ(seg(0).totalMs(), 130);
    EXPECT_DOUBLE_EQ(seg(2).startMs, 230);
    EXPECT_EQ(seg(2).totalMs(), 70);
    const auto& p = seg(1).pitchHz;
    EXPECT_NEAR(p[p.size() / 2], 440 * std::pow(2.0, 1 / 12.0), 1e-6);
    // Ctrl keeps the pitch, Shift keeps the time.
    drag(230, 250, false, true);
    EXPECT_EQ(seg(1).pitchHz[p.size() / 2], 440);
    drag(230, 250, true, false);
    EXPECT_DOUBLE_EQ(seg(1).startMs, 100);
    EXPECT_TRUE(release(230, 250));
}

TEST_F(GestureFixture, NoHitClearsTheSelectionAndDropsTheSnapshot) {
    press(200, 270);
    release(200, 270);
    press(200, 50);
    EXPECT_FALSE(state.model().hasSelection());
    EXPECT_FALSE(release(200, 50));
    press(200, 50);
    EXPECT_FALSE(gesture.undoTaken());
    EXPECT_EQ(state.undoDepth(), 0u);
    release(200, 50);
}

TEST_F(GestureFixture, LineModeDrawsAStraightLineOnRelease) {
    gesture.press(state, view, CursorMode::Line, at(60, 250));
    EXPECT_EQ(gesture.state(), DragState::Line);
    gesture.move(state, view, at(300, 250));
    EXPECT_EQ(seg(1).pitchHz, std::vector<double>(13, 440.0));  // only the rubber band
    EXPECT_TRUE(gesture.release(state, view, at(300, 250)));
    const double up = view.hzOfY(250);
    EXPECT_NEAR(seg(1).pitchHz[5], up, 1e-9);
    EXPECT_NEAR(seg(0).pitchHz[6], up, 1e-9);
    EXPECT_EQ(seg(3).pitchHz[10], 440);
}

TEST_F(GestureFixture, FreehandFollowsThePointer) {
    gesture.press(state, view, CursorMode::Freehand, at(150, 270));
    gesture.move(state, view, at(250, 230));
    EXPECT_TRUE(gesture.release(state, view, at(250, 230)));
    // Points along the way rise from 440 Hz to the pointer's pitch.
    EXPECT_NEAR(seg(1).pitchHz[0], 440, 1.0);
    EXPECT_GT(seg(1).pitchHz[6], 440);
    EXPECT_LT(seg(1).pitchHz[6], view.hzOfY(230));
}

}  // namespace
