#pragma once

// The pitch editor view's arithmetic without a widget: the time and pitch axes, the zoom
// steps, scroll ranges, ruler texts, segment labels, colours and boxes, and the hit test.

#include "pitcheditor/PitchModel.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace mirelva::pitcheditor {

enum class AxisMode { Note = 0, Linear = 1, Log = 2 };
enum class CursorMode { Edit = 0, Line = 1, Freehand = 2 };

// The time axis counts frames at this rate whatever the wave's own rate.
inline constexpr double kViewFrameRate = 44100.0;
inline constexpr int kDefaultRowHeight = 20;
inline constexpr int kMaxRowHeight = 20;
inline constexpr int kMinFitRowHeight = 4;

// 69 + 12·log2(hz ÷ 440).
double noteOfHz(double hz);

// The y of a pitch from the top of the whole axis (before scrolling), s = the row height.
double axisYOfHz(AxisMode mode, double hz, int rowHeight);
// The pitch at an axis y, clamped to 110-784 Hz.
double hzOfAxisY(AxisMode mode, double y, int rowHeight);
// The height H(s) of the whole axis in pixels.
int axisSpan(AxisMode mode, int rowHeight);
// The edit area's height rounded down to an even number.
inline int evenHeight(int height) {
    return height - height % 2;
}
// 0 … H(s) − the even-rounded height (never below 0).
int verticalScrollMax(AxisMode mode, int rowHeight, int areaHeight);

// ⌊ms × 44.1 + 0.5⌋.
int64_t frameOfMs(double ms);
double msOfFrame(double frame);

// The largest power of two not above frameCount ÷ 200, 1 when that is smaller.
int64_t maxFramesPerPixel(uint64_t frameCount);

struct ZoomState {
    double framesPerPixel;
    bool canZoomOut;
    bool canZoomIn;
};
// The buttons' state at a scale.
ZoomState timeZoomState(double framesPerPixel, int64_t maxFramesPerPixel);
// Doubles the scale when the doubled value is not above the maximum.
ZoomState zoomTimeOut(double framesPerPixel, int64_t maxFramesPerPixel);
// Halves the scale down to 1.
ZoomState zoomTimeIn(double framesPerPixel, int64_t maxFramesPerPixel);

struct RowHeightState {
    int rowHeight;
    bool canZoomOut;
    bool canZoomIn;
};
// "+": s + 2 up to 20.
RowHeightState zoomPitchIn(int rowHeight);
// "-": s − 2, or 1 below 3; the button goes off once s is 4 or less.
RowHeightState zoomPitchOut(int rowHeight);
// The largest s from 20 down to 4 at which the model's lowest and highest points lie within
// the even-rounded area height; nothing when there are no points or none fits. Unvoiced points
// (0 Hz) are left out.
std::optional<RowHeightState> fitRowHeight(const PitchModel& model, AxisMode mode, int areaHeight);
// The scroll position that brings the middle of the voiced pitch range to the middle of the
// area; nothing when no point is voiced.
std::optional<int> rangeCentringScroll(const PitchModel& model, AxisMode mode, int rowHeight,
                                       int areaHeight);
// The scroll position that brings the first segment (codes 41-46 skipped) with a non-zero
// mean pitch to the middle of the area; nothing when there is none or its y is 0.
std::optional<int> centringScroll(const PitchModel& model, AxisMode mode, int rowHeight,
                                  int areaHeight);

// The average of a segment's points as the view places its bar, 440 Hz when it has none.
// Unvoiced points (0 Hz) count as the lowest pitch, as they become once the model has been
// through a state stream, so that a bar is placed the same before and after a row switch.
double meanPitch(const std::vector<double>& pitch);

// A frame position as the ruler writes it: "1m10s500.00ms", "2s0.00ms", "12.50ms".
std::string formatFramePosition(int64_t frames, double sampleRate);
// A ruler tick's label at a round time: "0", "1m", "1m10s", "2s", "500ms", "0.50ms".
std::string formatTickLabel(double ms);
// The ruler's tick step in ms: the smallest round step at least `minPixels` wide.
double tickStepMs(double framesPerPixel, int minPixels);

// The label of a segment in UTF-8, empty when it has none. `soundName` gives a non-verbal
// sound's name by number (codes 54 below 1024); without it the number is written.
std::string segmentLabel(int32_t code, int32_t param,
                         const std::function<std::string(int)>& soundName = {});

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
inline constexpr Rgb kFrameColour{98, 98, 98};
inline constexpr Rgb kRulerBackground{64, 75, 83};
inline constexpr Rgb kCurveColour{80, 80, 80};
inline constexpr Rgb kPlayCursorColour{64, 64, 255};
inline constexpr Rgb kNoteRowDark{197, 204, 210};
inline constexpr Rgb kNoteRowLight{239, 242, 247};
inline constexpr Rgb kFrequencyBackground{202, 212, 213};
inline constexpr Rgb kFrequencyGrid{167, 167, 167};
// The fill of a drawn segment, nothing for codes that are not drawn.
std::optional<Rgb> segmentFill(int32_t code, bool selected);

// Where the view is: the edit area in client pixels, the scales and the scroll positions.
struct ViewGeometry {
    int areaLeft = 0;
    int areaTop = 0;
    int areaWidth = 0;
    int areaHeight = 0;
    double framesPerPixel = 4096.0;
    int hScroll = 0;  // pixels
    AxisMode axis = AxisMode::Note;
    int rowHeight = kDefaultRowHeight;
    int vScroll = 0;  // pixels

    double xOfFrame(double frame) const;
    double frameOfX(double x) const;
    double xOfMs(double ms) const { return xOfFrame(double(frameOfMs(ms))); }
    double msOfX(double x) const { return msOfFrame(frameOfX(x)); }
    double yOfHz(double hz) const;
    double hzOfY(double y) const;
    // Content coordinates: client coordinates plus the scroll positions.
    double hzOfContentY(double contentY) const { return hzOfAxisY(axis, contentY, rowHeight); }
    double msOfContentX(double contentX) const;
    // The vertical middle of the edit area.
    double middleY() const { return areaTop + areaHeight / 2.0; }
};

// The y of a segment's mean pitch in whole client pixels: the middle line of its bar.
double barY(const PitchSegment& segment, const ViewGeometry& view);

// A segment's box in client pixels; nothing for codes that are not drawn. A code-63 box is
// as wide as its label plus 16 pixels.
struct Box {
    double left, top, right, bottom;
};
std::optional<Box> segmentBox(const PitchSegment& segment, const ViewGeometry& view,
                              double labelWidth = 0);

enum class HitKind {
    None,
    PitchEdge,  // 9 or 10 pixels above or below the mean pitch, inside
    Body,       // at most 8 pixels from the mean pitch (or the box's middle line), inside
    RightEnd,   // within 1 pixel of the right end: a duration drag
    LeftEnd,    // within 1 pixel of the left end: a boundary drag
};
struct Hit {
    HitKind kind = HitKind::None;
    size_t index = 0;
};
// The first segment in list order under a client point; codes 41-46, 53 and 55-62 are never hit.
Hit hitTest(const PitchModel& model, const ViewGeometry& view, double x, double y);

}  // namespace mirelva::pitcheditor
