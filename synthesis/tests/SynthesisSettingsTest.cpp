/*
 * Checks the synthesis settings helpers against fixed inputs: the speed and pitch factor tables,
 * reading stored modes, parameters and pause lengths from a settings file, and the table of
 * setting specs with its lookup, value checks and usage text. Each settings case writes an INI
 * text into a temporary folder through SettingsFile and reads it back as a platform::Profile, so
 * every read goes through a real file. FakeEngine acts as the EngineParamSource whose values apply
 * when the file has no usable key. Stored reading and whole-value checking differ: reading holds a
 * number at its range or drops it, while checking refuses it with a message naming the key.
 */
#include "synthesis/SynthesisSettings.h"

#include "platform/Profile.h"
#include "platform/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace mirelva;
using namespace mirelva::synthesis;

namespace {

// Answers currentParam from the values map; an id with no entry gives nullopt, like an engine that
// has no value for that parameter.
class FakeEngine : public EngineParamSource {
  public:
    std::map<EngineParam, double> values;
    std::optional<double> currentParam(EngineParam id) const override {
        auto it = values.find(id);
        return it == values.end() ? std::nullopt : std::optional<double>(it->second);
    }
};

// Owns a temporary folder holding one settings file, s.ini, with the given text; the file lasts as
// long as the object, so each test block's profiles stay readable until the block ends.
class SettingsFile {
  public:
    explicit SettingsFile(const std::string& text) : m_path(m_folder.write("s.ini", text)) {}
    // Each call opens a fresh Profile on the same path.
    platform::Profile profile() const { return platform::Profile(m_path); }

  private:
    // Declared before m_path because members are initialised in declaration order and m_path's
    // initialiser calls m_folder.write; swapping the two would write through a folder not yet
    // constructed.
    testsupport::TestFolder m_folder;
    std::string m_path;
};

}  // namespace

// Each row is speed, rate and expected factor. The last four rows show that fractions are dropped
// (6.9/5.9 reads as 6/5, giving 1.00) and that values outside 0 to 9 are held at the ends (-1/0
// reads as 0/0, giving 0.60; 12/20 as 9/9, giving 1.65).
TEST(SpeedFactor, Table) {
    struct Case {
        double speed, rate, factor;
    } cases[] = {
        {6, 5, 1.00},  {9, 9, 1.65},   {0, 0, 0.60},     {9, 0, 0.90},
        {0, 9, 1.35},  {5, 7, 1.15},   {6.9, 5.9, 1.00},  // taken as integers
        {-1, 0, 0.60}, {12, 20, 1.65},                    // held at the table's edges
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(speedFactor(c.speed, c.rate), c.factor) << c.speed << "/" << c.rate;
    }
}

TEST(PitchFactor, Levels) {
    const double r2 = std::sqrt(2.0), r4 = std::sqrt(std::sqrt(2.0));
    struct Case {
        double level, factor;
    } cases[] = {{1, 1 / r2}, {2, 1 / r4}, {3, 1}, {4, r4}, {5, r2},
                 {4.7, r4},   {0, 1},      {6, 1}, {-2, 1}, {0.5, 1}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(pitchFactor(c.level), c.factor) << c.level;
    }
}

TEST(CurrentFactors, StoredKeysWinOverTheEngine) {
    FakeEngine engine;
    engine.values = {{kParamSpeed, 9}, {kParamSpeedRate, 9}, {kParamPitch, 5}};
    {
        // The file overrides all three engine values: speed 6 with rate 5 gives 1.00 although the
        // engine holds 9/9, and pitch 4.7 acts as level 4.
        SettingsFile file("[MirelvaTalk]\nParamSpeed=6.000000\nParamSpeedRate=5\nParamPitch=4.7\n");
        EXPECT_DOUBLE_EQ(currentSpeedFactor(file.profile(), engine), 1.00);
        EXPECT_DOUBLE_EQ(currentPitchFactor(file.profile(), engine), std::sqrt(std::sqrt(2.0)));
    }
    {
        // Missing or empty keys leave the engine's values.
        SettingsFile file("[MirelvaTalk]\nParamSpeed=\n");
        // With ParamSpeed empty the engine's 9/9 give 1.65, and its pitch 5 gives √2.
        EXPECT_DOUBLE_EQ(currentSpeedFactor(file.profile(), engine), 1.65);
        EXPECT_DOUBLE_EQ(currentPitchFactor(file.profile(), engine), std::sqrt(2.0));
        // speedFactorAt uses the speed given and the engine's rate: speed 0 with rate 9 is the 0/9
        // row, 1.35.
        EXPECT_DOUBLE_EQ(speedFactorAt(0, engine), 1.35);
    }
    {
        SettingsFile file("");
        FakeEngine none;
        // With neither a key nor an engine value, both factors fall back to 1.
        EXPECT_DOUBLE_EQ(currentSpeedFactor(file.profile(), none), 1.0);
        EXPECT_DOUBLE_EQ(currentPitchFactor(file.profile(), none), 1.0);
    }
}

