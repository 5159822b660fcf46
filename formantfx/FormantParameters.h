// The four parameters of Quellin: the range table and the mappings between normalized values
// (what the host sends), working values (gains, cents) and display values (dB, cents). Shared by
// the plug-in and its tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace mirelva::formantfx {

enum FormantParameter : std::int32_t {
    kParamOnOff = 0,
    kParamOutput = 1,
    kParamInput = 2,
    kParamFormant = 3,
    kParamCount = 4,
};

// One row of the range table; a stepped row is an on/off switch.
struct ParameterRange {
    const char* name;
    const char* label;
    double minimum;
    double maximum;
    double defaultValue;
    bool stepped;
};

constexpr ParameterRange kParameterRanges[kParamCount] = {
    {"ON/OFF", "", 0.0, 1.0, 1.0, true},
    {"Output", "dB", 0.001, 2.0, 1.0, false},
    {"Input", "dB", 0.001, 1.0, 1.0, false},
    {"Formant", "Cent", -1200.0, 1200.0, 0.0, false},
};

// Output and Input show 6 dB per doubling, clamped to these display ranges.
constexpr double kMinimumDb = -100.0;
constexpr double kOutputMaximumDb = 6.0;
constexpr double kInputMaximumDb = 0.0;
constexpr double kMinimumRatio = 0.5;
constexpr double kMaximumRatio = 2.0;

inline bool validParameter(std::int32_t index) {
    return index >= 0 && index < kParamCount;
}

// A working value (gain, cents, switch) as a normalized value, in single precision.
inline float normalize(std::int32_t index, double value) {
    const ParameterRange& r = kParameterRanges[index];
    const float span = static_cast<float>(r.maximum) - static_cast<float>(r.minimum);
    if (r.stepped)
        return static_cast<float>(value) / span;
    const float v = (static_cast<float>(value) - static_cast<float>(r.minimum)) / span;
    return std::clamp(v, 0.0f, 1.0f);
}

// The value the user reads for a normalized value: the switch position (0 or 1), dB for Output
// and Input, cents for Formant.
inline float displayValue(std::int32_t index, float normalized) {
    const ParameterRange& r = kParameterRanges[index];
    const double span = r.maximum - r.minimum;
    if (r.stepped)
        return static_cast<float>(std::min(std::round(normalized * span), r.maximum));
    const double linear = std::clamp(r.minimum + normalized * span, r.minimum, r.maximum);
    if (index == kParamFormant)
        return static_cast<float>(linear);
    const double db = 6.0 * std::log2(linear);
    const double top = index == kParamOutput ? kOutputMaximumDb : kInputMaximumDb;
    return static_cast<float>(std::clamp(db, kMinimumDb, top));
}

// 6 dB per doubling.
inline float gainFromDb(double db) {
    return static_cast<float>(std::exp2(db / 6.0));
}

inline double ratioFromCents(double cents) {
    return std::clamp(std::exp2(cents / 1200.0), kMinimumRatio, kMaximumRatio);
}

// The display text: "ON"/"OFF" for the switch (on only at exactly 1.0), "%.1f" otherwise, with
// "-0.0" shown as "0.0" for Output and Input (not for Formant).
inline void formatDisplay(std::int32_t index, float normalized, char* text, std::size_t size) {
    if (!text || size == 0)
        return;
    if (index == kParamOnOff) {
        std::snprintf(text, size, "%s", normalized == 1.0f ? "ON" : "OFF");
        return;
    }
    std::snprintf(text, size, "%.1f", static_cast<double>(displayValue(index, normalized)));
    if (index != kParamFormant && std::strcmp(text, "-0.0") == 0)
        std::snprintf(text, size, "0.0");
}

}  // namespace mirelva::formantfx
