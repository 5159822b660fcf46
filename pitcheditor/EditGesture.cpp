/*
 * Turns one pointer gesture in the pitch editor into edits of the pitch model. A press picks a
 * drag kind from the cursor mode and a hit test, takes an undo snapshot and keeps a copy of the
 * model as it was. Each move restores that copy and reapplies the whole drag from the press point,
 * except freehand drawing, which adds to the stroke from the last pointer position. Release draws
 * a straight line, resizes the pitch of segments whose length changed, and lets the state decide
 * whether the gesture is kept. m_active and m_undoTaken make moves and releases without a working
 * press do nothing.
 */
#include "pitcheditor/EditGesture.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mirelva::pitcheditor {
namespace {

// Codes 54 to 62 (sounds and controls) are never resized by boundary or block drags; they travel
// with the segments next to them.
bool movesWithBlock(int32_t code) {
    return code >= 54 && code <= 62;
}

int32_t wholeMs(double ms) {
    return int32_t(std::trunc(ms));
}

constexpr int32_t kNoBound = std::numeric_limits<int32_t>::max();

}  // namespace

// Drags let a segment grow to twice this base: pauses (codes 49 to 52) use a fixed base, other
// segments the sum of their head and tail bases.
int32_t dragBaseMs(const PitchSegment& segment) {
    if (segment.code >= 49 && segment.code <= 52) {
        return kPauseBaseMs;
    }
    return segment.baseHeadMs + segment.baseTailMs;
}

// Widget to content coordinates: subtract the drawing area's origin, then add the scroll offset.
double EditGesture::contentX(const ViewGeometry& view, double x) const {
    return x - view.areaLeft + view.hScroll;
}

double EditGesture::contentY(const ViewGeometry& view, double y) const {
    return y - view.areaTop + view.vScroll;
}

// Shift extends from the first selected segment to the hit one; without shift, pressing an already
// selected segment keeps the whole selection so a block of segments can be dragged.
void EditGesture::selectForPress(PitchModel& model, size_t index, bool shift) {
    if (!model.hasSelection()) {
        model.select(index);
    } else if (shift) {
        model.select(*model.selFirst, index);
    } else if (!model.segments[index].selected) {
        model.select(index);
    }
}

void EditGesture::press(PitchEditorState& state, const ViewGeometry& view, CursorMode mode,
                        const Pointer& pointer) {
    m_active = true;
    m_state = DragState::None;
    m_press = pointer;
    m_last = pointer;
    m_pressContentX = contentX(view, pointer.x);
    m_pressContentY = contentY(view, pointer.y);
    m_pressMs = view.msOfContentX(m_pressContentX);
    // Every press takes a snapshot; only a press on empty space with nothing selected gives it
    // back below.
    state.pushUndo();
    m_undoTaken = true;

    PitchModel& model = state.model();
    switch (mode) {
        case CursorMode::Edit: {
            const bool wasEmpty = !model.hasSelection();
            const Hit hit = hitTest(model, view, pointer.x, pointer.y);
            m_index = hit.index;
            switch (hit.kind) {
                case HitKind::None:
                    model.deselect();
                    if (wasEmpty) {
                        state.discardSnapshot();
                        m_undoTaken = false;
                    }
                    break;
                case HitKind::PitchEdge:
                    selectForPress(model, hit.index, pointer.shift);
                    // With nothing selected before, the edge drags that segment's pitch; with a
                    // selection it moves the selection instead.
                    m_state = wasEmpty ? DragState::PitchDrag : DragState::BlockMove;
                    break;
                case HitKind::Body:
                    selectForPress(model, hit.index, pointer.shift);
                    m_state = DragState::BlockMove;
                    break;
                // End hits leave the selection as it is and drag that segment's length or its left
                // boundary.
                case HitKind::RightEnd:
                    m_state = DragState::DurationDrag;
                    break;
                case HitKind::LeftEnd:
                    m_state = DragState::BoundaryDrag;
                    break;
            }
            break;
        }
        case CursorMode::Line:
            m_state = DragState::Line;
            break;
        case CursorMode::Freehand:
            m_state = DragState::Freehand;
            break;
    }
    // Drags apply relative to the pitch and start at this press, also for a selection kept
    // from an earlier press whose own drag has changed the segments since.
    for (size_t i = 0; i < model.segments.size(); ++i) {
        if (model.segments[i].selected) {
            model.selectSegment(i);
        }
    }
    // Each move restores this copy, so its result depends only on the press and the current
    // pointer, not on earlier moves.
    m_atPress = model;
}

