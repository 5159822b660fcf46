#pragma once

// The pitch editor window: the active sentence's segments as labelled bars over a pitch grid,
// a time ruler above and a pitch axis to the left, with the mouse gestures that edit the
// session's pitch model. The model, undo and the gesture arithmetic live in the core
// (pitcheditor/); this widget draws, routes input and asks the session to resynthesize.
// User-interface thread only.

#include "pitcheditor/EditGesture.h"
#include "pitcheditor/ViewMath.h"

#include <QFont>
#include <QWidget>

#include <cstdint>

class QPainter;
class QPushButton;
class QScrollBar;
class QMenu;

namespace mirelva::session {
class EditorSession;
}
namespace mirelva::text {
class FragmentList;
}

namespace mirelva::pitcheditor::ui {

// The command numbers the window handles and its menus use.
enum WaveCommand : int {
    kCmdPlay = 1002,
    kCmdTimeZoomOut = 1066,
    kCmdTimeZoomIn = 1067,
    kCmdPitchZoomOut = 1068,
    kCmdPitchZoomIn = 1069,
    kCmdPlayheadMoved = 1082,
    kCmdUndo = 1142,
    kCmdRedo = 1143,
    kCmdAxisNote = 32786,
    kCmdAxisLinear = 32787,
    kCmdAxisLog = 32793,
    kCmdCursorEdit = 32788,
    kCmdCursorLine = 32789,
    kCmdCursorFreehand = 32790,
    kCmdVoiceDevoiced = 32836,
    kCmdSelectAll = 32838,
};

class PitchEditorView : public QWidget {
    Q_OBJECT
  public:
    PitchEditorView(session::EditorSession& session, QWidget* parent = nullptr);
    ~PitchEditorView() override;

    // Redraws from the session's editor state (after a row switch, a synthesis, a load).
    void refresh();
    // On: a new sentence is shown with the vertical scale fitted to its whole pitch range and
    // that range in the middle. Off: the scale stays and the first voiced mora is centred.
    void setFitToSentence(bool fit);
    bool fitsToSentence() const { return m_fitToSentence; }
    // The vertical scale (the "+"/"-" buttons' steps), e.g. as the user left it last time.
    void setRowHeight(int rowHeight);
    // The play cursor during playback, in frames at 44100 Hz; -1 hides it.
    void setPlayCursor(std::int64_t frame);

    // While playback runs the mouse edits, undo and redo are refused. A shown play cursor
    // also counts as playing.
    void setPlaying(bool playing);
    bool isPlaying() const;
    // The names of the non-verbal sounds for the labels of code-54 bars (may be null).
    void setFragments(const text::FragmentList* fragments) { m_fragments = fragments; }

    // Runs one of the commands above; disabled commands do nothing.
    void runCommand(int id);
    bool isCommandEnabled(int id) const;
    bool isCommandChecked(int id) const;
    // Scrolls so that the playhead is visible.
    void scrollToPlayhead();

    AxisMode axisMode() const { return m_axis; }
    CursorMode cursorMode() const { return m_cursor; }
    int rowHeight() const { return m_rowHeight; }
    double framesPerPixel() const;
    DragState dragState() const { return m_gesture.state(); }
    std::int64_t playCursor() const { return m_playCursor; }
    // Where the edit area is and how it is scaled and scrolled now.
    ViewGeometry viewGeometry() const;

  signals:
    void playRequested();                    // space bar (command 1002 to the frame)
    void playheadMoved(std::int64_t frame);  // command 1082 to the frame (time display)
    void
    modelEdited();  // after a gesture changed the model (the frame marks the document modified)
    void commandRequested(int id);  // context-menu commands that belong to the frame, if any

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void layoutChildren();
    void updateScrollRanges();
    void updateZoomButtons();
    void centreVertically();
    void fitVerticalScale();
    void showSentenceVertically();
    void setAxisMode(AxisMode mode);
    void zoomTime(bool in);
    void zoomPitch(bool in);
    void afterModelChange();
    bool inEditArea(const QPoint& p) const;
    int64_t viewFrameCount() const;
    int64_t frameAt(double x) const;
    void setPlayhead(int64_t frame);
    void showContextMenu(const QPoint& globalPos);
    void endGestureAt(const QPoint& p);
    void autoScrollToward(const QPoint& p);

    void paintRuler(QPainter& painter, const ViewGeometry& view);
    void paintGrid(QPainter& painter, const ViewGeometry& view);
    void paintAxis(QPainter& painter, const ViewGeometry& view);
    void paintSegments(QPainter& painter, const ViewGeometry& view);
    void paintCurve(QPainter& painter, const ViewGeometry& view);

    session::EditorSession& m_session;
    const text::FragmentList* m_fragments = nullptr;
    QScrollBar* m_hbar = nullptr;
    QScrollBar* m_vbar = nullptr;
    QPushButton* m_timeOut = nullptr;
    QPushButton* m_timeIn = nullptr;
    QPushButton* m_pitchOut = nullptr;
    QPushButton* m_pitchIn = nullptr;
    QFont m_labelFont;
    QFont m_segmentFont;

    AxisMode m_axis = AxisMode::Note;
    CursorMode m_cursor = CursorMode::Edit;
    int m_rowHeight = kDefaultRowHeight;
    bool m_fitToSentence = false;
    int64_t m_maxFramesPerPixel = 1;
    int64_t m_playCursor = -1;
    bool m_playing = false;
    int m_wheelRemainder = 0;
    EditGesture m_gesture;
    QPoint m_lastPointer;
    // What refresh() last showed, to centre the pitch on a new sentence only.
    uint32_t m_shownChecksum = 0;
    size_t m_shownSegments = 0;

    int m_axisWidth = 48;
    int m_rulerHeight = 20;
    int m_barExtent = 16;
};

}  // namespace mirelva::pitcheditor::ui