TEST(StoredSettings, MissingOrEmptyKeysLeaveTheEngineValue) {
    // ModeSign is empty, ModeParse is not a number and ModeTextCommand and ParamVolume are absent;
    // all four must read as nullopt.
    SettingsFile file("[MirelvaTalk]\nModeNumeric=2\nModeSign=\nModeParse=junk\nParamTone=0.25\n");
    auto p = file.profile();
    EXPECT_EQ(storedMode(p, keys::kModeNumeric), 2);
    EXPECT_FALSE(storedMode(p, keys::kModeSign));
    EXPECT_FALSE(storedMode(p, keys::kModeParse));
    EXPECT_FALSE(storedMode(p, keys::kModeTextCommand));
    EXPECT_EQ(storedParam(p, keys::kParamTone), 0.25);
    EXPECT_FALSE(storedParam(p, keys::kParamVolume));
}

TEST(PauseLengths, FromSettingsWithDefaults) {
    {
        SettingsFile file("[MirelvaTalk]\nPauseKuten=500\nPauseTouten=50\n");
        PauseLengths p = readPauseLengths(file.profile());
        EXPECT_EQ(p.kutenMs, 500);
        EXPECT_EQ(p.toutenMs, 50);
    }
    {
        // The PauseKuten under [Other] is ignored since only [MirelvaTalk] counts, so kuten falls
        // to its default 800 and the empty PauseTouten to 300.
        SettingsFile file("[Other]\nPauseKuten=100\n[MirelvaTalk]\nPauseTouten=\n");
        PauseLengths p = readPauseLengths(file.profile());
        EXPECT_EQ(p.kutenMs, 800);
        EXPECT_EQ(p.toutenMs, 300);
    }
}

