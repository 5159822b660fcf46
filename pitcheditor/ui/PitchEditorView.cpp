/*
 * A Qt widget that draws and edits one sentence's pitch against time. It draws a time ruler, a
 * pitch axis margin, a grid, a box per drawn segment, the pitch curve, the play cursor and the
 * playhead. It owns the two scroll bars and four zoom buttons but keeps the time scale in the
 * session's editor state, so framesPerPixel and viewGeometry always read it from there. Mouse
 * presses, moves and releases go to m_gesture together with a fresh ViewGeometry, and a gesture
 * that changes the model triggers resynthesis, refresh and modelEdited. Menu items and buttons all
 * run through runCommand, which first checks isCommandEnabled. refresh must follow any outside
 * change to the editor state; it detects a new sentence by its checksum and segment count.
 */
#include "pitcheditor/ui/PitchEditorView.h"

#include <QResizeEvent>

#include "session/EditorSession.h"
#include "text/FragmentList.h"

#include <QActionGroup>
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace mirelva::pitcheditor::ui {
namespace {

QColor colour(const Rgb& rgb) {
    return QColor(rgb.r, rgb.g, rgb.b);
}

// Qt tries the families in order and takes the first one installed.
QFont japaneseFont() {
    QFont font;
    // The classic face where it exists, else the Japanese face fontconfig offers.
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                      QStringLiteral("Noto Sans CJK JP")});
    return font;
}

bool isBlackKey(int note) {
    // The double modulo keeps the residue in 0–11 even for negative notes. Counted from C = 0,
    // residues 1, 3, 6, 8 and 10 are the black keys.
    switch (((note % 12) + 12) % 12) {
        case 1:
        case 3:
        case 6:
        case 8:
        case 10:
            return true;
        default:
            return false;
    }
}

// The top row of the note axis and its row count: notes 81 down to 28, matching the 54-row span of
// the view math.
constexpr int kFirstNote = 81;
constexpr int kNoteRows = 54;

}  // namespace

PitchEditorView::PitchEditorView(session::EditorSession& session, QWidget* parent)
    : QWidget(parent), m_session(session) {
    // Strong focus is needed for the Space key to reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    // paintEvent fills the whole widget first, so Qt need not clear it beforehand.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_labelFont = japaneseFont();
    m_labelFont.setPixelSize(10);
    m_segmentFont = japaneseFont();
    m_segmentFont.setPointSize(9);

    m_hbar = new QScrollBar(Qt::Horizontal, this);
    m_hbar->setObjectName(QStringLiteral("hscroll1064"));
    m_vbar = new QScrollBar(Qt::Vertical, this);
    m_vbar->setObjectName(QStringLiteral("vscroll1065"));
    const auto button = [this](const char* text, const char* name, int command) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::fromLatin1(name));
        // The buttons never take focus, so keyboard input stays on the view after a click.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, [this, command] { runCommand(command); });
        return b;
    };
    m_timeOut = button("-", "timeZoomOut1066", kCmdTimeZoomOut);
    m_timeIn = button("+", "timeZoomIn1067", kCmdTimeZoomIn);
    m_pitchOut = button("-", "pitchZoomOut1068", kCmdPitchZoomOut);
    m_pitchIn = button("+", "pitchZoomIn1069", kCmdPitchZoomIn);
    // The scroll values are read again in viewGeometry during painting, so a repaint is all that a
    // scroll needs.
    connect(m_hbar, &QScrollBar::valueChanged, this, [this] { update(); });
    connect(m_vbar, &QScrollBar::valueChanged, this, [this] { update(); });

    m_pitchIn->setEnabled(false);  // s starts at the largest step
    // Children are placed before refresh because refresh measures the edit area from the current
    // layout.
    layoutChildren();
    refresh();
}

PitchEditorView::~PitchEditorView() = default;

double PitchEditorView::framesPerPixel() const {
    return m_session.editor().viewScale();
}

void PitchEditorView::setPlaying(bool playing) {
    m_playing = playing;
}

bool PitchEditorView::isPlaying() const {
    // Playback counts as running while the flag is set or a play cursor (any non-negative frame)
    // is shown.
    return m_playing || m_playCursor >= 0;
}

ViewGeometry PitchEditorView::viewGeometry() const {
    ViewGeometry v;
    // The edit area is what is left after the axis margin on the left, the ruler on top, and one
    // scroll-bar extent on the right and at the bottom. Negative sizes become 0.
    v.areaLeft = m_axisWidth;
    v.areaTop = m_rulerHeight;
    v.areaWidth = std::max(0, width() - m_axisWidth - m_barExtent);
    v.areaHeight = std::max(0, height() - m_rulerHeight - m_barExtent);
    // At least one frame per pixel, so the geometry never divides by zero or zooms in beyond
    // single frames.
    v.framesPerPixel = std::max(1.0, framesPerPixel());
    // The horizontal scroll value is in pixels at the current scale, not in frames.
    v.hScroll = m_hbar->value();
    v.axis = m_axis;
    v.rowHeight = m_rowHeight;
    v.vScroll = m_vbar->value();
    return v;
}

