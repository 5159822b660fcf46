#pragma once

// The mouse gestures of the pitch editor view without a widget: what a left-button press
// selects and starts, what each pointer move does to the model, and how a release ends the
// gesture. The view feeds client points; the model edits are PitchModel's own operations.
// User-interface thread only.

#include "pitcheditor/PitchEditorState.h"
#include "pitcheditor/ViewMath.h"

#include <optional>

namespace mirelva::pitcheditor {

enum class DragState {
    None = 0,
    PitchDrag = 1,
    DurationDrag = 2,
    Freehand = 3,
    BoundaryDrag = 4,
    Line = 5,
    BlockMove = 6,
};

struct Pointer {
    double x = 0;  // client pixels
    double y = 0;
    bool shift = false;
    bool ctrl = false;
};

// A pause's base duration for the drag limits (codes 49-52).
inline constexpr int32_t kPauseBaseMs = 1000;
// base() of the drag limits: baseHeadMs + baseTailMs, 1000 for pause codes 49-52.
int32_t dragBaseMs(const PitchSegment& segment);

class EditGesture {
  public:
    // A left-button press in the edit area of a non-empty model: takes an undo snapshot,
    // selects (edit mode) and starts the gesture of the cursor mode.
    void press(PitchEditorState& state, const ViewGeometry& view, CursorMode mode,
               const Pointer& pointer);
    // The button is held and the pointer moved: applies the gesture from the press point to
    // the pointer (freehand: from the previous pointer).
    void move(PitchEditorState& state, const ViewGeometry& view, const Pointer& pointer);
    // The button went up. True when the model changed and the sentence must be resynthesized;
    // false when the gesture ended where it started (its snapshot is then gone).
    bool release(PitchEditorState& state, const ViewGeometry& view, const Pointer& pointer);

    DragState state() const { return m_state; }
    // A press is held (a snapshot may be pending).
    bool active() const { return m_active; }
    bool undoTaken() const { return m_undoTaken; }
    // The press point and the latest pointer in client pixels, for the line's rubber band.
    double pressX() const { return m_press.x; }
    double pressY() const { return m_press.y; }
    double lastX() const { return m_last.x; }
    double lastY() const { return m_last.y; }

  private:
    double contentX(const ViewGeometry& view, double x) const;
    double contentY(const ViewGeometry& view, double y) const;
    void selectForPress(PitchModel& model, size_t index, bool shift);
    void applyDurationDrag(PitchModel& model, double pointerMs);
    void applyBoundaryDrag(PitchModel& model, double pointerMs);
    void applyBlockMove(PitchModel& model, const ViewGeometry& view, double pointerMs, double dy,
                        const Pointer& pointer);
    void drawLine(PitchModel& model, const ViewGeometry& view, double fromMs, double fromY,
                  double toMs, double toY);

    bool m_active = false;
    bool m_undoTaken = false;
    DragState m_state = DragState::None;
    size_t m_index = 0;
    Pointer m_press;
    Pointer m_last;
    double m_pressContentX = 0;
    double m_pressContentY = 0;
    double m_pressMs = 0;
    PitchModel m_atPress;  // the model after the press's selection, before any drag
};

}  // namespace mirelva::pitcheditor