// Values from the settings file are checked against their keys' ranges before anything uses
// them: a text that is not a finite number is as if missing (the engine keeps its own value, a
// pause its default); a speech parameter or a pause beyond its range is taken at the nearest
// end; a mode beyond its values is left to the engine.
TEST(StoredSettings, ValuesAreCheckedAgainstTheirRanges) {
    struct Case {
        const char* key;
        const char* text;
        std::optional<double> value;
    } params[] = {
        {"ParamSpeed", "4.5", 4.5},
        {"ParamSpeed", "nan", std::nullopt},
        {"ParamSpeed", "-nan", std::nullopt},
        {"ParamSpeed", "inf", std::nullopt},
        {"ParamSpeed", "-inf", std::nullopt},
        {"ParamSpeed", "1e999", std::nullopt},
        {"ParamSpeed", "-1", 0},
        {"ParamSpeed", "12", 9},
        {"ParamSpeed", "1e300", 9},
        {"ParamSpeed", "1e-310", 0},
        {"ParamSpeedRate", "9.5", 9},
        {"ParamPitch", "0", 1},
        {"ParamPitch", "7", 5},
        {"ParamPitch", "4.7", 4.7},
        {"ParamVolume", "-3", 0},
        {"ParamIntonation", "5", 3},
        {"ParamTone", "10", 9},
        {"ParamFilter", "-1e300", 0},
    };
    // Each case writes one key into its own file. 1e999 overflows a double and is dropped like
    // inf, 1e300 is finite and is held at the maximum 9, and 1e-310 is expected as exactly 0.
    for (const Case& c : params) {
        SettingsFile file(std::string("[MirelvaTalk]\n") + c.key + "=" + c.text + "\n");
        EXPECT_EQ(storedParam(file.profile(), c.key), c.value) << c.key << "=" << c.text;
    }
    // Modes are not held at an end: ModeNumeric keeps 2 but drops 0 and 4, and ModeParse keeps 255
    // but drops 256 and -1.
    Case modes[] = {
        {"ModeNumeric", "2", 2},
        {"ModeNumeric", "0", std::nullopt},
        {"ModeNumeric", "4", std::nullopt},
        {"ModeNumeric", "nan", std::nullopt},
        {"ModeSign", "3", std::nullopt},
        {"ModeParse", "255", 255},
        {"ModeParse", "256", std::nullopt},
        {"ModeParse", "-1", std::nullopt},
        {"ModeTextCommand", "1", 1},
        {"ModeTextCommand", "inf", std::nullopt},
    };
    for (const Case& c : modes) {
        SettingsFile file(std::string("[MirelvaTalk]\n") + c.key + "=" + c.text + "\n");
        const std::optional<int> mode = storedMode(file.profile(), c.key);
        // The int mode is widened to optional<double> so the same Case table serves both
        // parameters and modes.
        EXPECT_EQ(mode ? std::optional<double>(*mode) : std::nullopt, c.value)
            << c.key << "=" << c.text;
    }
    struct Pause {
        const char* text;
        int kutenMs;
    } pauses[] = {
        {"500", 500}, {"20", 20},    {"990", 990},   {"10", 20},
        {"-100", 20}, {"1500", 990}, {"1e300", 990}, {"nan", 800},
        {"inf", 800}, {"-inf", 800}, {"abc", 800},   {"99999999999", 990},
    };
    // Both pause keys get the same text. 99999999999 lies past int's range yet is held at 990
    // rather than dropped.
    for (const Pause& c : pauses) {
        SettingsFile file(std::string("[MirelvaTalk]\nPauseKuten=") + c.text +
                          "\nPauseTouten=" + c.text + "\n");
        const PauseLengths p = readPauseLengths(file.profile());
        EXPECT_EQ(p.kutenMs, c.kutenMs) << c.text;
        // 800 marks the rows that fall back to defaults, where touten must show its own default
        // 300; every other row holds both keys to the same 20 to 990 range.
        EXPECT_EQ(p.toutenMs, c.kutenMs == 800 ? 300 : c.kutenMs) << c.text;
    }
}

// The table holds every key the engine is configured from and the pauses, each once.
TEST(SettingSpecs, EveryKeyOnceFoundWhateverItsCase) {
    // Expected keys: every mode and parameter key, the three dictionary keys and the two pause
    // keys; the table's size must equal this count.
    std::vector<std::string_view> expected;
    for (const auto& m : kModeKeys) {
        expected.push_back(m.key);
    }
    for (const auto& p : kParamKeys) {
        expected.push_back(p.key);
    }
    expected.insert(expected.end(),
                    {keys::kWaveDictionary, keys::kProsodyDictionary, keys::kLanguageDictionary,
                     keys::kPauseKuten, keys::kPauseTouten});
    EXPECT_EQ(std::size(kSettingSpecs), expected.size());
    for (std::string_view key : expected) {
        const SettingSpec* spec = findSetting(key);
        ASSERT_NE(spec, nullptr) << key;
        EXPECT_EQ(spec->key, key);
        // Lowering every character checks that findSetting ignores case and returns the very same
        // spec pointer.
        std::string lower(key);
        for (char& c : lower) {
            c = char(std::tolower(static_cast<unsigned char>(c)));
        }
        EXPECT_EQ(findSetting(lower), spec) << lower;
        // Name settings carry no numeric range, so only the others must keep minimum ≤ fallback ≤
        // maximum.
        if (spec->type != SettingType::Name) {
            EXPECT_LE(spec->minimum, spec->fallback) << key;
            EXPECT_LE(spec->fallback, spec->maximum) << key;
        }
    }
    // Near misses must fail: a misspelling, a bare suffix, the empty key, a trailing space and a
    // key outside the table.
    for (const char* unknown : {"ParamSped", "Speed", "", "ParamSpeed ", "MRUFile0"}) {
        EXPECT_EQ(findSetting(unknown), nullptr) << unknown;
    }
}