int64_t PitchEditorView::viewFrameCount() const {
    const auto& editor = m_session.editor();
    int64_t frames = 0;
    if (editor.sampleRate() > 0) {
        // Converts the audio's frame count from its own sample rate to view frames. With no sample
        // rate the audio contributes nothing.
        frames = int64_t(double(editor.frameCount()) * kViewFrameRate / editor.sampleRate());
    }
    if (!editor.model().empty()) {
        // Extended to the last segment's end, so segments running past the audio can still be
        // scrolled to and clicked.
        frames = std::max(frames, frameOfMs(editor.model().segments.back().endMs()));
    }
    return frames;
}

int64_t PitchEditorView::frameAt(double x) const {
    const double frame = viewGeometry().frameOfX(x);
    // Rounds down to a whole frame and keeps it within 0 and the view's frame count.
    return std::clamp<int64_t>(int64_t(std::floor(frame)), 0, viewFrameCount());
}

bool PitchEditorView::inEditArea(const QPoint& p) const {
    const ViewGeometry v = viewGeometry();
    return p.x() >= v.areaLeft && p.x() < v.areaLeft + v.areaWidth && p.y() >= v.areaTop &&
           p.y() < v.areaTop + v.areaHeight;
}

void PitchEditorView::layoutChildren() {
    const QFontMetrics metrics(m_labelFont);
    // The margin is nine 'a' widths of the label font but at least 40 pixels. The 'a' width is at
    // least 1 so an empty font still gives a margin.
    const int aWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('a')));
    m_axisWidth = std::max(40, aWidth * 9);
    m_rulerHeight = metrics.height() + 8;
    m_barExtent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int w = width();
    const int h = height();
    const int half = m_axisWidth / 2;
    // The time zoom buttons share the bottom-left corner under the axis margin, each taking half
    // its width.
    m_timeOut->setGeometry(0, h - m_barExtent, half, m_barExtent);
    m_timeIn->setGeometry(half, h - m_barExtent, m_axisWidth - half, m_barExtent);
    m_hbar->setGeometry(m_axisWidth, h - m_barExtent, std::max(0, w - m_axisWidth - m_barExtent),
                        m_barExtent);
    m_pitchOut->setGeometry(w - m_barExtent, 0, m_barExtent, m_barExtent);
    m_pitchIn->setGeometry(w - m_barExtent, m_barExtent, m_barExtent, m_barExtent);
    // The vertical bar starts under the two pitch buttons and ends one extent above the bottom,
    // leaving the corner square that paintEvent fills.
    m_vbar->setGeometry(w - m_barExtent, 2 * m_barExtent, m_barExtent,
                        std::max(0, h - 3 * m_barExtent));
}

void PitchEditorView::updateScrollRanges() {
    const ViewGeometry v = viewGeometry();
    // The content width in pixels, rounded up. For example, 441000 frames at 1024 frames per pixel
    // is 431 pixels, so a 600-pixel area gets a scroll range of 0.
    const int64_t content = int64_t(std::ceil(double(viewFrameCount()) / v.framesPerPixel));
    m_hbar->setRange(0, int(std::max<int64_t>(0, content - v.areaWidth)));
    m_hbar->setPageStep(std::max(1, v.areaWidth));
    m_hbar->setSingleStep(std::max(1, v.areaWidth / 20));
    // The vertical range depends on the axis and row height, so every change to either must call
    // this again before setting a scroll value.
    m_vbar->setRange(0, verticalScrollMax(m_axis, m_rowHeight, v.areaHeight));
    m_vbar->setPageStep(std::max(1, v.areaHeight));
    m_vbar->setSingleStep(std::max(1, m_rowHeight));
}

void PitchEditorView::updateZoomButtons() {
    const ZoomState z = timeZoomState(framesPerPixel(), m_maxFramesPerPixel);
    m_timeOut->setEnabled(z.canZoomOut);
    m_timeIn->setEnabled(z.canZoomIn);
}

