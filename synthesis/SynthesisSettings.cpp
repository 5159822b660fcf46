/*
 * Reads synthesis settings from the profile's main section, checks typed values and formats usage
 * text against the spec table kSettingSpecs, and derives speed and pitch factors. findSetting
 * looks keys up by case-insensitive name, and the stored readers use its minimum, maximum and
 * fallback to clamp or reject values. The factor functions prefer a stored value and fall back to
 * the engine's current parameter through EngineParamSource. When a needed value is missing, the
 * factor is 1.0.
 */
#include "synthesis/SynthesisSettings.h"

#include "platform/Profile.h"
#include "platform/Text.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace mirelva::synthesis {
namespace {

// Rows: speed change rate 0-9; columns: speed 0-9.
std::optional<double> paramOrEngine(const platform::Profile& settings, std::string_view key,
                                    EngineParam id, const EngineParamSource& engine) {
    // A stored value wins. The result is empty only when neither the profile nor the engine has
    // one.
    if (auto v = storedParam(settings, key)) {
        return v;
    }
    return engine.currentParam(id);
}

}  // namespace

std::optional<int> storedMode(const platform::Profile& settings, std::string_view key) {
    // readReal gives finite numbers only. A mode outside its values is left to the engine,
    // which refuses it too: the nearest reading mode or separator mask would be a guess.
    auto v = settings.readReal(platform::kMainSection, key);
    const SettingSpec* spec = findSetting(key);
    // The magnitude bound keeps the int conversion in range for keys without a spec. A value
    // within range is truncated, so 2.7 gives 2.
    if (!v || !(std::fabs(*v) < 1e9) || (spec && !(*v >= spec->minimum && *v <= spec->maximum))) {
        return std::nullopt;
    }
    return int(*v);
}

std::optional<double> storedParam(const platform::Profile& settings, std::string_view key) {
    // readReal gives finite numbers only. One beyond the range is held at its edge, as a
    // hand-written "ParamSpeed=12" means the fastest speed; the engine and the factors of the
    // pitch editor then agree on the value.
    auto v = settings.readReal(platform::kMainSection, key);
    const SettingSpec* spec = findSetting(key);
    if (v && spec) {
        // Example: 12 with a maximum of 10 gives 10. A key without a spec is returned as read.
        return std::clamp(*v, spec->minimum, spec->maximum);
    }
    return v;
}

namespace {

// A pause key's length; see readPauseLengths.
int storedPause(const platform::Profile& settings, std::string_view key) {
    const SettingSpec& spec = *findSetting(key);
    const auto v = settings.readReal(platform::kMainSection, key);
    // With no stored value, the spec's fallback is used. A stored one is clamped and then
    // truncated, so 250.9 gives 250.
    return int(v ? std::clamp(*v, spec.minimum, spec.maximum) : spec.fallback);
}

std::string number(double v) {
    char text[32];
    // %g keeps six significant digits: 0.5 gives "0.5" and 1000000 gives "1e+06".
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

bool fileNameOnly(std::string_view name) {
    if (name == "." || name == "..") {
        return false;
    }
    // Rejects "/" and any control character below 0x20, so the name cannot leave the dictionary
    // folder.
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return c == '/' || static_cast<unsigned char>(c) < 0x20; });
}

