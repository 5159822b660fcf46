#include "platform/IniFile.h"
#include "platform/Profile.h"
#include "platform/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace mirelva::platform;
using mirelva::testsupport::TestFolder;

namespace {

const char* kSample =
    "; settings\r\n"
    "[MirelvaTalk]\r\n"
    "WavDicKey = mirelva22f_20140114b \r\n"
    "ParamSpeed=\"1.5\"\r\n"
    "Empty=\r\n"
    "\r\n"
    "[VST]\r\n"
    "VSTPath0=/usr/lib/vst\r\n"
    "vstpath0=/ignored/duplicate\r\n";

}  // namespace

TEST(IniFile, ReadsKeysLikeProfileStrings) {
    IniFile ini = IniFile::parse(kSample);
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> expected;
    } cases[] = {
        {"MirelvaTalk", "WavDicKey", "mirelva22f_20140114b"},  // trimmed
        {"mirelvatalk", "WAVDICKEY", "mirelva22f_20140114b"},  // any case
        {"MirelvaTalk", "ParamSpeed", "1.5"},                  // quotes dropped
        {"MirelvaTalk", "Empty", ""},
        {"MirelvaTalk", "Missing", std::nullopt},
        {"MirelvaTalk", "VSTPath0", std::nullopt},  // other section
        {"VST", "VSTPath0", "/usr/lib/vst"},        // first duplicate wins
        {"Nothing", "WavDicKey", std::nullopt},
        {" VST ", " VSTPath0\t", "/usr/lib/vst"},  // names are trimmed, as in the file
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ini.value(c.section, c.key), c.expected) << c.section << "/" << c.key;
    }
    auto vst = ini.entries("VST");
    ASSERT_EQ(vst.size(), 1u);
    EXPECT_EQ(vst[0].second, "/usr/lib/vst");
}

TEST(IniFile, WritingOneKeyKeepsEverythingElse) {
    IniFile ini = IniFile::parse(kSample);
    ASSERT_TRUE(ini.setValue("MirelvaTalk", "ParamSpeed", "2.000000"));
    ASSERT_TRUE(ini.setValue("MirelvaTalk", "PauseKuten", "800"));
    ASSERT_TRUE(ini.setValue("New", "Key", "v"));
    EXPECT_EQ(ini.text(),
              "; settings\r\n"
              "[MirelvaTalk]\r\n"
              "WavDicKey = mirelva22f_20140114b \r\n"
              "ParamSpeed=2.000000\r\n"
              "Empty=\r\n"
              "PauseKuten=800\r\n"
              "\r\n"
              "[VST]\r\n"
              "VSTPath0=/usr/lib/vst\r\n"
              "vstpath0=/ignored/duplicate\r\n"
              "\r\n"
              "[New]\r\n"
              "Key=v\r\n");
}

TEST(IniFile, ByteOrderMarkSurvivesARewrite) {
    // A second mark would become part of the first line's text if the first were dropped.
    IniFile ini = IniFile::parse("\xEF\xBB\xBF\xEF\xBB\xBF[MirelvaTalk]\nA=1\n");
    EXPECT_FALSE(ini.value("MirelvaTalk", "A"));
    ASSERT_TRUE(ini.setValue("MirelvaTalk", "B", "2"));
    IniFile again = IniFile::parse(ini.text());
    EXPECT_FALSE(again.value("MirelvaTalk", "A"));
    EXPECT_EQ(again.value("MirelvaTalk", "B"), std::string("2"));
    EXPECT_EQ(IniFile::parse("\xEF\xBB\xBF[V]\nK=v\n").text(), "\xEF\xBB\xBF[V]\nK=v\n");
}

TEST(IniFile, RefusesTextThatWouldBreakTheFile) {
    IniFile ini = IniFile::parse("[VST]\nVSTPath0=/a\n");
    const std::string before = ini.text();
    // A file name with a line break must not plant a second key or section.
    EXPECT_FALSE(ini.setValue("VST", "MRUFile0", "/x\n[VST]\nVSTPath0=/evil"));
    EXPECT_FALSE(ini.setValue("VST", "a=b", "v"));
    EXPECT_FALSE(ini.setValue("VST", "[x", "v"));
    EXPECT_FALSE(ini.setValue("VST", "", "v"));
    EXPECT_FALSE(ini.setValue("V]ST", "k", "v"));
    EXPECT_EQ(ini.text(), before);
}

TEST(Profile, MissingFileGivesDefaultsAndFirstWriteCreatesIt) {
    TestFolder dir;
    Profile p(dir.file("MirelvaTalk.ini"));
    EXPECT_EQ(p.readString(kMainSection, "WavDicKey", "def"), "def");
    EXPECT_EQ(p.readInt(kMainSection, "PauseKuten", 800), 800);
    EXPECT_FALSE(p.readReal(kMainSection, "ParamSpeed"));

    ASSERT_TRUE(p.writeInt(kMainSection, "PauseKuten", 50));
    ASSERT_TRUE(p.writeString(kVstSection, "VSTPath0", "/usr/lib/vst"));
    EXPECT_EQ(p.readInt(kMainSection, "PauseKuten", 800), 50);
    EXPECT_EQ(*readWholeFile(p.path()),
              "[MirelvaTalk]\nPauseKuten=50\n\n[VST]\nVSTPath0=/usr/lib/vst\n");
}

TEST(Profile, RealsAreWrittenWithSixDecimals) {
    TestFolder dir;
    Profile p(dir.file("s.ini"));
    ASSERT_TRUE(p.writeReal(kMainSection, "ParamSpeed", 1.25));
    ASSERT_TRUE(p.writeReal(kMainSection, "ParamPitch", -0.5));
    EXPECT_EQ(p.read(kMainSection, "ParamSpeed"), std::string("1.250000"));
    EXPECT_EQ(p.read(kMainSection, "ParamPitch"), std::string("-0.500000"));
    EXPECT_EQ(p.readReal(kMainSection, "ParamSpeed"), 1.25);
}

TEST(Profile, IntegerAndRealReadingRules) {
    TestFolder dir;
    {
        std::ofstream(dir.file("s.ini"))
            << "[MirelvaTalk]\nA=12abc\nB=abc\nC=\nD=-3\nE=4.7\nF=+2\n";
    }
    Profile p(dir.file("s.ini"));
    EXPECT_EQ(p.readInt(kMainSection, "A", 9), 12);  // leading number
    EXPECT_EQ(p.readInt(kMainSection, "B", 9), 0);   // present but not a number
    EXPECT_EQ(p.readInt(kMainSection, "C", 9), 9);   // empty: default
    EXPECT_EQ(p.readInt(kMainSection, "D", 9), -3);
    EXPECT_EQ(p.readInt(kMainSection, "E", 9), 4);
    EXPECT_EQ(p.readInt(kMainSection, "F", 9), 2);
    EXPECT_EQ(p.readReal(kMainSection, "E"), 4.7);
    EXPECT_FALSE(p.readReal(kMainSection, "B"));  // not a number: as if absent
    EXPECT_FALSE(p.readReal(kMainSection, "C"));
}

TEST(Profile, WriteIntoMissingFolderFailsCleanly) {
    TestFolder dir;
    Profile p(dir.file("no/such/folder/s.ini"));
    EXPECT_FALSE(p.writeInt(kMainSection, "A", 1));
}