void EditGesture::move(PitchEditorState& state, const ViewGeometry& view, const Pointer& pointer) {
    // Without a press that kept its snapshot, a move only tracks the pointer.
    if (!m_active || !m_undoTaken) {
        m_last = pointer;
        return;
    }
    PitchModel& model = state.model();
    const double cx = contentX(view, pointer.x);
    const double cy = contentY(view, pointer.y);
    const double pointerMs = view.msOfContentX(cx);
    switch (m_state) {
        case DragState::PitchDrag: {
            model = m_atPress;
            const double delta =
                std::trunc(view.hzOfContentY(cy) - view.hzOfContentY(m_pressContentY));
            std::optional<size_t> previous;
            std::optional<size_t> next;
            if (m_index > 0) {
                previous = m_index - 1;
            }
            if (m_index + 1 < model.segments.size()) {
                next = m_index + 1;
            }
            model.shiftPitch(m_index, delta, previous, next);
            break;
        }
        case DragState::DurationDrag:
            model = m_atPress;
            applyDurationDrag(model, pointerMs);
            break;
        case DragState::BoundaryDrag:
            model = m_atPress;
            applyBoundaryDrag(model, pointerMs);
            break;
        case DragState::BlockMove:
            model = m_atPress;
            applyBlockMove(model, view, pointerMs, cy - m_pressContentY, pointer);
            break;
        case DragState::Freehand:
            // Nothing is restored here: each move draws from the last pointer position, so the
            // stroke accumulates.
            drawLine(model, view, view.msOfContentX(contentX(view, m_last.x)),
                     contentY(view, m_last.y), pointerMs, cy);
            break;
        case DragState::Line:
        case DragState::None:
            break;
    }
    m_last = pointer;
}

bool EditGesture::release(PitchEditorState& state, const ViewGeometry& view,
                          const Pointer& pointer) {
    if (!m_active) {
        return false;
    }
    m_active = false;
    const DragState ended = m_state;
    m_state = DragState::None;
    if (!m_undoTaken) {
        return false;
    }
    m_undoTaken = false;
    PitchModel& model = state.model();
    // A straight line changes nothing during the drag and is drawn once here, from the press point
    // to the release point.
    if (ended == DragState::Line) {
        drawLine(model, view, m_pressMs, m_pressContentY,
                 view.msOfContentX(contentX(view, pointer.x)), contentY(view, pointer.y));
    }
    if (ended == DragState::DurationDrag || ended == DragState::BoundaryDrag ||
        ended == DragState::BlockMove) {
        // Drags only set durations; each segment whose total differs from its total at the press
        // has its pitch resized once here, compared by position up to the shorter list.
        for (size_t i = 0; i < model.segments.size() && i < m_atPress.segments.size(); ++i) {
            PitchSegment& segment = model.segments[i];
            if (segment.totalMs() != m_atPress.segments[i].totalMs()) {
                resizeWithPitch(segment, segment.totalMs());
            }
        }
    }
    // A gesture that left the model as the press found it (a click, or a drag back to the
    // press point) drops its snapshot and is not resynthesized.
    return state.finishGesture();
}

void EditGesture::applyDurationDrag(PitchModel& model, double pointerMs) {
    if (m_index >= model.segments.size()) {
        return;
    }
    PitchSegment& segment = model.segments[m_index];
    // Growth is capped at twice the base but never below the minimum. Example: base 80 ms, pointer
    // 200 ms after the start: the limit is 160, so the segment becomes 160 ms.
    const int32_t limit = std::max(kMinDurationMs, 2 * dragBaseMs(segment));
    const int32_t wanted = std::clamp(wholeMs(pointerMs - segment.startMs), kMinDurationMs, limit);
    const int32_t before = segment.totalMs();
    // Later segments shift from their positions at the press by the change setDuration's result
    // gives, and no start goes below 0 ms.
    const int32_t change = setDuration(segment, wanted) - before;
    for (size_t j = m_index + 1; j < model.segments.size(); ++j) {
        model.segments[j].startMs = std::max(0.0, m_atPress.segments[j].startMs + change);
    }
}

void EditGesture::applyBoundaryDrag(PitchModel& model, double pointerMs) {
    const size_t p = m_index;
    if (p == 0 || p >= model.segments.size()) {
        return;
    }
    // Walks back over sound and control segments, which move with the boundary; b is the nearest
    // resizable segment before them.
    size_t firstMoving = p;
    while (firstMoving > 0 && movesWithBlock(model.segments[firstMoving - 1].code)) {
        --firstMoving;
    }
    if (firstMoving == 0) {
        return;  // nothing before the boundary
    }
    const size_t b = firstMoving - 1;
    const PitchSegment& atP = m_atPress.segments[p];
    const PitchSegment& atB = m_atPress.segments[b];
    // Time from the press to the pointer, truncated; a positive value moves the boundary later.
    int32_t m = wholeMs(pointerMs - m_pressMs);
    if (m > 0) {
        // P gives up what B gains; the segments in between only move.
        const int32_t bound =
            std::max(0, std::min(atP.totalMs() - 16, 2 * dragBaseMs(atB) - atB.totalMs()));
        m = std::min(m, bound);
    } else if (m < 0) {
        // Moving earlier is also limited by the first moving segment's start, so no start passes 0
        // ms.
        const int32_t startBound = int32_t(m_atPress.segments[firstMoving].startMs);
        const int32_t bound = std::max(
            0, std::min({startBound, atB.totalMs() - 16, 2 * dragBaseMs(atP) - atP.totalMs()}));
        m = std::max(m, -bound);
    }
    setDuration(model.segments[b], atB.totalMs() + m);
    for (size_t k = firstMoving; k < p; ++k) {
        model.segments[k].startMs = m_atPress.segments[k].startMs + m;
    }
    // P's start moves by m and its length by -m, so its end stays where it was at the press.
    model.segments[p].startMs = atP.startMs + m;
    setDuration(model.segments[p], atP.totalMs() - m);
}

