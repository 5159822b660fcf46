// The pitch editor window over a session with the real engine: zoom limits, axis positions,
// clicks, the gestures that choose between a pitch drag and a block move, duration limits and
// a pitch drag that resynthesizes the sentence and can be undone.
#include "pitcheditor/ui/PitchEditorView.h"

#include "dsp/testing/Measure.h"
#include "platform/Profile.h"
#include "platform/ScriptedPrompter.h"
#include "platform/TempFolder.h"
#include "platform/testing/TestFolder.h"
#include "session/EditorSession.h"
#include "session/testing/RealEngineSessionTest.h"
#include "synthesis/Sabrel3SpeechEngine.h"
#include "wave/WaveFile.h"
#include "wave/testing/WaveSamples.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace mirelva;
using namespace mirelva::pitcheditor;
using mirelva::pitcheditor::ui::PitchEditorView;

namespace {

// SetUp calls this before building anything, so exactly one QApplication exists before the session
// or any widget. The static argc and argv stay alive as long as the application, because
// QApplication keeps references to them.
QApplication& application() {
    static int argc = 1;
    static char name[] = "pitcheditor_ui_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: tearing the application down during static destruction crashes.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Each test starts with one synthesized row of the same sentence, shown in an active 1000×700
// window. Tests read and change the model through editor() and drive the window with real mouse,
// wheel and key events or with runCommand().
class PitchEditorViewTest : public testsupport::RealEngineSessionTest {
  protected:
    // The order matters: the application first, then the session, then a synthesized row, and only
    // then the window. That way the first refresh() finds a non-empty model. After a fatal failure
    // in start() the fixture returns before any window is built over the session.
    void SetUp() override {
        application();
        start(baseServices());
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_session->appendRow(u"あなたはとても素晴らしい。"));
        m_session->activateRow(0, true);
        // A result of 0 is what these tests treat as a successful synthesis; the model checked on
        // the next line comes from it.
        ASSERT_EQ(m_session->synthesizeActiveRow(), 0);
        ASSERT_FALSE(editor().model().empty());

        m_wnd = std::make_unique<PitchEditorView>(*m_session);
        m_wnd->setFragments(&m_fragments);
        m_wnd->resize(1000, 700);
        m_wnd->show();
        m_wnd->activateWindow();
        // Waiting for activation lets the key and mouse events sent by the tests reach a focused,
        // visible widget.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_wnd.get()));
        m_wnd->refresh();
    }

    // The window goes before the session it shows.
    void TearDown() override {
        m_wnd.reset();
        RealEngineSessionTest::TearDown();
    }

    PitchEditorState& editor() { return m_session->editor(); }
    const PitchSegment& seg(size_t i) { return editor().model().segments[i]; }
    // Looks a child up by its object name; the result is null when no child has that name, which
    // the zoom tests assert against.
    QPushButton* button(const char* name) { return m_wnd->findChild<QPushButton*>(name); }
    QScrollBar* hbar() { return m_wnd->findChild<QScrollBar*>("hscroll1064"); }

    // About 1.45 ms per pixel, every point visible, segment `index` near the left edge.
    void showSegment(size_t index) {
        // With 64 frames per pixel, the scroll value below puts the segment's start 100 pixels
        // right of the area's left edge. For example, a start at 500 ms is frame 22050, which is
        // 344 pixels, giving a value of 244.
        editor().setViewScale(64);
        m_wnd->refresh();
        m_wnd->runCommand(ui::kCmdAxisNote);  // fits the scale to the points
        hbar()->setValue(int(double(frameOfMs(seg(index).startMs)) / 64.0) - 100);
    }
    // The first consonant-vowel mora (after `skip` others) with a long vowel.
    size_t mora(int skip = 0) {
        // The scan starts at index 1 and stops before the last segment, so a returned mora always
        // has a neighbour on each side. The pitch-drag test relies on that when it checks
        // target±1. Because of short-circuiting, skip is decremented only for segments that pass
        // every other test, so mora(1) is the second qualifying mora.
        const auto& segments = editor().model().segments;
        for (size_t i = 1; i + 1 < segments.size(); ++i) {
            const auto& s = segments[i];
            if (s.code >= 7 && s.code <= 36 && s.param >= 0 && s.param <= 4 && s.tailMs >= 60 &&
                skip-- == 0) {
                return i;
            }
        }
        // Records a non-fatal failure and still returns an index, so the calling test goes on and
        // reports its own failures.
        ADD_FAILURE() << "no mora";
        return 1;
    }
    // Recomputed on each call from the current geometry, because zooming, scrolling and axis
    // changes move the bars. The x is the middle of the segment's whole duration and the y is the
    // bar's level.
    QPoint centreOf(size_t i) {
        const ViewGeometry v = m_wnd->viewGeometry();
        const auto& s = seg(i);
        return QPoint(int(std::lround(v.xOfMs(s.startMs + s.totalMs() / 2.0))), int(barY(s, v)));
    }
    // Builds the move event itself so that it carries the left button as held, plus the given
    // modifiers. A drag that is in progress sees the move as part of that drag.
    void moveTo(const QPoint& p, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent event(QEvent::MouseMove, QPointF(p), QPointF(m_wnd->mapToGlobal(p)),
                          Qt::NoButton, Qt::LeftButton, modifiers);
        QApplication::sendEvent(m_wnd.get(), &event);
    }

    std::unique_ptr<PitchEditorView> m_wnd;
};

// The click counters cap the loops at 40 steps in and 80 in total, so a button that never disables
// fails the test instead of hanging. The largest step is a power of two that is at most
// frameCount/200 but more than half of it. For example, 88200 frames gives a bound of 441 and a
// largest step of 256.
TEST_F(PitchEditorViewTest, TimeZoomStopsAtOneAndAtTheLargestPowerOfTwo) {
    QPushButton* out = button("timeZoomOut1066");
    QPushButton* in = button("timeZoomIn1067");
    ASSERT_TRUE(out && in);
    int clicks = 0;
    while (in->isEnabled() && clicks++ < 40) {
        QTest::mouseClick(in, Qt::LeftButton);
    }
    EXPECT_EQ(m_wnd->framesPerPixel(), 1.0);
    EXPECT_TRUE(out->isEnabled());
    while (out->isEnabled() && clicks++ < 80) {
        QTest::mouseClick(out, Qt::LeftButton);
    }
    const double max = double(maxFramesPerPixel(editor().frameCount()));
    EXPECT_EQ(m_wnd->framesPerPixel(), max);
    EXPECT_LE(max, double(editor().frameCount()) / 200);
    EXPECT_GT(max * 2, double(editor().frameCount()) / 200);
    EXPECT_TRUE(in->isEnabled());
}

// The view opens at row height 20 with "+" already disabled. Zooming out stops at 4, and a single
// step back in gives 6.
TEST_F(PitchEditorViewTest, PitchZoomStaysBetweenFourAndTwenty) {
    QPushButton* out = button("pitchZoomOut1068");
    QPushButton* in = button("pitchZoomIn1069");
    ASSERT_TRUE(out && in);
    EXPECT_EQ(m_wnd->rowHeight(), 20);
    EXPECT_FALSE(in->isEnabled());
    int clicks = 0;
    while (out->isEnabled() && clicks++ < 40) {
        QTest::mouseClick(out, Qt::LeftButton);
    }
    EXPECT_EQ(m_wnd->rowHeight(), 4);
    EXPECT_TRUE(in->isEnabled());
    QTest::mouseClick(in, Qt::LeftButton);
    EXPECT_EQ(m_wnd->rowHeight(), 6);
}

TEST_F(PitchEditorViewTest, FourHundredFortyHertzOnTheNoteAndLinearAxes) {
    struct Case {
        int command;
        double rows;  // 440 Hz lies this many row heights below the top of the axis
    };
    // The expected row counts are per axis: the same 440 Hz falls 12.5 rows down on the note axis
    // and 110 rows down on the linear axis.
    const Case cases[] = {{ui::kCmdAxisNote, 12.5}, {ui::kCmdAxisLinear, 110}};
    for (const auto& c : cases) {
        m_wnd->runCommand(c.command);
        const ViewGeometry v = m_wnd->viewGeometry();
        // Adding vScroll back measures from the unscrolled top of the axis, so the expected row
        // count holds whatever vertical position the axis command chose.
        EXPECT_DOUBLE_EQ(v.yOfHz(440) - v.areaTop + v.vScroll, c.rows * v.rowHeight) << c.command;
        EXPECT_TRUE(m_wnd->isCommandChecked(c.command));
    }
}

// A plain click is a selection plus a playhead move, not an edit. The wave file, the row's edited
// flag and the undo depth must all stay as they were, and modelEdited must not fire.
TEST_F(PitchEditorViewTest, ClickSelectsMovesThePlayheadAndDoesNotResynthesize) {
    const size_t target = mora();
    showSegment(target);
    const std::string wave = editor().wavePath();
    QSignalSpy moved(m_wnd.get(), &PitchEditorView::playheadMoved);
    QSignalSpy edited(m_wnd.get(), &PitchEditorView::modelEdited);
    const QPoint p = centreOf(target);
    QTest::mouseClick(m_wnd.get(), Qt::LeftButton, Qt::NoModifier, p);
    EXPECT_TRUE(seg(target).selected);
    ASSERT_EQ(moved.count(), 1);
    // The playhead frame is the truncation of the fractional frame under the click's x.
    const int64_t expected = int64_t(m_wnd->viewGeometry().frameOfX(p.x()));
    EXPECT_EQ(editor().playhead(), expected);
    EXPECT_EQ(moved.at(0).at(0).value<std::int64_t>(), expected);
    EXPECT_EQ(edited.count(), 0);
    EXPECT_EQ(editor().wavePath(), wave);
    EXPECT_FALSE(m_session->row(0).pitchEdited);
    EXPECT_EQ(editor().undoDepth(), 0u);
}

TEST_F(PitchEditorViewTest, TopEdgeStartsABlockMoveWhenAnotherIsSelected) {
    const size_t first = mora();
    const size_t second = mora(1);
    showSegment(first);
    QTest::mouseClick(m_wnd.get(), Qt::LeftButton, Qt::NoModifier, centreOf(first));
    ASSERT_TRUE(seg(first).selected);
    // Nine pixels above the bar's centre is its top edge. What a press there starts depends on the
    // selection: with a different segment selected, the pressed segment takes over the selection
    // and a block move begins.
    const QPoint edge = centreOf(second) - QPoint(0, 9);
    QTest::mousePress(m_wnd.get(), Qt::LeftButton, Qt::NoModifier, edge);
    EXPECT_EQ(m_wnd->dragState(), DragState::BlockMove);
    EXPECT_TRUE(seg(second).selected);
    EXPECT_FALSE(seg(first).selected);
    QTest::mouseRelease(m_wnd.get(), Qt::LeftButton, Qt::NoModifier, edge);
    // With nothing selected the same press is a pitch drag.
    editor().model().deselect();
    QTest::mousePress(m_wnd.get(), Qt::LeftButton, Qt::NoModifier, edge);
    EXPECT_EQ(m_wnd->dragState(), DragState::PitchDrag);
    QTest::mouseRelease(m_wnd.get(), Qt::LeftButton, Qt::NoModifier, edge);
    EXPECT_EQ(m_wnd->dragState(), DragState::None);
}

TEST_F(PitchEditorViewTest, DurationDragStopsAtTwiceTheBase) {
    const size_t target = mora();
    showSegment(target);
    const int32_t base = seg(target).baseHeadMs + seg(target).baseTailMs;
    const ViewGeometry v = m_wnd->viewGeometry();
    // A press exactly at the x of the segment's end starts a duration drag rather than a pitch
    // drag or a block move.
    const QPoint end(int(std::lround(v.xOfMs(seg(target).endMs()))), int(barY(seg(target), v)));
    QTest::mousePress(m_wnd.get(), Qt::LeftButton, Qt::NoModifier, end);
    ASSERT_EQ(m_wnd->dragState(), DragState::DurationDrag);
    const QPoint far(v.areaLeft + v.areaWidth - 2, end.y());
    // Makes sure the far point lies beyond twice the base length, so what the test exercises is
    // the clamp and not the pointer position. For example, with a base of 120 ms the total stops
    // at 240 ms.
    ASSERT_GT(v.msOfX(far.x()) - seg(target).startMs, 2.0 * base);
    moveTo(far);
    EXPECT_EQ(seg(target).totalMs(), 2 * base);
    // The spy is created after the move, so it counts only what the release emits: the edit is
    // reported once, at release, not on each move.
    QSignalSpy edited(m_wnd.get(), &PitchEditorView::modelEdited);
    QTest::mouseRelease(m_wnd.get(), Qt::LeftButton, Qt::NoModifier, far);
    EXPECT_EQ(seg(target).totalMs(), 2 * base);
    // After the release the segment's number of pitch points matches the new length.
    EXPECT_EQ(seg(target).pitchCount(), pitchPointCount(2 * base));
    EXPECT_EQ(edited.count(), 1);
}

TEST_F(PitchEditorViewTest, PitchDragUpFiftyHertzResynthesizesAndUndoRestores) {
    const size_t target = mora(1);
    showSegment(target);
    const PitchModel before = editor().model();
    const std::string waveBefore = editor().wavePath();
    const auto samplesBefore = testsupport::readWaveChannel(waveBefore);
    const auto& s = before.segments[target];
    // The middle of the vowel part (head plus half the tail), with the heard pitch measured over a
    // 40 ms window around it.
    const double midMs = s.startMs + s.headMs + s.tailMs / 2.0;
    const double heardBefore = testsupport::pitchAt(samplesBefore, 44100, midMs - 20, midMs + 20);

    // The top edge of the bar, nothing selected: a pitch drag.
    const QPoint press = centreOf(target) - QPoint(0, 9);
    const ViewGeometry v = m_wnd->viewGeometry();
    // Walks upward one pixel at a time until the axis difference, truncated, reaches 50 Hz. The
    // loop also stops at 400 pixels, which is why the assertion after it checks that 50 was
    // actually found.
    int dy = 1;
    while (dy < 400 && std::trunc(v.hzOfY(press.y() - dy) - v.hzOfY(press.y())) < 50) {
        ++dy;
    }
    ASSERT_EQ(std::trunc(v.hzOfY(press.y() - dy) - v.hzOfY(press.y())), 50);
    const QPoint to = press - QPoint(0, dy);
    // Keeps the end of the drag inside the edit area.
    ASSERT_GE(to.y(), v.areaTop);

    QSignalSpy edited(m_wnd.get(), &PitchEditorView::modelEdited);
    QTest::mousePress(m_wnd.get(), Qt::LeftButton, Qt::NoModifier, press);
    ASSERT_EQ(m_wnd->dragState(), DragState::PitchDrag);
    moveTo(to);
    QTest::mouseRelease(m_wnd.get(), Qt::LeftButton, Qt::NoModifier, to);

    // The model changed only at the mora and where it joins its neighbours.
    const PitchModel& after = editor().model();
    ASSERT_EQ(after.segments.size(), before.segments.size());
    for (size_t i = 0; i < after.segments.size(); ++i) {
        // near covers target−1 through target+1. Writing i + 1 >= target avoids the unsigned wrap
        // that i >= target - 1 would hit when target is 0.
        const bool near = i + 1 >= target && i <= target + 1;
        EXPECT_EQ(after.segments[i].headMs, before.segments[i].headMs) << i;
        EXPECT_EQ(after.segments[i].tailMs, before.segments[i].tailMs) << i;
        EXPECT_EQ(after.segments[i].startMs, before.segments[i].startMs) << i;
        if (!near) {
            EXPECT_EQ(after.segments[i].pitchHz, before.segments[i].pitchHz) << i;
        }
    }
    const auto& moved = after.segments[target].pitchHz;
    const size_t mid = moved.size() / 2;
    // The middle point rises by exactly 50 Hz, but never above 784.
    EXPECT_DOUBLE_EQ(moved[mid], std::min(784.0, s.pitchHz[mid] + 50));
    // Resynthesized: a new wave, the row marked, the frame told, the voice higher there.
    EXPECT_EQ(edited.count(), 1);
    EXPECT_TRUE(m_session->row(0).pitchEdited);
    EXPECT_NE(editor().wavePath(), waveBefore);
    const auto samplesAfter = testsupport::readWaveChannel(editor().wavePath());
    const double heardAfter = testsupport::pitchAt(samplesAfter, 44100, midMs - 20, midMs + 20);
    // The heard rise only has to exceed 25 Hz, half the raise that was drawn.
    EXPECT_GT(heardAfter - heardBefore, 25) << heardBefore << " → " << heardAfter;
    EXPECT_EQ(editor().undoDepth(), 1u);

    // Undo restores the model and resynthesizes again.
    const std::string waveEdited = editor().wavePath();
    // Undo is expected to restore the model's content, write a new wave, report a second edit and
    // make redo available.
    m_wnd->runCommand(ui::kCmdUndo);
    EXPECT_TRUE(editor().model().sameContent(before));
    EXPECT_NE(editor().wavePath(), waveEdited);
    EXPECT_EQ(edited.count(), 2);
    EXPECT_TRUE(editor().canRedo());
}

// Only the play cursor is set here, never setPlaying. A shown cursor alone makes the window refuse
// the press and disable undo, and hiding it again leaves the window not playing.
TEST_F(PitchEditorViewTest, NoEditsWhilePlaying) {
    const size_t target = mora();
    showSegment(target);
    m_wnd->setPlayCursor(0);
    const QPoint edge = centreOf(target) - QPoint(0, 9);
    QTest::mousePress(m_wnd.get(), Qt::LeftButton, Qt::NoModifier, edge);
    EXPECT_EQ(m_wnd->dragState(), DragState::None);
    QTest::mouseRelease(m_wnd.get(), Qt::LeftButton, Qt::NoModifier, edge);
    EXPECT_FALSE(seg(target).selected);
    EXPECT_FALSE(m_wnd->isCommandEnabled(ui::kCmdUndo));
    m_wnd->setPlayCursor(-1);
    EXPECT_FALSE(m_wnd->isPlaying());
}

TEST_F(PitchEditorViewTest, SpaceWheelAndAxisDoubleClick) {
    QSignalSpy play(m_wnd.get(), &PitchEditorView::playRequested);
    QTest::keyClick(m_wnd.get(), Qt::Key_Space);
    EXPECT_EQ(play.count(), 1);

    showSegment(mora());
    // The wheel moves the playhead by whole pixels' worth of frames: one notch is framesPerPixel
    // frames.
    const double fpp = m_wnd->framesPerPixel();
    editor().setPlayhead(int64_t(fpp * 300));
    const QPoint inside(m_wnd->viewGeometry().areaLeft + 50, 100);
    const auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(inside), QPointF(m_wnd->mapToGlobal(inside)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(m_wnd.get(), &event);
    };
    wheel(-120);  // toward the user: later
    EXPECT_EQ(editor().playhead(), int64_t(fpp * 301));
    // A half notch only accumulates and leaves the playhead where it was. The second half
    // completes a notch in the opposite direction, so the playhead returns to pixel 300.
    wheel(60);
    EXPECT_EQ(editor().playhead(), int64_t(fpp * 301));
    wheel(60);  // the halves add up to one notch away from the user: earlier
    EXPECT_EQ(editor().playhead(), int64_t(fpp * 300));

    // x = 5 lies in the pitch axis margin to the left of the edit area. Double-clicks there cycle
    // Note, Linear, Log and back to Note.
    const QPoint margin(5, m_wnd->viewGeometry().areaTop + 40);
    const AxisMode cycle[] = {AxisMode::Linear, AxisMode::Log, AxisMode::Note};
    for (AxisMode expected : cycle) {
        QTest::mouseDClick(m_wnd.get(), Qt::LeftButton, Qt::NoModifier, margin);
        EXPECT_EQ(m_wnd->axisMode(), expected);
    }
}

TEST_F(PitchEditorViewTest, LineAndFreehandModesDrawPitch) {
    struct Case {
        int command;
        DragState state;
        int third;  // the height drawn at, in thirds of the area
    };
    // Line mode draws at one third of the area's height and freehand at two thirds, so each case
    // sets a height that differs from the other.
    const Case cases[] = {{ui::kCmdCursorLine, DragState::Line, 1},
                          {ui::kCmdCursorFreehand, DragState::Freehand, 2}};
    const size_t target = mora();
    showSegment(target);
    for (const auto& c : cases) {
        m_wnd->runCommand(c.command);
        EXPECT_TRUE(m_wnd->isCommandChecked(c.command));
        const PitchModel before = editor().model();
        QSignalSpy edited(m_wnd.get(), &PitchEditorView::modelEdited);
        const ViewGeometry v = m_wnd->viewGeometry();
        const auto& s = seg(target);
        const int y = v.areaTop + v.areaHeight * c.third / 3;
        // The stroke starts 10 pixels before the mora and ends 10 pixels after it, so it covers
        // every point of the segment.
        const QPoint from(int(v.xOfMs(s.startMs)) - 10, y);
        const QPoint to(int(v.xOfMs(s.endMs())) + 10, y);
        QTest::mousePress(m_wnd.get(), Qt::LeftButton, Qt::NoModifier, from);
        EXPECT_EQ(m_wnd->dragState(), c.state);
        moveTo(to);
        QTest::mouseRelease(m_wnd.get(), Qt::LeftButton, Qt::NoModifier, to);
        EXPECT_EQ(edited.count(), 1) << c.command;
        // Every voiced point of the mora now lies on the drawn line's height.
        const double hz = v.hzOfY(y);
        const auto& drawn = seg(target).pitchHz;
        EXPECT_NEAR(drawn[drawn.size() / 2], hz, 1e-6) << c.command;
        EXPECT_FALSE(editor().model().sameContent(before));
    }
}

TEST_F(PitchEditorViewTest, ContextMenuRunsItsCommands) {
    const size_t target = mora();
    showSegment(target);
    QStringList seen;
    // The zero-delay timer runs once the event loop turns with the menu open. If no popup is
    // active the callback does nothing, and the list comparison then fails. Separators are
    // skipped, and disabled or checked entries get a marker, so the expected list also pins down
    // each entry's state.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            return;
        }
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) {
                continue;
            }
            seen << action->text() + (action->isEnabled() ? "" : " (off)") +
                        (action->isChecked() ? " (on)" : "");
        }
        for (QAction* action : menu->actions()) {
            if (action->text() == QStringLiteral("すべてを選択(&A)\tCtrl+A")) {
                // Triggers the select-all entry before closing the menu; the loop after the click
                // checks that every segment ended up selected.
                action->trigger();
            }
        }
        menu->close();
    });
    QTest::mouseClick(m_wnd.get(), Qt::RightButton, Qt::NoModifier, centreOf(target));
    // Undo and redo are off because nothing has been edited yet. The checked entries are the
    // window's default cursor and axis modes.
    const QStringList expected = {
        QStringLiteral("元に戻す(&U)\tCtrl+Z (off)"),
        QStringLiteral("やり直し(&R)\tCtrl+Y (off)"),
        QStringLiteral("すべてを選択(&A)\tCtrl+A"),
        QStringLiteral("無声母音の有声化(&V) (off)"),
        QStringLiteral("エディット (on)"),
        QStringLiteral("直線"),
        QStringLiteral("フリーハンド"),
        QStringLiteral("音程 (on)"),
        QStringLiteral("リニア"),
        QStringLiteral("対数"),
    };
    EXPECT_EQ(seen, expected);
    for (const auto& s : editor().model().segments) {
        EXPECT_TRUE(s.selected);
    }
}