void PitchEditorView::refresh() {
    auto& editor = m_session.editor();
    m_maxFramesPerPixel = maxFramesPerPixel(editor.frameCount());
    // The view is never wider out than the zoom-out limit.
    if (editor.frameCount() > 0 && editor.viewScale() > double(m_maxFramesPerPixel))
        editor.setViewScale(double(m_maxFramesPerPixel));
    updateZoomButtons();
    updateScrollRanges();
    const bool newSentence =
        editor.checksum() != m_shownChecksum || editor.model().segments.size() != m_shownSegments;
    m_shownChecksum = editor.checksum();
    m_shownSegments = editor.model().segments.size();
    if (newSentence && !editor.model().empty()) {
        // A new sentence is shown whole: the closest zoom step at which it fits the width.
        const int width = std::max(1, viewGeometry().areaWidth);
        double scale = 1.0;
        // Doubles from 1 until the audio fits the width or the limit is reached. For example,
        // 441000 frames in 600 pixels stop at 1024, since 441000 ÷ 512 = 861 is still too wide.
        while (scale < double(m_maxFramesPerPixel) && double(editor.frameCount()) / scale > width)
            scale *= 2.0;
        editor.setViewScale(scale);
        updateZoomButtons();
        showSentenceVertically();
    }
    update();
}

void PitchEditorView::showSentenceVertically() {
    if (!m_fitToSentence) {
        // Without fitting, the row height stays and only the scroll moves to centre the first mean
        // pitch.
        updateScrollRanges();
        centreVertically();
        return;
    }
    fitVerticalScale();
    // The range must follow the fitted row height before setValue, since a scroll bar clamps
    // values to its current range.
    updateScrollRanges();
    const ViewGeometry v = viewGeometry();
    // No result leaves the scroll where it is.
    if (const auto pos =
            rangeCentringScroll(m_session.editor().model(), m_axis, m_rowHeight, v.areaHeight)) {
        m_vbar->setValue(*pos);
    }
}

void PitchEditorView::setFitToSentence(bool fit) {
    m_fitToSentence = fit;
}

void PitchEditorView::setRowHeight(int rowHeight) {
    // Heights below the smallest fit step are allowed, but zooming out is then refused, as with
    // zoomPitchOut.
    m_rowHeight = std::clamp(rowHeight, 1, kMaxRowHeight);
    m_pitchIn->setEnabled(m_rowHeight < kMaxRowHeight);
    m_pitchOut->setEnabled(m_rowHeight > kMinFitRowHeight);
    updateScrollRanges();
    centreVertically();
    update();
}

void PitchEditorView::centreVertically() {
    const ViewGeometry v = viewGeometry();
    if (const auto pos =
            centringScroll(m_session.editor().model(), m_axis, m_rowHeight, v.areaHeight)) {
        m_vbar->setValue(*pos);
    }
}

void PitchEditorView::fitVerticalScale() {
    const ViewGeometry v = viewGeometry();
    // When nothing fits, the row height and button states stay as they were.
    if (const auto fit = fitRowHeight(m_session.editor().model(), m_axis, v.areaHeight)) {
        m_rowHeight = fit->rowHeight;
        m_pitchIn->setEnabled(fit->canZoomIn);
        m_pitchOut->setEnabled(fit->canZoomOut);
    }
}

void PitchEditorView::setAxisMode(AxisMode mode) {
    m_axis = mode;
    // A new axis refits the row height, then recentres on the first mean rather than on the whole
    // range.
    fitVerticalScale();
    updateScrollRanges();
    centreVertically();
    update();
}

void PitchEditorView::zoomTime(bool in) {
    const double old = std::max(1.0, framesPerPixel());
    // The frame at the left edge is kept across the zoom. For example, scroll 100 at 512 frames
    // per pixel is frame 51200, which becomes scroll 50 at 1024.
    const double leftFrame = m_hbar->value() * old;
    const ZoomState z =
        in ? zoomTimeIn(old, m_maxFramesPerPixel) : zoomTimeOut(old, m_maxFramesPerPixel);
    m_session.editor().setViewScale(z.framesPerPixel);
    // The range is updated first, so the new value is not clamped to the old, shorter range.
    updateScrollRanges();
    m_hbar->setValue(int(leftFrame / z.framesPerPixel));
    m_timeOut->setEnabled(z.canZoomOut);
    m_timeIn->setEnabled(z.canZoomIn);
    update();
}

void PitchEditorView::zoomPitch(bool in) {
    const RowHeightState r = in ? zoomPitchIn(m_rowHeight) : zoomPitchOut(m_rowHeight);
    m_rowHeight = r.rowHeight;
    m_pitchIn->setEnabled(r.canZoomIn);
    m_pitchOut->setEnabled(r.canZoomOut);
    updateScrollRanges();
    centreVertically();
    update();
}

