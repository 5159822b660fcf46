/*
 * Converts between panel geometry and values: fader rows to normalized values and back through a
 * linear or log taper, peaks to meter rows, press and release points to targets, and display
 * values to and from the tenths-based edit text.
 */
#include "formantfx/panel/PanelLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace mirelva::formantfx::panel {

float faderValueAt(const Fader& fader, int y) {
    const double top = fader.topStop(), bottom = fader.bottomStop();
    // Travel is 1 at the top stop and 0 at the bottom. On the input fader (slot top 48, stops 11
    // and 122), row 114 is 66 pixels down: (122 - 66) / 111 ≈ 0.505, and the log taper turns that
    // into (10^0.505 - 1) / 9 ≈ 0.244.
    const double travel = std::clamp((bottom - (y - fader.slot.top)) / (bottom - top), 0.0, 1.0);
    return float(fader.logTaper ? (std::pow(10.0, travel) - 1.0) / 9.0 : travel);
}

int thumbCentreFor(const Fader& fader, float value) {
    const double v = std::clamp(double(value), 0.0, 1.0);
    // This is the inverse of faderValueAt: 0.244 gives log10(3.196) ≈ 0.505, and so row 48 +
    // round(122 - 56) = 114.
    const double travel = fader.logTaper ? std::log10(1.0 + 9.0 * v) : v;
    const double top = fader.topStop(), bottom = fader.bottomStop();
    return fader.slot.top + int(std::lround(bottom - travel * (bottom - top)));
}

float meterDb(float peak) {
    // This also catches NaN, which fails every comparison.
    if (!(peak > 0.0f)) {
        return kMeterFloorDb;
    }
    // A peak of 0.5 gives -6 and a peak of 1.0 gives 0.
    return std::clamp(6.0f * std::log2(peak), kMeterFloorDb, kMeterCeilingDb);
}

int meterLitRow(float db) {
    // -6 dB lands on row 37 and the -38 dB floor on row 133.
    return std::clamp(int(19.0f - 3.0f * db), 0, kMeterHeight);
}

Target pressTarget(int x, int y) {
    if (kFormantFader.valueBox.contains(x, y)) {
        return Target::kFormantBox;
    }
    if (kInputFader.valueBox.contains(x, y)) {
        return Target::kInputBox;
    }
    if (kOutputFader.valueBox.contains(x, y)) {
        return Target::kOutputBox;
    }
    if (kFormantFader.slot.contains(x, y)) {
        return Target::kFormantFader;
    }
    if (kInputFader.slot.contains(x, y)) {
        return Target::kInputFader;
    }
    if (kOutputFader.slot.contains(x, y)) {
        return Target::kOutputFader;
    }
    if (kPowerSwitch.contains(x, y)) {
        return Target::kPowerSwitch;
    }
    if (kPresetButton.contains(x, y)) {
        return Target::kPresetMenu;
    }
    if (kAboutArea.contains(x, y)) {
        return Target::kAbout;
    }
    return Target::kNone;
}

ReleaseTarget releaseTarget(int x, int y) {
    if (kSaveButton.contains(x, y)) {
        return ReleaseTarget::kSave;
    }
    if (kModifiedLamp.contains(x, y)) {
        return ReleaseTarget::kModifiedLamp;
    }
    return ReleaseTarget::kNone;
}

EditRange editRange(std::int32_t parameter) {
    // 6 log2(0.001) is about -59.8.
    const double lowestDb = std::max(6.0 * std::log2(0.001), kMinimumDb);
    switch (parameter) {
        case kParamFormant:
            return {-1200.0, 1200.0};
        case kParamInput:
            return {lowestDb, kInputMaximumDb};
        default:
            return {lowestDb, kOutputMaximumDb};
    }
}

std::string editText(double displayValue) {
    // Half a tenth is added away from zero before truncating: 12.34 becomes 123.9, so 123 and
    // "12.3"; -0.06 becomes -1, so "-0.1".
    const long tenths = long((displayValue + (displayValue < 0 ? -0.05 : 0.05)) * 10.0);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(tenths) / 10.0);
    return text;
}

bool editAccepts(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '%' || c == '\'' || c == '-';
}

std::optional<double> committedValue(const std::string& text, EditRange range) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double number = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(number)) {
        return std::nullopt;
    }
    // Clamping before scaling keeps huge inputs finite. "-3.47" gives -34.7, truncated to -34,
    // then -3.4 - 0.005 = -3.405 before the range clamp.
    const double tenths = std::trunc(std::clamp(number, -1e9, 1e9) * 10.0);
    const double value = tenths / 10.0 + (tenths < 0 ? -0.005 : 0.005);
    return std::clamp(value, range.low, range.high);
}

}  // namespace mirelva::formantfx::panel
