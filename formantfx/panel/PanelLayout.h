// Where everything is on Quellin's 467 x 240 panel and how pointer positions and typed text
// become parameter values: the fader tapers, the hit tests, the meter scale and the numeric
// edit's rounding. No window system here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "formantfx/FormantParameters.h"

namespace mirelva::formantfx::panel {

constexpr int kPanelWidth = 467;
constexpr int kPanelHeight = 240;

// left, top, right, bottom in panel pixels; right and bottom are outside.
struct Rect {
    int left, top, right, bottom;
    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
    constexpr bool contains(int x, int y) const {
        return x >= left && x < right && y >= top && y < bottom;
    }
};

constexpr Rect kPowerSwitch{25, 8, 50, 28};
constexpr Rect kPresetButton{65, 11, 92, 30};
constexpr Rect kModifiedLamp{216, 10, 259, 26};
constexpr Rect kSaveButton{270, 10, 313, 26};
constexpr Rect kAboutArea{364, 221, 456, 240};
constexpr int kPresetMenuX = 92, kPresetMenuY = 11;  // where the preset menu opens

struct Fader {
    std::int32_t parameter;
    Rect slot;
    Rect valueBox;
    int thumbWidth, thumbHeight;
    bool logTaper;  // the gains: travel t gives (10^t - 1) / 9
    // The thumb centre's stops, from the slot's top: value 1 at the top, 0 at the bottom.
    constexpr int topStop() const { return thumbHeight / 2; }
    constexpr int bottomStop() const { return slot.height() - thumbHeight / 2; }
};

constexpr Fader kInputFader{kParamInput, {48, 48, 64, 181}, {15, 188, 49, 204}, 14, 23, true};
constexpr Fader kFormantFader{kParamFormant, {219, 48, 243, 179}, {207, 185, 255, 201}, 22, 23,
                              false};
constexpr Fader kOutputFader{kParamOutput, {403, 48, 419, 181}, {404, 188, 438, 204}, 14, 23, true};
// In the order the hit test tries them.
constexpr const Fader* kFaders[] = {&kFormantFader, &kInputFader, &kOutputFader};

// The normalized value a pointer at panel row `y` sets, clamped to the stops.
float faderValueAt(const Fader& fader, int y);
// The panel row of the thumb's centre for a normalized value.
int thumbCentreFor(const Fader& fader, float value);

// Peak meters: x of each (input left, input right, output left, output right), 14 x 134 pixels.
constexpr int kMeterX[4] = {29, 38, 422, 431};
constexpr int kMeterY = 48;
constexpr int kMeterWidth = 7;  // each meter image holds an unlit and a lit half of 7 pixels
constexpr int kMeterHeight = 134;
constexpr float kMeterFloorDb = -38.0f;
constexpr float kMeterCeilingDb = 6.0f;
// 6 dB per doubling, clamped to the meter's range; silence is the floor.
float meterDb(float peak);
// The first lit row of a meter showing `db`: 3 pixels per dB, 0 dB at row 19.
int meterLitRow(float db);

// What a press at (x, y) is on, tried in this order: the value boxes (Formant, Input, Output),
// the fader slots (Formant, Input, Output), the power switch, the preset menu button, the about
// area. The lamp and SAVE act on release (see releaseTarget).
enum class Target {
    kNone,
    kFormantBox,
    kInputBox,
    kOutputBox,
    kFormantFader,
    kInputFader,
    kOutputFader,
    kPowerSwitch,
    kPresetMenu,
    kAbout,
};
Target pressTarget(int x, int y);
enum class ReleaseTarget { kNone, kSave, kModifiedLamp };
ReleaseTarget releaseTarget(int x, int y);

// The numeric edit of a value box works in tenths of the display unit.
struct EditRange {
    double low, high;
};
// Formant -1200..1200 cents; Input 6 log2(0.001)..0 dB; Output 6 log2(0.001)..+6 dB.
EditRange editRange(std::int32_t parameter);
// The text the edit opens with for a display value: rounded to tenths away from zero.
std::string editText(double displayValue);
// Whether the edit takes a typed character: digits, '.', '%', the apostrophe and '-'.
bool editAccepts(char c);
// The display value a committed text applies: its tenths (truncated), plus 0.005 away from
// zero, clamped to the range. None when the text holds no number.
std::optional<double> committedValue(const std::string& text, EditRange range);

}  // namespace mirelva::formantfx::panel