bool PitchEditorView::isCommandEnabled(int id) const {
    const auto& editor = m_session.editor();
    switch (id) {
        case kCmdUndo:
            // Commands that change the model are disabled during playback.
            return editor.canUndo() && !isPlaying();
        case kCmdRedo:
            return editor.canRedo() && !isPlaying();
        case kCmdVoiceDevoiced:
            return editor.canVoiceDevoicedVowels() && !isPlaying();
        case kCmdSelectAll:
            return !isPlaying() && !editor.model().empty();
        case kCmdTimeZoomOut:
            // Zoom commands follow their buttons, so menu items and buttons always agree.
            return m_timeOut->isEnabled();
        case kCmdTimeZoomIn:
            return m_timeIn->isEnabled();
        case kCmdPitchZoomOut:
            return m_pitchOut->isEnabled();
        case kCmdPitchZoomIn:
            return m_pitchIn->isEnabled();
        default:
            // Commands not listed here are always enabled and are left to whoever handles
            // commandRequested.
            return true;
    }
}

bool PitchEditorView::isCommandChecked(int id) const {
    switch (id) {
        case kCmdAxisNote:
            return m_axis == AxisMode::Note;
        case kCmdAxisLinear:
            return m_axis == AxisMode::Linear;
        case kCmdAxisLog:
            return m_axis == AxisMode::Log;
        case kCmdCursorEdit:
            return m_cursor == CursorMode::Edit;
        case kCmdCursorLine:
            return m_cursor == CursorMode::Line;
        case kCmdCursorFreehand:
            return m_cursor == CursorMode::Freehand;
        default:
            return false;
    }
}

void PitchEditorView::runCommand(int id) {
    // Every path, including buttons and the context menu, is checked here, so a disabled command
    // does nothing.
    if (!isCommandEnabled(id)) {
        return;
    }
    auto& editor = m_session.editor();
    switch (id) {
        case kCmdAxisNote:
            setAxisMode(AxisMode::Note);
            break;
        case kCmdAxisLinear:
            setAxisMode(AxisMode::Linear);
            break;
        case kCmdAxisLog:
            setAxisMode(AxisMode::Log);
            break;
        case kCmdCursorEdit:
            m_cursor = CursorMode::Edit;
            break;
        case kCmdCursorLine:
            m_cursor = CursorMode::Line;
            break;
        case kCmdCursorFreehand:
            m_cursor = CursorMode::Freehand;
            break;
        case kCmdTimeZoomOut:
            zoomTime(false);
            break;
        case kCmdTimeZoomIn:
            zoomTime(true);
            break;
        case kCmdPitchZoomOut:
            zoomPitch(false);
            break;
        case kCmdPitchZoomIn:
            zoomPitch(true);
            break;
        // Undo, redo and the voicing ask the session to resynthesize through the editor
        // state's request; the window then shows the result.
        case kCmdUndo:
            if (editor.undo()) {
                refresh();
                emit modelEdited();
            }
            break;
        case kCmdRedo:
            if (editor.redo()) {
                refresh();
                emit modelEdited();
            }
            break;
        case kCmdVoiceDevoiced:
            if (editor.voiceDevoicedVowels()) {
                refresh();
                emit modelEdited();
            }
            break;
        case kCmdSelectAll:
            editor.model().selectAll();
            update();
            break;
        default:
            // Commands this view does not handle are passed up to the owner.
            emit commandRequested(id);
            break;
    }
}

void PitchEditorView::setPlayhead(int64_t frame) {
    m_session.editor().setPlayhead(frame);
    emit playheadMoved(frame);
    update();
}

void PitchEditorView::scrollToPlayhead() {
    const ViewGeometry v = viewGeometry();
    const int64_t playhead = m_session.editor().playhead();
    const double x = v.xOfFrame(double(playhead));
    const double pixel = double(playhead) / v.framesPerPixel;
    if (x < v.areaLeft) {
        // A playhead left of the view is placed 50 pixels in from the left edge, and one right of
        // the view is centred. Inside the view nothing scrolls.
        m_hbar->setValue(int(pixel) - 50);
    } else if (x >= v.areaLeft + v.areaWidth) {
        m_hbar->setValue(int(pixel) - v.areaWidth / 2);
    }
}

void PitchEditorView::setPlayCursor(std::int64_t frame) {
    const ViewGeometry v = viewGeometry();
    const int64_t old = m_playCursor;
    // A negative frame means no play cursor. The old position is kept so its strip can be erased.
    m_playCursor = frame;
    if (frame >= 0) {
        const double x = v.xOfFrame(double(frame));
        if (x < v.areaLeft || x >= v.areaLeft + v.areaWidth) {
            // A cursor outside the view scrolls it to the left edge and repaints everything, since
            // all content has moved.
            m_hbar->setValue(int(double(frame) / v.framesPerPixel));
            update();
            return;
        }
        // Only 3-pixel strips around the new and old cursor are repainted, which keeps playback
        // updates small.
        update(QRect(int(x) - 1, v.areaTop, 3, v.areaHeight));
    }
    if (old >= 0) {
        update(QRect(int(v.xOfFrame(double(old))) - 1, v.areaTop, 3, v.areaHeight));
    }
}