bool regularFile(const std::string& path) {
    struct stat st;
    // stat follows links, and a directory of that name does not count.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

PauseLengths readPauseLengths(const platform::Profile& settings) {
    PauseLengths p;
    p.kutenMs = storedPause(settings, keys::kPauseKuten);
    p.toutenMs = storedPause(settings, keys::kPauseTouten);
    return p;
}

const SettingSpec* findSetting(std::string_view key) {
    for (const SettingSpec& spec : kSettingSpecs) {
        // The first spec whose key matches ignoring case is returned.
        if (platform::equalsIgnoringCase(spec.key, key)) {
            return &spec;
        }
    }
    return nullptr;
}

std::string settingValueProblem(const SettingSpec& spec, std::string_view text,
                                const std::string& dicFolder) {
    const std::string key(spec.key);
    // An empty text raises no problem.
    if (text.empty()) {
        return {};
    }
    if (spec.type == SettingType::Name) {
        if (!fileNameOnly(text)) {
            return key + " takes a dictionary's name without a folder";
        }
        const std::string file = dicFolder + std::string(text) + std::string(spec.extension);
        // The existence check runs only when a folder is given. The path is the folder, the name
        // and the extension joined with no separator added.
        if (!dicFolder.empty() && !regularFile(file)) {
            return key + " takes the name of a " + std::string(spec.extension) +
                   " file; there is no " + file;
        }
        return {};
    }
    const char* begin = text.data();
    const char* end = begin + text.size();
    double value = 0;
    bool whole = false;
    if (spec.type == SettingType::Integer) {
        long long integer = 0;
        const auto r = std::from_chars(begin, end, integer);
        // The whole text must parse: "12x" or " 12" fails, and an integer key refuses "1.5".
        whole = r.ec == std::errc() && r.ptr == end;
        value = double(integer);
    } else {
        const auto r = std::from_chars(begin, end, value);
        whole = r.ec == std::errc() && r.ptr == end && std::isfinite(value);
    }
    // Example message: the key, then "takes an integer in", then the range from settingRange.
    if (!whole || !(value >= spec.minimum && value <= spec.maximum)) {
        return key + " takes " + (spec.type == SettingType::Integer ? "an integer" : "a number") +
               " in " + settingRange(spec);
    }
    return {};
}

std::string settingRange(const SettingSpec& spec) {
    if (spec.type == SettingType::Name) {
        return "NAME";
    }
    // Example: minimum 0 and maximum 10 give "0-10", followed by the unit when the spec has one.
    std::string range = number(spec.minimum) + "-" + number(spec.maximum);
    if (!spec.unit.empty()) {
        range += " " + std::string(spec.unit);
    }
    return range;
}

std::string settingUsageLine(const SettingSpec& spec) {
    std::string what(spec.meaning);
    if (spec.type == SettingType::Name) {
        what += ", NAME" + std::string(spec.extension) + " in dic/ (default " +
                std::string(spec.defaultName) + ")";
    } else {
        what += " (default " + number(spec.fallback) + ")";
    }
    auto column = [](std::string text, size_t width) {
        // Pads to the width but never cuts, so a longer key pushes the columns after it.
        text.resize(std::max(text.size(), width), ' ');
        return text;
    };
    return "  " + column(std::string(spec.key), 16) + " " + column(settingRange(spec), 10) + " " +
           what + "\n";
}

std::string settingsUsage() {
    std::string out;
    for (const SettingSpec& spec : kSettingSpecs) {
        out += settingUsageLine(spec);
    }
    return out;
}

double speedFactor(double speed, double rate) {
    // The engine library computes the factor itself.
    return Sabrel3_speedFactor(speed, rate);
}

double pitchFactor(double level) {
    return Sabrel3_pitchFactor(level);
}

double currentSpeedFactor(const platform::Profile& settings, const EngineParamSource& engine) {
    auto speed = paramOrEngine(settings, keys::kParamSpeed, kParamSpeed, engine);
    auto rate = paramOrEngine(settings, keys::kParamSpeedRate, kParamSpeedRate, engine);
    // 1.0 when either the speed or the rate is missing.
    return speed && rate ? speedFactor(*speed, *rate) : 1.0;
}

double currentPitchFactor(const platform::Profile& settings, const EngineParamSource& engine) {
    auto pitch = paramOrEngine(settings, keys::kParamPitch, kParamPitch, engine);
    return pitch ? pitchFactor(*pitch) : 1.0;
}

double speedFactorAt(double speed, const EngineParamSource& engine) {
    auto rate = engine.currentParam(kParamSpeedRate);
    // The speed is given by the caller; only the rate comes from the engine.
    return rate ? speedFactor(speed, *rate) : 1.0;
}

}  // namespace mirelva::synthesis