// settingValueProblem judges the whole text strictly: an out-of-range number is refused, not held
// at an end, a fraction is refused for a mode, and a leading space, a plus sign or trailing
// letters are refused; an empty text is taken.
TEST(SettingSpecs, ValuesAreCheckedWhole) {
    testsupport::TestFolder dic;
    // voice.vsd is a regular file and folder.vsd a directory: voice passes for WavDicKey, none (no
    // file) and folder (a directory) fail, names with .. are refused, and the same voice fails for
    // WavDicKey2.
    dic.write("voice.vsd", "x");
    ::mkdir(dic.file("folder.vsd").c_str(), 0700);
    struct Case {
        const char* key;
        const char* text;
        bool taken;
    } cases[] = {
        {"ParamSpeed", "9", true},       {"ParamSpeed", "0", true},
        {"ParamSpeed", "4.25", true},    {"ParamSpeed", "", true},
        {"ParamSpeed", "9.5", false},    {"ParamSpeed", "-1", false},
        {"ParamSpeed", "-0.001", false}, {"ParamSpeed", "nan", false},
        {"ParamSpeed", "inf", false},    {"ParamSpeed", "-inf", false},
        {"ParamSpeed", "1e999", false},  {"ParamSpeed", "8x", false},
        {"ParamSpeed", " 8", false},     {"ParamSpeed", "+8", false},
        {"ParamSpeed", "fast", false},   {"ParamPitch", "0.5", false},
        {"ParamPitch", "5", true},       {"ParamIntonation", "3.5", false},
        {"ModeNumeric", "2", true},      {"ModeNumeric", "1.5", false},
        {"ModeNumeric", "4", false},     {"ModeParse", "255", true},
        {"ModeParse", "256", false},     {"ModeTextCommand", "0", true},
        {"PauseKuten", "500", true},     {"PauseKuten", "20", true},
        {"PauseKuten", "990", true},     {"PauseKuten", "19", false},
        {"PauseTouten", "1000", false},  {"PauseTouten", "99999999999999999999", false},
        {"WavDicKey", "voice", true},    {"WavDicKey", "none", false},
        {"WavDicKey", "folder", false},  {"WavDicKey", "../voice", false},
        {"WavDicKey", "..", false},      {"WavDicKey2", "voice", false},
    };
    for (const Case& c : cases) {
        const SettingSpec* spec = findSetting(c.key);
        ASSERT_NE(spec, nullptr) << c.key;
        // The dictionary folder is passed with a trailing slash appended.
        const std::string problem = settingValueProblem(*spec, c.text, dic.path() + "/");
        EXPECT_EQ(problem.empty(), c.taken) << c.key << "=" << c.text << ": " << problem;
        if (!c.taken) {
            // A refusal must name its key so the user can tell which setting was wrong.
            EXPECT_NE(problem.find(c.key), std::string::npos) << problem;
        }
    }
    // Without a folder to look in, any plain name is taken.
    EXPECT_EQ(settingValueProblem(*findSetting("WavDicKey"), "none"), "");
}

// Every spec's usage line must appear in settingsUsage, begin with two spaces, the key and a
// space, contain its range text and end in a newline.
TEST(SettingSpecs, UsageListsEveryKeyWithItsValues) {
    const std::string usage = settingsUsage();
    for (const SettingSpec& spec : kSettingSpecs) {
        const std::string line = settingUsageLine(spec);
        EXPECT_NE(usage.find(line), std::string::npos) << line;
        // rfind starting at position 0 can only match at the start, so this is a prefix test.
        EXPECT_EQ(line.rfind("  " + std::string(spec.key) + " ", 0), 0u) << line;
        EXPECT_NE(line.find(settingRange(spec)), std::string::npos) << line;
        EXPECT_EQ(line.back(), '\n');
    }
    // Numeric ranges print as minimum-maximum, pauses add " ms" and name settings print NAME; the
    // usage line also shows the default.
    EXPECT_EQ(settingRange(*findSetting("ParamSpeed")), "0-9");
    EXPECT_EQ(settingRange(*findSetting("ModeParse")), "0-255");
    EXPECT_EQ(settingRange(*findSetting("PauseKuten")), "20-990 ms");
    EXPECT_EQ(settingRange(*findSetting("WavDicKey")), "NAME");
    EXPECT_NE(settingUsageLine(*findSetting("ParamSpeed")).find("(default 6)"), std::string::npos);
    EXPECT_NE(settingUsageLine(*findSetting("WavDicKey")).find("mirelva22f_20140114b"),
              std::string::npos);
}