void EditGesture::applyBlockMove(PitchModel& model, const ViewGeometry& view, double pointerMs,
                                 double dy, const Pointer& pointer) {
    if (!model.hasSelection()) {
        return;
    }
    const auto [low, high] = model.selectionRange();
    const size_t count = model.segments.size();
    // With shift there is no move in time, only the pitch move below.
    if (!pointer.shift) {
        size_t first = low;
        while (first > 0 && movesWithBlock(model.segments[first - 1].code)) {
            --first;
        }
        size_t last = high;
        while (last + 1 < count && movesWithBlock(model.segments[last + 1].code)) {
            ++last;
        }
        // b is the segment just before the extended block and a the one just after; either is null
        // at the ends of the list.
        const PitchSegment* b = first > 0 ? &m_atPress.segments[first - 1] : nullptr;
        const PitchSegment* a = last + 1 < count ? &m_atPress.segments[last + 1] : nullptr;
        int32_t m = wholeMs(pointerMs - m_pressMs);
        if (m > 0) {
            int32_t bound = kNoBound;
            if (b) {
                bound = std::min(bound, 2 * dragBaseMs(*b) - b->totalMs());
            }
            if (a) {
                bound = std::min(bound, a->totalMs() - 16);
            }
            m = std::min(m, std::max(0, bound));
        } else if (m < 0) {
            // Without b the block may move earlier only as far as its first start, keeping it at
            // or after 0 ms.
            int32_t bound = b ? b->totalMs() - 16 : int32_t(m_atPress.segments[first].startMs);
            if (a) {
                bound = std::min(bound, 2 * dragBaseMs(*a) - a->totalMs());
            }
            m = std::max(m, -std::max(0, bound));
        }
        // b absorbs the move at its end and a at its start, so a's end and the list's total length
        // stay as they were.
        if (m != 0) {
            if (b) {
                setDuration(model.segments[first - 1], b->totalMs() + m);
            }
            if (a) {
                model.segments[last + 1].startMs = a->startMs + m;
                setDuration(model.segments[last + 1], a->totalMs() - m);
            }
            for (size_t k = first; k <= last; ++k) {
                model.segments[k].startMs = m_atPress.segments[k].startMs + m;
            }
        }
    }
    // Ctrl keeps the pitch, and no vertical movement means no pitch change.
    if (pointer.ctrl || dy == 0) {
        return;
    }
    for (size_t i = low; i <= high; ++i) {
        const PitchSegment& segment = model.segments[i];
        if (!segment.selected || segment.pitchAtSelect.empty()) {
            continue;
        }
        // The vertical move is converted at each segment's mean pitch from when it was selected,
        // so on an axis that is not linear in Hz the same pixels give different Hz shifts to
        // segments at different heights.
        const double mean = meanPitch(segment.pitchAtSelect);
        const double y = axisYOfHz(view.axis, mean, view.rowHeight);
        const double delta = hzOfAxisY(view.axis, y + dy, view.rowHeight) - mean;
        std::optional<size_t> previous;
        std::optional<size_t> next;
        // Only the ends of the selection range get their outside neighbour.
        if (i == low && i > 0) {
            previous = i - 1;
        }
        if (i == high && i + 1 < count) {
            next = i + 1;
        }
        model.shiftPitch(i, delta, previous, next);
    }
}

void EditGesture::drawLine(PitchModel& model, const ViewGeometry& view, double fromMs, double fromY,
                           double toMs, double toY) {
    const double fromHz = view.hzOfContentY(fromY);
    const double toHz = view.hzOfContentY(toY);
    // Ends less than 1 ms apart set a single point at the pointer.
    if (std::fabs(toMs - fromMs) < 1) {
        model.setPitchAt(toMs, toHz);
        return;
    }
    // Sets every whole millisecond between the ends, interpolated linearly: from 10.4 to 13.6 ms
    // that is 11, 12 and 13.
    const double low = std::ceil(std::min(fromMs, toMs));
    const double high = std::floor(std::max(fromMs, toMs));
    for (double t = low; t <= high; t += 1) {
        const double f = (t - fromMs) / (toMs - fromMs);
        model.setPitchAt(t, fromHz + f * (toHz - fromHz));
    }
}

}  // namespace mirelva::pitcheditor