void PitchEditorView::afterModelChange() {
    // The model is resynthesized before refresh, so the view and listeners of modelEdited see the
    // new result.
    m_session.resynthesizeFromModel(true);
    refresh();
    emit modelEdited();
}

// --- input ---------------------------------------------------------------------------------

namespace {
Pointer pointerOf(const QPoint& p, Qt::KeyboardModifiers modifiers) {
    return Pointer{double(p.x()), double(p.y()), (modifiers & Qt::ShiftModifier) != 0,
                   (modifiers & Qt::ControlModifier) != 0};
}
}  // namespace

void PitchEditorView::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        // Any drag in progress is finished at the last known position before the menu opens, so no
        // gesture stays active while the menu runs.
        endGestureAt(m_lastPointer);
        showContextMenu(event->globalPosition().toPoint());
        return;
    }
    // Only a left press inside the edit area while not playing and with no gesture in progress
    // starts anything.
    if (event->button() != Qt::LeftButton || !inEditArea(p) || isPlaying() || m_gesture.active()) {
        return;
    }
    setFocus();
    m_lastPointer = p;
    auto& editor = m_session.editor();
    if (!editor.model().empty()) {
        // A gesture needs segments, but the playhead below moves even on an empty model.
        m_gesture.press(editor, viewGeometry(), m_cursor, pointerOf(p, event->modifiers()));
    }
    setPlayhead(frameAt(p.x()));
}

void PitchEditorView::autoScrollToward(const QPoint& p) {
    const ViewGeometry v = viewGeometry();
    if (p.x() < v.areaLeft) {
        // Each move outside the area scrolls one single step toward the pointer, so a drag past an
        // edge keeps scrolling as the mouse moves.
        m_hbar->setValue(m_hbar->value() - m_hbar->singleStep());
    } else if (p.x() >= v.areaLeft + v.areaWidth) {
        m_hbar->setValue(m_hbar->value() + m_hbar->singleStep());
    }
    if (p.y() < v.areaTop) {
        m_vbar->setValue(m_vbar->value() - m_vbar->singleStep());
    } else if (p.y() >= v.areaTop + v.areaHeight) {
        m_vbar->setValue(m_vbar->value() + m_vbar->singleStep());
    }
}

void PitchEditorView::mouseMoveEvent(QMouseEvent* event) {
    // Mouse tracking is off, so moves arrive only while a button is held. Only an active gesture
    // uses them.
    if (!m_gesture.active()) {
        return;
    }
    const QPoint p = event->position().toPoint();
    if (!inEditArea(p)) {
        autoScrollToward(p);
    }
    m_lastPointer = p;
    m_gesture.move(m_session.editor(), viewGeometry(), pointerOf(p, event->modifiers()));
    update();
}

void PitchEditorView::endGestureAt(const QPoint& p) {
    if (!m_gesture.active()) {
        return;
    }
    const bool changed =
        m_gesture.release(m_session.editor(), viewGeometry(), pointerOf(p, Qt::NoModifier));
    if (changed) {
        afterModelChange();
    }
    update();
}

void PitchEditorView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        endGestureAt(event->position().toPoint());
    }
}

void PitchEditorView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    const ViewGeometry v = viewGeometry();
    // A double click in the axis margin below the ruler changes the axis.
    if (event->button() == Qt::LeftButton && p.x() < v.areaLeft && p.y() >= v.areaTop) {
        // Cycles the axis without fitting the scale or moving the scroll range.
        m_axis = m_axis == AxisMode::Note     ? AxisMode::Linear
                 : m_axis == AxisMode::Linear ? AxisMode::Log
                                              : AxisMode::Note;
        update();
        return;
    }
    // Qt delivers the second press of a double click here, so other double clicks are handled as a
    // normal press.
    mousePressEvent(event);
}

void PitchEditorView::wheelEvent(QWheelEvent* event) {
    // Partial deltas add up until they make a whole 120-unit notch. Two deltas of 60 give one
    // notch, and the remainder keeps its sign.
    m_wheelRemainder += event->angleDelta().y();
    const int notches = m_wheelRemainder / 120;
    m_wheelRemainder -= notches * 120;
    event->accept();
    if (notches == 0) {
        return;
    }
    const double fpp = std::max(1.0, framesPerPixel());
    // Each notch moves the playhead one pixel, earlier for a positive delta. The pixel is taken
    // back to a frame and clamped to the view's frames.
    const double pixel = std::floor(double(m_session.editor().playhead()) / fpp) - notches;
    const int64_t frame = std::clamp<int64_t>(int64_t(pixel * fpp), 0, viewFrameCount());
    setPlayhead(frame);
    scrollToPlayhead();
}