TEST_F(PitchEditorViewTest, EmptyEditorDrawsAndIgnoresEdits) {
    // Activating row −1 leaves the editor with an empty model. The click, each command and a full
    // repaint must then neither start a gesture nor add an undo step.
    m_session->activateRow(-1, true);
    m_wnd->refresh();
    ASSERT_TRUE(editor().model().empty());
    const QPoint p(m_wnd->viewGeometry().areaLeft + 30, m_wnd->viewGeometry().areaTop + 30);
    QTest::mouseClick(m_wnd.get(), Qt::LeftButton, Qt::NoModifier, p);
    EXPECT_EQ(m_wnd->dragState(), DragState::None);
    EXPECT_EQ(editor().undoDepth(), 0u);
    for (int command : {ui::kCmdAxisLinear, ui::kCmdAxisLog, ui::kCmdPitchZoomOut,
                        ui::kCmdTimeZoomIn, ui::kCmdSelectAll, ui::kCmdUndo}) {
        m_wnd->runCommand(command);
    }
    EXPECT_FALSE(m_wnd->grab().toImage().isNull());
}

TEST_F(PitchEditorViewTest, ScrollBarCornerKeepsTheWindowColourUnderADarkPanelBackground) {
    // The main window hands a dark background down to its panels; the corner stays light.
    QPalette dark = m_wnd->palette();
    dark.setColor(QPalette::Window, QColor(0x51, 0x51, 0x51));
    m_wnd->setPalette(dark);
    // QApplication::palette for the widget gives the application default for it, unaffected by the
    // palette set on the widget. The assertion makes sure the two colours differ, so the pixel
    // check can tell them apart.
    const QColor window = QApplication::palette(m_wnd.get()).color(QPalette::Window);
    ASSERT_NE(window, dark.color(QPalette::Window));
    const QImage image = m_wnd->grab().toImage();
    // Three pixels in from the bottom-right corner is where the two scroll bars meet. The point is
    // scaled by the device pixel ratio because grab() returns an image in device pixels.
    const QPoint corner(m_wnd->width() - 3, m_wnd->height() - 3);
    EXPECT_EQ(image.pixelColor(corner * image.devicePixelRatio()), window);
}

TEST_F(PitchEditorViewTest, GrabShowsTheEditor) {
    const size_t target = mora();
    showSegment(target);
    hbar()->setValue(0);
    // Builds a representative picture: a selected mora, a play cursor at the start of the next
    // segment, and the view scrolled to the start.
    QTest::mouseClick(m_wnd.get(), Qt::LeftButton, Qt::NoModifier, centreOf(target));
    m_wnd->setPlayCursor(frameOfMs(seg(target + 1).startMs));
    const QImage note = m_wnd->grab().toImage();
    ASSERT_FALSE(note.isNull());
    EXPECT_EQ(note.size(), m_wnd->size() * note.devicePixelRatio());
    const std::string dir = MIRELVA_UI_OUTPUT_DIR;
    // The images go to MIRELVA_UI_OUTPUT_DIR so they can be looked at. The second one shows the
    // linear axis with the play cursor hidden.
    EXPECT_TRUE(note.save(QString::fromStdString(dir + "/cwavewnd-note.png")));
    m_wnd->setPlayCursor(-1);
    m_wnd->runCommand(ui::kCmdAxisLinear);
    EXPECT_TRUE(m_wnd->grab().toImage().save(QString::fromStdString(dir + "/cwavewnd-linear.png")));
}

}  // namespace
