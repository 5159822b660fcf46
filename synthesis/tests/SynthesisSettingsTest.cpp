#include "synthesis/SynthesisSettings.h"

#include "platform/Profile.h"
#include "platform/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace mirelva;
using namespace mirelva::synthesis;

namespace {

class FakeEngine : public EngineParamSource {
  public:
    std::map<EngineParam, double> values;
    std::optional<double> currentParam(EngineParam id) const override {
        auto it = values.find(id);
        return it == values.end() ? std::nullopt : std::optional<double>(it->second);
    }
};

class SettingsFile {
  public:
    explicit SettingsFile(const std::string& text) : m_path(m_folder.write("s.ini", text)) {}
    platform::Profile profile() const { return platform::Profile(m_path); }

  private:
    testsupport::TestFolder m_folder;
    std::string m_path;
};

}  // namespace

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
        SettingsFile file("[MirelvaTalk]\nParamSpeed=6.000000\nParamSpeedRate=5\nParamPitch=4.7\n");
        EXPECT_DOUBLE_EQ(currentSpeedFactor(file.profile(), engine), 1.00);
        EXPECT_DOUBLE_EQ(currentPitchFactor(file.profile(), engine), std::sqrt(std::sqrt(2.0)));
    }
    {
        // Missing or empty keys leave the engine's values.
        SettingsFile file("[MirelvaTalk]\nParamSpeed=\n");
        EXPECT_DOUBLE_EQ(currentSpeedFactor(file.profile(), engine), 1.65);
        EXPECT_DOUBLE_EQ(currentPitchFactor(file.profile(), engine), std::sqrt(2.0));
        EXPECT_DOUBLE_EQ(speedFactorAt(0, engine), 1.35);
    }
    {
        SettingsFile file("");
        FakeEngine none;
        EXPECT_DOUBLE_EQ(currentSpeedFactor(file.profile(), none), 1.0);
        EXPECT_DOUBLE_EQ(currentPitchFactor(file.profile(), none), 1.0);
    }
}

TEST(StoredSettings, MissingOrEmptyKeysLeaveTheEngineValue) {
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
        SettingsFile file("[MirelvaTalk]\nPauseKuten=1500\nPauseTouten=50\n");
        PauseLengths p = readPauseLengths(file.profile());
        EXPECT_EQ(p.kutenMs, 1500);
        EXPECT_EQ(p.toutenMs, 50);
    }
    {
        SettingsFile file("[Other]\nPauseKuten=100\n[MirelvaTalk]\nPauseTouten=\n");
        PauseLengths p = readPauseLengths(file.profile());
        EXPECT_EQ(p.kutenMs, 800);
        EXPECT_EQ(p.toutenMs, 300);
    }
}