void PitchEditorView::keyPressEvent(QKeyEvent* event) {
    // Auto-repeat is ignored so holding Space sends play only once.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        emit playRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PitchEditorView::showContextMenu(const QPoint& globalPos) {
    QMenu menu(this);
    const auto add = [&](const QString& text, int id, QActionGroup* group = nullptr) {
        QAction* action = menu.addAction(text);
        action->setData(id);
        action->setEnabled(isCommandEnabled(id));
        if (group) {
            // Grouped items are checkable and exclusive within their group, showing the current
            // cursor or axis.
            action->setCheckable(true);
            action->setChecked(isCommandChecked(id));
            group->addAction(action);
        }
    };
    // The pitch edit items in the order of the main menu's pitch edit submenu.
    add(QStringLiteral("元に戻す(&U)\tCtrl+Z"), kCmdUndo);
    add(QStringLiteral("やり直し(&R)\tCtrl+Y"), kCmdRedo);
    add(QStringLiteral("すべてを選択(&A)\tCtrl+A"), kCmdSelectAll);
    add(QStringLiteral("無声母音の有声化(&V)"), kCmdVoiceDevoiced);
    menu.addSeparator();
    QActionGroup cursors(&menu);
    add(QStringLiteral("エディット"), kCmdCursorEdit, &cursors);
    add(QStringLiteral("直線"), kCmdCursorLine, &cursors);
    add(QStringLiteral("フリーハンド"), kCmdCursorFreehand, &cursors);
    menu.addSeparator();
    QActionGroup axes(&menu);
    add(QStringLiteral("音程"), kCmdAxisNote, &axes);
    add(QStringLiteral("リニア"), kCmdAxisLinear, &axes);
    add(QStringLiteral("対数"), kCmdAxisLog, &axes);
    QAction* chosen = nullptr;
    // The chosen action is only recorded here. The command runs after exec returns, once the menu
    // is closed, while its actions still exist.
    connect(&menu, &QMenu::triggered, &menu, [&chosen](QAction* action) { chosen = action; });
    menu.exec(globalPos);
    if (chosen) {
        runCommand(chosen->data().toInt());
    }
}

void PitchEditorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
    updateScrollRanges();
    // The first real size: a sentence set before it is centred again in the actual height.
    // A fitted sentence is fitted again to every new height.
    const bool newHeight = event->oldSize().height() != height();
    if (!m_session.editor().model().empty() &&
        (event->oldSize().height() < 50 || (m_fitToSentence && newHeight)))
        showSentenceVertically();
}

// --- painting ------------------------------------------------------------------------------

void PitchEditorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const ViewGeometry v = viewGeometry();
    // The whole widget is filled first, as WA_OpaquePaintEvent requires.
    painter.fillRect(rect(), palette().window());
    const QRect area(v.areaLeft, v.areaTop, v.areaWidth, v.areaHeight);

    painter.save();
    // The grid and segments are clipped to the edit area so scrolled content never spills over the
    // ruler or margin.
    painter.setClipRect(area);
    paintGrid(painter, v);
    painter.restore();

    painter.save();
    painter.setClipRect(QRect(0, v.areaTop, v.areaLeft, v.areaHeight));
    paintAxis(painter, v);
    painter.restore();

    paintRuler(painter, v);

    painter.save();
    painter.setClipRect(area);
    paintSegments(painter, v);
    paintCurve(painter, v);
    if (m_gesture.active() && m_gesture.state() == DragState::Line) {
        // Difference mode inverts what lies under the line, so the straight-line preview shows on
        // any background.
        painter.setCompositionMode(QPainter::CompositionMode_Difference);
        painter.setPen(QPen(Qt::white, 1));
        painter.drawLine(QPointF(m_gesture.pressX(), m_gesture.pressY()),
                         QPointF(m_gesture.lastX(), m_gesture.lastY()));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (m_playCursor >= 0) {
        const int x = int(std::floor(v.xOfFrame(double(m_playCursor))));
        painter.fillRect(QRect(x, v.areaTop, 1, v.areaHeight), colour(kPlayCursorColour));
    }
    painter.restore();

    // The corner between the scroll bars in the application's window colour (not the dark
    // background a parent may hand down to its panels), then the playhead as an inverted column.
    painter.fillRect(QRect(width() - m_barExtent, height() - m_barExtent, m_barExtent, m_barExtent),
                     QApplication::palette(this).window());
    // The playhead is drawn last and outside the clip. It is drawn only when its column lies in
    // the edit area, inverting the pixels under it.
    const int x = int(std::floor(v.xOfFrame(double(m_session.editor().playhead()))));
    if (x >= v.areaLeft && x < v.areaLeft + v.areaWidth) {
        painter.setCompositionMode(QPainter::CompositionMode_Difference);
        painter.fillRect(QRect(x, v.areaTop, 1, v.areaHeight), Qt::white);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
}

void PitchEditorView::paintRuler(QPainter& painter, const ViewGeometry& v) {
    const QRect ruler(0, 0, width() - m_barExtent, m_rulerHeight);
    painter.fillRect(ruler, colour(kRulerBackground));
    painter.setFont(m_labelFont);
    painter.setPen(Qt::white);
    const QFontMetrics metrics(m_labelFont);
    painter.save();
    painter.setClipRect(QRect(v.areaLeft, 0, v.areaWidth, m_rulerHeight));
    // Ticks are at least 90 pixels apart.
    const double step = tickStepMs(v.framesPerPixel, 90);
    // The first tick is the last multiple of the step at or before the left edge, and not before
    // 0.
    const double firstMs = std::floor(v.msOfX(v.areaLeft) / step) * step;
    const double lastMs = v.msOfX(v.areaLeft + v.areaWidth);
    // One extra step past the right edge lets a label that starts just outside the view still show
    // its visible part.
    for (double t = std::max(0.0, firstMs); t <= lastMs + step; t += step) {
        const double x = v.xOfMs(t);
        painter.drawLine(QPointF(x, m_rulerHeight - 5), QPointF(x, m_rulerHeight));
        painter.drawText(QPointF(x + 2, metrics.ascent() + 2),
                         QString::fromStdString(formatTickLabel(t)));
    }
    painter.restore();
    // The playhead's position at the right end of the ruler.
    const auto& editor = m_session.editor();
    const QString position = QString::fromStdString(formatFramePosition(
        editor.playhead(), editor.sampleRate() > 0 ? editor.sampleRate() : kViewFrameRate));
    const int textWidth = metrics.horizontalAdvance(position) + 8;
    const QRect box(ruler.right() - textWidth, 0, textWidth, m_rulerHeight);
    // The box is filled first so tick labels under the position text are hidden.
    painter.fillRect(box, colour(kRulerBackground));
    painter.drawText(box, Qt::AlignCenter, position);
}

void PitchEditorView::paintGrid(QPainter& painter, const ViewGeometry& v) {
    const QRectF area(v.areaLeft, v.areaTop, v.areaWidth, v.areaHeight);
    if (m_axis == AxisMode::Note) {
        painter.fillRect(area, colour(kNoteRowLight));
        const double s = m_rowHeight;
        // The rows alternate with row 0 dark; the first fill gives the light colour below the last
        // row.
        for (int row = 0; row < kNoteRows; ++row) {
            const double top = v.areaTop + row * s - v.vScroll;
            painter.fillRect(QRectF(v.areaLeft, top, v.areaWidth, s),
                             colour(row % 2 == 0 ? kNoteRowDark : kNoteRowLight));
        }
        return;
    }
    painter.fillRect(area, colour(kFrequencyBackground));
    painter.setPen(QPen(colour(kFrequencyGrid), 1, Qt::DotLine));
    // Dotted lines every 10 Hz on the linear axis and every 20 Hz on the log axis, from 40 Hz up.
    const int stepHz = m_axis == AxisMode::Linear ? 10 : 20;
    const int lastHz = m_axis == AxisMode::Linear ? 870 : 860;
    for (int hz = 40; hz <= lastHz; hz += stepHz) {
        // Rounding down and adding 0.5 puts each 1-pixel line on a pixel centre, so it is drawn
        // sharp.
        const double y = std::floor(v.yOfHz(hz)) + 0.5;
        painter.drawLine(QPointF(v.areaLeft, y), QPointF(v.areaLeft + v.areaWidth, y));
    }
}

void PitchEditorView::paintAxis(QPainter& painter, const ViewGeometry& v) {
    const QRectF margin(0, v.areaTop, v.areaLeft, v.areaHeight);
    painter.setFont(m_labelFont);
    const QFontMetrics metrics(m_labelFont);
    if (m_axis == AxisMode::Note) {
        // A keyboard: white keys across, black keys at half width, a line under each C and F.
        painter.fillRect(margin, Qt::white);
        const double s = m_rowHeight;
        for (int row = 0; row < kNoteRows; ++row) {
            const int note = kFirstNote - row;
            const double top = v.areaTop + row * s - v.vScroll;
            if (isBlackKey(note)) {
                painter.fillRect(QRectF(0, top, v.areaLeft / 2.0, s), Qt::black);
            }
            const int inOctave = note % 12;
            if (inOctave == 0 || inOctave == 5) {
                painter.setPen(Qt::black);
                painter.drawLine(QPointF(0, top + s - 0.5), QPointF(v.areaLeft, top + s - 0.5));
            }
            if (inOctave == 0) {
                painter.setPen(Qt::black);
                // Octaves are numbered so that note 60 is labelled C3.
                const QString label = QStringLiteral("C%1").arg(note / 12 - 2);
                painter.drawText(QRectF(v.areaLeft / 2.0, top + s - metrics.height(),
                                        v.areaLeft / 2.0 - 2, metrics.height()),
                                 Qt::AlignRight | Qt::AlignVCenter, label);
            }
        }
        painter.setPen(colour(kFrameColour));
        painter.drawLine(QPointF(v.areaLeft - 0.5, v.areaTop),
                         QPointF(v.areaLeft - 0.5, v.areaTop + v.areaHeight));
        return;
    }
    painter.fillRect(margin, colour(kRulerBackground));
    painter.setPen(Qt::white);
    const int stepHz = m_axis == AxisMode::Linear ? 10 : 20;
    const int lastHz = m_axis == AxisMode::Linear ? 870 : 860;
    double lastY = -1e9;
    // Labels run from the highest frequency down, so y grows. The start is kept on the grid: 870
    // on the linear axis and 860 on the log axis.
    for (int hz = lastHz - (lastHz - 40) % stepHz; hz >= 40; hz -= stepHz) {
        const double y = v.yOfHz(hz);
        if (y - lastY < metrics.height()) {
            continue;  // too close to the label above
        }
        painter.drawText(QRectF(0, y - metrics.height() / 2.0, v.areaLeft - 4, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(hz));
        lastY = y;
    }
    // The top strip is covered afterwards so the "(Hz)" heading stays readable over any label.
    painter.fillRect(QRectF(0, v.areaTop, v.areaLeft, metrics.height() + 2),
                     colour(kRulerBackground));
    painter.drawText(QRectF(2, v.areaTop, v.areaLeft - 4, metrics.height() + 2),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("(Hz)"));
}

void PitchEditorView::paintSegments(QPainter& painter, const ViewGeometry& v) {
    painter.setFont(m_segmentFont);
    const QFontMetrics metrics(m_segmentFont);
    // Sound numbers are named from the fragment list when one is set. Otherwise, or when the
    // number is not found, the decimal number is used.
    const std::function<std::string(int)> soundName = [this](int number) {
        if (m_fragments) {
            for (const auto& fragment : m_fragments->entries()) {
                if (fragment.number == number) {
                    return QString::fromStdU16String(fragment.name).toStdString();
                }
            }
        }
        return std::to_string(number);
    };
    for (const PitchSegment& segment : m_session.editor().model().segments) {
        const auto fill = segmentFill(segment.code, segment.selected);
        // Codes without a fill are not drawn at all.
        if (!fill) {
            continue;
        }
        const QString label =
            QString::fromStdString(segmentLabel(segment.code, segment.param, soundName));
        const auto box = segmentBox(segment, v, metrics.horizontalAdvance(label));
        // Skips segments with no box, boxes fully left or right of the view, and boxes whose
        // vertical edges are not finite.
        if (!box || box->right < v.areaLeft || box->left > v.areaLeft + v.areaWidth ||
            !std::isfinite(box->top) || !std::isfinite(box->bottom)) {
            continue;
        }
        const QRectF rect(QPointF(box->left, box->top), QPointF(box->right, box->bottom));
        painter.setPen(colour(kFrameColour));
        painter.setBrush(colour(*fill));
        painter.drawRect(rect);
        if (!label.isEmpty()) {
            painter.setPen(Qt::black);
            painter.drawText(QRectF(rect.left() + 8, rect.top(),
                                    metrics.horizontalAdvance(label) + 4, rect.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, label);
        }
    }
    painter.setBrush(Qt::NoBrush);
}

void PitchEditorView::paintCurve(QPainter& painter, const ViewGeometry& v) {
    // Unvoiced points (no pitch) have no place on the axis: the line breaks there.
    painter.setPen(QPen(colour(kCurveColour), 1));
    QPolygonF curve;
    // Draws the points collected so far. A single point is dropped, since one point makes no line.
    const auto flush = [&] {
        if (curve.size() > 1) {
            painter.drawPolyline(curve);
        }
        curve.clear();
    };
    for (const PitchSegment& segment : m_session.editor().model().segments) {
        for (int i = 0; i < segment.pitchCount(); ++i) {
            const double hz = segment.pitchHz[size_t(i)];
            // The negated test also catches NaN, so any point that is not a positive pitch breaks
            // the line.
            if (!(hz > 0)) {
                flush();
                continue;
            }
            // The curve continues across segment borders; each point is placed one pitch step
            // after the previous one from the segment's start.
            curve << QPointF(v.xOfMs(segment.startMs + kPitchStepMs * i), v.yOfHz(hz));
        }
    }
    flush();
}

}  // namespace mirelva::pitcheditor::ui
