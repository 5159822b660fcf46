#pragma once

#include <optional>
#include <string_view>

namespace mirelva::platform {
class Profile;
}

namespace mirelva::synthesis {

// Settings keys of the engine, all in the "MirelvaTalk" section. Dictionary names are file
// names without extension in the program's dic/ folder.
namespace keys {
inline constexpr std::string_view kWaveDictionary = "WavDicKey";       // kind 3, ".vsd"
inline constexpr std::string_view kProsodyDictionary = "WavDicKey2";   // kind 5, ".bin"
inline constexpr std::string_view kLanguageDictionary = "WavDicKey3";  // kind 1, ".DIC"
inline constexpr std::string_view kModeNumeric = "ModeNumeric";
inline constexpr std::string_view kModeSign = "ModeSign";
inline constexpr std::string_view kModeParse = "ModeParse";
inline constexpr std::string_view kModeTextCommand = "ModeTextCommand";
inline constexpr std::string_view kParamSpeed = "ParamSpeed";
inline constexpr std::string_view kParamSpeedRate = "ParamSpeedRate";
inline constexpr std::string_view kParamPitch = "ParamPitch";
inline constexpr std::string_view kParamVolume = "ParamVolume";
inline constexpr std::string_view kParamIntonation = "ParamIntonation";
inline constexpr std::string_view kParamTone = "ParamTone";
inline constexpr std::string_view kParamFilter = "ParamFilter";
inline constexpr std::string_view kPauseKuten = "PauseKuten";
inline constexpr std::string_view kPauseTouten = "PauseTouten";
}  // namespace keys

inline constexpr std::string_view kDefaultWaveDictionary = "mirelva22f_20140114b";
inline constexpr std::string_view kDefaultProsodyDictionary = "prdbdic3_normal";
inline constexpr std::string_view kDefaultLanguageDictionary = "wd2k07-20131212";
inline constexpr int kDefaultPauseKuten = 800;   // ms, at a sentence end
inline constexpr int kDefaultPauseTouten = 300;  // ms, at a comma

struct PauseLengths {
    int kutenMs = kDefaultPauseKuten;    // sentence end
    int toutenMs = kDefaultPauseTouten;  // comma
};

// The pause lengths from their keys, defaults where missing or empty.
PauseLengths readPauseLengths(const platform::Profile& settings);

// Engine modes and parameters by their engine ids.
enum EngineMode : int { kModeNumeric = 1, kModeSign = 2, kModeParse = 3, kModeTextCommand = 4 };
enum EngineParam : int {
    kParamSpeed = 1,
    kParamPitch = 2,
    kParamVolume = 3,
    kParamIntonation = 4,
    kParamTone = 5,
    kParamSpeedRate = 8,
    kParamFilter = 9,
};

struct ModeKey {
    EngineMode mode;
    std::string_view key;
};
struct ParamKey {
    EngineParam param;
    std::string_view key;
};
// In the order the engine is configured from them.
inline constexpr ModeKey kModeKeys[] = {{kModeNumeric, keys::kModeNumeric},
                                        {kModeSign, keys::kModeSign},
                                        {kModeParse, keys::kModeParse},
                                        {kModeTextCommand, keys::kModeTextCommand}};
inline constexpr ParamKey kParamKeys[] = {
    {kParamSpeed, keys::kParamSpeed},           {kParamSpeedRate, keys::kParamSpeedRate},
    {kParamPitch, keys::kParamPitch},           {kParamVolume, keys::kParamVolume},
    {kParamIntonation, keys::kParamIntonation}, {kParamTone, keys::kParamTone},
    {kParamFilter, keys::kParamFilter}};

// A mode key's value; nullopt when the key is missing, empty or not a number, which leaves the
// engine's own value.
std::optional<int> storedMode(const platform::Profile& settings, std::string_view key);
// A parameter key's value under the same rule.
std::optional<double> storedParam(const platform::Profile& settings, std::string_view key);

// The engine's current parameter values, as far as an engine is there to ask.
class EngineParamSource {
  public:
    virtual ~EngineParamSource() = default;
    virtual std::optional<double> currentParam(EngineParam id) const = 0;
};

// Duration factor for a speed and a speed change rate, both 0-9 (taken as integers; values
// outside the table are held at its edges).
double speedFactor(double speed, double rate);

// Pitch factor for a pitch level 1-5 (taken as an integer): 1/sqrt2, 1/sqrt(sqrt2), 1,
// sqrt(sqrt2), sqrt2; any other level gives 1.
double pitchFactor(double level);

// The factors of the current settings: the stored key where present, else the engine's
// current value; 1 when neither is known.
double currentSpeedFactor(const platform::Profile& settings, const EngineParamSource& engine);
double currentPitchFactor(const platform::Profile& settings, const EngineParamSource& engine);

// The factor of a speed-change control (its speed) at the engine's current rate.
double speedFactorAt(double speed, const EngineParamSource& engine);

}  // namespace mirelva::synthesis
