#pragma once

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
constexpr SettingSpec realSetting(std::string_view key, double minimum, double maximum,
                                  double fallback, std::string_view meaning) {
    return {key, SettingType::Real, minimum, maximum, fallback, {}, {}, {}, meaning};
}

// Every key of the "MirelvaTalk" section that configures synthesis. Ranges and defaults of the
// modes and parameters are the engine's.
inline constexpr SettingSpec kSettingSpecs[] = {
    nameSetting(keys::kWaveDictionary, kDefaultWaveDictionary, ".vsd", "voice"),
    nameSetting(keys::kProsodyDictionary, kDefaultProsodyDictionary, ".bin", "intonation style"),
    nameSetting(keys::kLanguageDictionary, kDefaultLanguageDictionary, ".DIC",
                "text analysis dictionary"),
    integerSetting(keys::kModeNumeric, 1, 3, 1, {},
                   "numerals: 1 automatic, 2 digit groups, 3 digit by digit"),
    integerSetting(keys::kModeSign, 1, 2, 1, {}, "symbols: 1 not read, 2 read"),
    integerSetting(keys::kModeParse, 0, 255, 0, {},
                   "separators: 0 automatic, else a bit per separator"),
    integerSetting(keys::kModeTextCommand, 0, 1, 1, {}, "inline text commands: 0 off, 1 on"),
    realSetting(keys::kParamSpeed, 0, 9, 6, "speed"),
    realSetting(keys::kParamSpeedRate, 0, 9, 5, "speed change rate"),
    realSetting(keys::kParamPitch, 1, 5, 3, "pitch level, 3 = the voice's own"),
    realSetting(keys::kParamVolume, 0, 9, 5, "volume, 2 dB a step"),
    realSetting(keys::kParamIntonation, 0, 3, 1, "intonation"),
    realSetting(keys::kParamTone, 0, 9, 5, "treble emphasis"),
    realSetting(keys::kParamFilter, 0, 9, 0, "low-pass filter, 0 = off"),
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
