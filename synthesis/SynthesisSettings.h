#pragma once

#include "engine/include/sabrel3_settings.h"

#include <optional>
#include <string>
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

// The pause lengths from their keys: the default where a key is missing, empty or not a finite
// number; a length outside the settings page's 20-990 ms is taken at the nearest end, as the
// page takes it.
PauseLengths readPauseLengths(const platform::Profile& settings);

// How a settings key's value is written.
enum class SettingType { Name, Integer, Real };

// One settings key of synthesis with the values it takes and its default: the table that the
// settings file's values are checked against and that programs taking settings on their
// command line check and list.
struct SettingSpec {
    std::string_view key;
    SettingType type;
    double minimum;  // Integer and Real: the range, both ends included
    double maximum;
    double fallback;               // Integer and Real: the default (the engine's own value)
    std::string_view defaultName;  // Name: the default name
    std::string_view extension;    // Name: the extension of the dictionary file in dic/
    std::string_view unit;         // "ms" or empty
    std::string_view meaning;      // a few words for usage texts
};

constexpr SettingSpec nameSetting(std::string_view key, std::string_view fallback,
                                  std::string_view extension, std::string_view meaning) {
    return {key, SettingType::Name, 0, 0, 0, fallback, extension, {}, meaning};
}
constexpr SettingSpec integerSetting(std::string_view key, double minimum, double maximum,
                                     double fallback, std::string_view unit,
                                     std::string_view meaning) {
    return {key, SettingType::Integer, minimum, maximum, fallback, {}, {}, unit, meaning};
}
// An engine mode or parameter, with the engine's own values and default.
constexpr SettingSpec modeSetting(std::string_view key, int32_t mode, std::string_view meaning) {
    const Sabrel3ModeRange r = Sabrel3_modeRange(mode);
    return {key,
            SettingType::Integer,
            double(r.minimum),
            double(r.maximum),
            double(r.fallback),
            {},
            {},
            {},
            meaning};
}
constexpr SettingSpec paramSetting(std::string_view key, int32_t param, std::string_view meaning) {
    const Sabrel3ParamRange r = Sabrel3_paramRange(param);
    return {key, SettingType::Real, r.minimum, r.maximum, r.fallback, {}, {}, {}, meaning};
}

// Every key of the "MirelvaTalk" section that configures synthesis. Ranges and defaults of the
// modes and parameters are the engine's.
inline constexpr SettingSpec kSettingSpecs[] = {
    nameSetting(keys::kWaveDictionary, kDefaultWaveDictionary, ".vsd", "voice"),
    nameSetting(keys::kProsodyDictionary, kDefaultProsodyDictionary, ".bin", "intonation style"),
    nameSetting(keys::kLanguageDictionary, kDefaultLanguageDictionary, ".DIC",
                "text analysis dictionary"),
    modeSetting(keys::kModeNumeric, SABREL3_MODE_NUMERALS,
                "numerals: 1 automatic, 2 digit groups, 3 digit by digit"),
    modeSetting(keys::kModeSign, SABREL3_MODE_SYMBOLS, "symbols: 1 not read, 2 read"),
    modeSetting(keys::kModeParse, SABREL3_MODE_SEPARATORS,
                "separators: 0 automatic, else a bit per separator"),
    modeSetting(keys::kModeTextCommand, SABREL3_MODE_TEXT_COMMANDS,
                "inline text commands: 0 off, 1 on"),
    paramSetting(keys::kParamSpeed, SABREL3_PARAM_SPEED, "speed"),
    paramSetting(keys::kParamSpeedRate, SABREL3_PARAM_SPEED_RATE, "speed change rate"),
    paramSetting(keys::kParamPitch, SABREL3_PARAM_PITCH, "pitch level, 3 = the voice's own"),
    paramSetting(keys::kParamVolume, SABREL3_PARAM_VOLUME, "volume, 2 dB a step"),
    paramSetting(keys::kParamIntonation, SABREL3_PARAM_INTONATION, "intonation"),
    paramSetting(keys::kParamTone, SABREL3_PARAM_TONE, "treble emphasis"),
    paramSetting(keys::kParamFilter, SABREL3_PARAM_FILTER, "low-pass filter, 0 = off"),
    integerSetting(keys::kPauseKuten, 20, 990, kDefaultPauseKuten, "ms", "pause at a sentence end"),
    integerSetting(keys::kPauseTouten, 20, 990, kDefaultPauseTouten, "ms", "pause at a comma"),
};

// The key's entry in kSettingSpecs (names compare without regard to ASCII case, as in the
// settings file); null for any other key.
const SettingSpec* findSetting(std::string_view key);

// Why `text` is not a value of the key, or an empty string when it is one. An empty text is
// taken: it stands for the default. A number must be written whole in the "C" notation, finite
// and in range (an integer for an Integer key). A name must be a file name without a folder
// and, when `dicFolder` is given, name a file of that folder with the key's extension.
std::string settingValueProblem(const SettingSpec& spec, std::string_view text,
                                const std::string& dicFolder = {});

// The values a key takes, as usage texts show them: "0-9", "20-990 ms", "NAME".
std::string settingRange(const SettingSpec& spec);

// One line of a usage text for the key (ending in a line feed): the name, the values, what it
// does and the default.
std::string settingUsageLine(const SettingSpec& spec);

// The usage lines of every key of kSettingSpecs.
std::string settingsUsage();

// Engine modes and parameters by their engine ids.
enum EngineMode : int {
    kModeNumeric = SABREL3_MODE_NUMERALS,
    kModeSign = SABREL3_MODE_SYMBOLS,
    kModeParse = SABREL3_MODE_SEPARATORS,
    kModeTextCommand = SABREL3_MODE_TEXT_COMMANDS
};
enum EngineParam : int {
    kParamSpeed = SABREL3_PARAM_SPEED,
    kParamPitch = SABREL3_PARAM_PITCH,
    kParamVolume = SABREL3_PARAM_VOLUME,
    kParamIntonation = SABREL3_PARAM_INTONATION,
    kParamTone = SABREL3_PARAM_TONE,
    kParamSpeedRate = SABREL3_PARAM_SPEED_RATE,
    kParamFilter = SABREL3_PARAM_FILTER,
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

// A mode key's value; nullopt when the key is missing, empty, not a finite number or outside
// the mode's values, which leaves the engine's own value.
std::optional<int> storedMode(const platform::Profile& settings, std::string_view key);
// A parameter key's value; nullopt when the key is missing, empty or not a finite number, which
// leaves the engine's own value. A number outside the parameter's range is taken at the nearest
// end of it.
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
