#include "synthesis/SynthesisSettings.h"

#include "platform/Profile.h"

#include <algorithm>
#include <cmath>

namespace mirelva::synthesis {
namespace {

// Rows: speed change rate 0-9; columns: speed 0-9.
constexpr double kSpeedTable[10][10] = {
    {0.60, 0.62, 0.64, 0.66, 0.68, 0.70, 0.75, 0.80, 0.85, 0.90},
    {0.65, 0.67, 0.69, 0.71, 0.73, 0.75, 0.80, 0.85, 0.90, 0.95},
    {0.70, 0.72, 0.74, 0.76, 0.78, 0.80, 0.85, 0.90, 0.95, 1.00},
    {0.75, 0.77, 0.79, 0.81, 0.83, 0.85, 0.90, 0.95, 1.00, 1.05},
    {0.80, 0.82, 0.84, 0.86, 0.88, 0.90, 0.95, 1.00, 1.05, 1.10},
    {0.85, 0.87, 0.89, 0.91, 0.93, 0.95, 1.00, 1.05, 1.10, 1.15},
    {0.90, 0.92, 0.94, 0.96, 0.98, 1.00, 1.05, 1.10, 1.15, 1.20},
    {1.05, 1.07, 1.09, 1.11, 1.13, 1.15, 1.20, 1.25, 1.30, 1.35},
    {1.20, 1.22, 1.24, 1.26, 1.28, 1.30, 1.35, 1.40, 1.45, 1.50},
    {1.35, 1.37, 1.39, 1.41, 1.43, 1.45, 1.50, 1.55, 1.60, 1.65},
};

int tableIndex(double v) {
    if (!(v >= 0)) {  // negative or NaN
        return 0;
    }
    return v >= 9 ? 9 : int(v);
}

std::optional<double> paramOrEngine(const platform::Profile& settings, std::string_view key,
                                    EngineParam id, const EngineParamSource& engine) {
    if (auto v = storedParam(settings, key)) {
        return v;
    }
    return engine.currentParam(id);
}

}  // namespace

std::optional<int> storedMode(const platform::Profile& settings, std::string_view key) {
    auto v = settings.readReal(platform::kMainSection, key);
    if (!v || !(std::fabs(*v) < 1e9)) {
        return std::nullopt;
    }
    return int(*v);
}

std::optional<double> storedParam(const platform::Profile& settings, std::string_view key) {
    return settings.readReal(platform::kMainSection, key);
}

PauseLengths readPauseLengths(const platform::Profile& settings) {
    PauseLengths p;
    p.kutenMs = settings.readInt(platform::kMainSection, keys::kPauseKuten, kDefaultPauseKuten);
    p.toutenMs = settings.readInt(platform::kMainSection, keys::kPauseTouten, kDefaultPauseTouten);
    return p;
}

double speedFactor(double speed, double rate) {
    return kSpeedTable[tableIndex(rate)][tableIndex(speed)];
}

double pitchFactor(double level) {
    if (!(level >= 1 && level < 6)) {
        return 1.0;
    }
    switch (int(level)) {
        case 1:
            return 1.0 / std::sqrt(2.0);
        case 2:
            return 1.0 / std::sqrt(std::sqrt(2.0));
        case 4:
            return std::sqrt(std::sqrt(2.0));
        case 5:
            return std::sqrt(2.0);
        default:
            return 1.0;
    }
}

double currentSpeedFactor(const platform::Profile& settings, const EngineParamSource& engine) {
    auto speed = paramOrEngine(settings, keys::kParamSpeed, kParamSpeed, engine);
    auto rate = paramOrEngine(settings, keys::kParamSpeedRate, kParamSpeedRate, engine);
    return speed && rate ? speedFactor(*speed, *rate) : 1.0;
}

double currentPitchFactor(const platform::Profile& settings, const EngineParamSource& engine) {
    auto pitch = paramOrEngine(settings, keys::kParamPitch, kParamPitch, engine);
    return pitch ? pitchFactor(*pitch) : 1.0;
}

double speedFactorAt(double speed, const EngineParamSource& engine) {
    auto rate = engine.currentParam(kParamSpeedRate);
    return rate ? speedFactor(speed, *rate) : 1.0;
}

}  // namespace mirelva::synthesis
