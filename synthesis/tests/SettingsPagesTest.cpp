/*
 * Checks the speech settings editor on the real engine, the pause page's writing of its two
 * lengths, and the listing of dictionary names by extension. Written values are read back through
 * a fresh Profile on the same file.
 */
#include "synthesis/SettingsPages.h"

#include "platform/Profile.h"
#include "platform/testing/TestFolder.h"
#include "synthesis/Sabrel3SpeechEngine.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace mirelva;
using namespace mirelva::synthesis;

class SpeechSettingsEditorTest : public ::testing::Test {
  protected:
    std::string stored(std::string_view key) const {
        // A new Profile on each call reads what is on disk; "(missing)" marks an absent key.
        return platform::Profile(m_settings.path())
            .readString(platform::kMainSection, key, "(missing)");
    }

    testsupport::TestFolder m_folder;
    std::unique_ptr<SpeechEngine> m_engine{Sabrel3SpeechEngine::create()};
    platform::Profile m_settings{m_folder.write("MirelvaTalk.ini", "")};
};

// Choosing symbols read (2) switches text commands off, and switching text commands on sets
// symbols to 1; at the start text commands are on.
TEST_F(SpeechSettingsEditorTest, SymbolsReadAndTextCommandsExcludeEachOther) {
    SpeechSettingsEditor editor(*m_engine, m_settings);
    ASSERT_EQ(editor.mode(kModeTextCommand), 1);
    editor.setMode(kModeSign, 2);
    EXPECT_EQ(editor.mode(kModeSign), 2);
    EXPECT_EQ(editor.mode(kModeTextCommand), 0);
    editor.setMode(kModeTextCommand, 1);
    EXPECT_EQ(editor.mode(kModeTextCommand), 1);
    EXPECT_EQ(editor.mode(kModeSign), 1);
    // Other choices leave the partner alone.
    editor.setMode(kModeSign, 1);
    editor.setMode(kModeTextCommand, 0);
    EXPECT_EQ(editor.mode(kModeSign), 1);
}

TEST_F(SpeechSettingsEditorTest, ApplyWritesEveryKeyAndTellsWhatKindChanged) {
    struct Case {
        const char* what;
        bool changeMode;
        double volume;
        bool modes, params;
    } cases[] = {
        {"nothing", false, 5, false, false},
        {"volume", false, 7, false, true},
        {"a fraction of the same step", false, 5.5, false, true},
        {"numerals", true, 5, true, false},
        {"both", true, 2, true, true},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh engine but shares the settings file. So the numerals case expects
        // no parameter change even though the file still holds 5.5 from the case before: changes
        // are measured against the engine's opening values.
        std::unique_ptr<SpeechEngine> engine(Sabrel3SpeechEngine::create());
        SpeechSettingsEditor editor(*engine, m_settings);
        if (c.changeMode)
            editor.setMode(kModeNumeric, 3);
        // setParam returns the value it kept, here the one asked for.
        EXPECT_EQ(editor.setParam(kParamVolume, c.volume), c.volume) << c.what;
        const SpeechSettingsEditor::Changes changes = editor.apply();
        EXPECT_EQ(changes.modes, c.modes) << c.what;
        EXPECT_EQ(changes.params, c.params) << c.what;
        EXPECT_EQ(stored("ModeNumeric"), c.changeMode ? "3" : "1") << c.what;
        EXPECT_DOUBLE_EQ(std::stod(stored("ParamVolume")), c.volume) << c.what;
    }
    // apply writes every mode and parameter key, not only the ones that changed.
    for (const auto& p : kParamKeys)
        EXPECT_NE(stored(p.key), "(missing)") << p.key;
    for (const auto& m : kModeKeys)
        EXPECT_NE(stored(m.key), "(missing)") << m.key;
}

TEST_F(SpeechSettingsEditorTest, TheEngineKeepsItsRangeAndResetWritesItsDefaults) {
    SpeechSettingsEditor editor(*m_engine, m_settings);
    EXPECT_EQ(editor.range(kParamPitch).minimum, 1);
    EXPECT_EQ(editor.range(kParamPitch).maximum, 5);
    editor.setParam(kParamSpeed, 8);
    EXPECT_EQ(editor.setParam(kParamSpeed, 12), 8);  // refused: the value stays
    editor.setMode(kModeParse, 5);
    editor.reset();
    // reset brings back the engine defaults, speed 6 and separators 0, and writes them to the file
    // at once.
    EXPECT_EQ(editor.param(kParamSpeed), 6);
    EXPECT_EQ(editor.mode(kModeParse), 0);
    EXPECT_DOUBLE_EQ(std::stod(stored("ParamSpeed")), 6);
    EXPECT_EQ(stored("ModeParse"), "0");
}

TEST(PausePageValues, AreStoredInRangeAndComparedWithTheOpeningValues) {
    testsupport::TestFolder folder;
    platform::Profile settings(folder.write("MirelvaTalk.ini", ""));
    const PauseLengths shown{800, 300};
    struct Case {
        PauseLengths entered;
        int kuten, touten;
        bool changed;
    } cases[] = {
        {{800, 300}, 800, 300, false},
        {{1000 - 10, 300}, 990, 300, true},
        {{5000, -4}, 990, 20, true},
        {{800, 310}, 800, 310, true},
    };
    for (const Case& c : cases) {
        // The result compares the entered lengths with the shown ones. Stored values are held to
        // 20-990, so 990 stays, 5000 becomes 990 and -4 becomes 20.
        EXPECT_EQ(writePauseLengths(settings, c.entered, shown), c.changed);
        const PauseLengths read = readPauseLengths(platform::Profile(settings.path()));
        EXPECT_EQ(read.kutenMs, c.kuten);
        EXPECT_EQ(read.toutenMs, c.touten);
    }
}

TEST(DictionaryNames, AreTheFilesOfTheExtensionWithoutIt) {
    testsupport::TestFolder folder;
    for (const char* name : {"b.vsd", "a.VSD", "c.bin", "d.vsd.bak", "e"})
        folder.write(name, "x");
    // The extension matches without regard to case (a.VSD counts) and d.vsd.bak does not match.
    // The names come out sorted although b was written first; a missing folder gives none.
    EXPECT_EQ(dictionaryNames(folder.path(), ".vsd"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(dictionaryNames(folder.file("missing"), ".vsd").empty());
}

}  // namespace
