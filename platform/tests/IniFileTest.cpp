/*
 * Exercises the settings-file layer in three layers. IniFile::parse turns text into lines that
 * value, entries and setValue read or edit, and text() gives back with untouched lines byte for
 * byte. Profile binds a file path, reads through typed conversions and creates the file on first
 * write. Its caching is probed from outside: inotify counts how often the file is opened, and
 * utimensat ages or restores modification times. IniIndex is checked only by comparing each of its
 * answers with IniFile::value on the same text.
 */
#include "platform/IniFile.h"
#include "platform/Profile.h"
#include "platform/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>

using namespace mirelva::platform;
using mirelva::testsupport::TestFolder;

namespace {

// Each oddity is aimed at by one case below: CRLF endings, a comment line, spaces around the key
// and after the value, a quoted value, an empty value, and a second VST key differing only in
// case.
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
        // nullopt means the key must be absent, which differs from the empty string that Empty=
        // yields.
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
    // The duplicate vstpath0 line is not listed, because names compare without regard to case and
    // the first one wins.
    auto vst = ini.entries("VST");
    ASSERT_EQ(vst.size(), 1u);
    EXPECT_EQ(vst[0].second, "/usr/lib/vst");
}

TEST(IniFile, WritingOneKeyKeepsEverythingElse) {
    IniFile ini = IniFile::parse(kSample);
    ASSERT_TRUE(ini.setValue("MirelvaTalk", "ParamSpeed", "2.000000"));
    ASSERT_TRUE(ini.setValue("MirelvaTalk", "PauseKuten", "800"));
    ASSERT_TRUE(ini.setValue("New", "Key", "v"));
    // ParamSpeed is rewritten in place without quotes and keeps its CRLF. PauseKuten goes after
    // the section's last key, ahead of the blank line. The new section is appended after a blank
    // separator, and the spacing on the WavDicKey line is left as it was.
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
    // The first line is therefore not the MirelvaTalk header, so A is not found under that
    // section.
    EXPECT_FALSE(ini.value("MirelvaTalk", "A"));
    ASSERT_TRUE(ini.setValue("MirelvaTalk", "B", "2"));
    // Parsing the rewritten text again must still hide A while finding B, which holds only if both
    // marks were written back.
    IniFile again = IniFile::parse(ini.text());
    EXPECT_FALSE(again.value("MirelvaTalk", "A"));
    EXPECT_EQ(again.value("MirelvaTalk", "B"), std::string("2"));
    // A single mark with LF endings comes back unchanged when nothing is edited.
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
    // With no file, readString and readInt return their defaults and readReal returns an empty
    // optional.
    EXPECT_EQ(p.readString(kMainSection, "WavDicKey", "def"), "def");
    EXPECT_EQ(p.readInt(kMainSection, "PauseKuten", 800), 800);
    EXPECT_FALSE(p.readReal(kMainSection, "ParamSpeed"));

    ASSERT_TRUE(p.writeInt(kMainSection, "PauseKuten", 50));
    ASSERT_TRUE(p.writeString(kVstSection, "VSTPath0", "/usr/lib/vst"));
    EXPECT_EQ(p.readInt(kMainSection, "PauseKuten", 800), 50);
    // The created file uses plain LF endings and has no byte order mark.
    EXPECT_EQ(*readWholeFile(p.path()),
              "[MirelvaTalk]\nPauseKuten=50\n\n[VST]\nVSTPath0=/usr/lib/vst\n");
}

TEST(Profile, RealsAreWrittenWithSixDecimals) {
    TestFolder dir;
    Profile p(dir.file("s.ini"));
    ASSERT_TRUE(p.writeReal(kMainSection, "ParamSpeed", 1.25));
    ASSERT_TRUE(p.writeReal(kMainSection, "ParamPitch", -0.5));
    // 1.25 is stored as "1.250000" and -0.5 as "-0.500000", six digits after the point.
    EXPECT_EQ(p.read(kMainSection, "ParamSpeed"), std::string("1.250000"));
    EXPECT_EQ(p.read(kMainSection, "ParamPitch"), std::string("-0.500000"));
    // "1.250000" parses back to exactly 1.25, so exact equality holds.
    EXPECT_EQ(p.readReal(kMainSection, "ParamSpeed"), 1.25);
}

TEST(Profile, IntegerAndRealReadingRules) {
    TestFolder dir;
    {
        std::ofstream(dir.file("s.ini"))
            << "[MirelvaTalk]\nA=12abc\nB=abc\nC=\nD=-3\nE=4.7\nF=+2\n";
    }
    Profile p(dir.file("s.ini"));
    // readInt takes the leading number and stops at the first non-digit. "12abc" gives 12 and
    // "4.7" gives 4, while "abc" gives 0, not the default. Only an empty value falls back to 9.
    EXPECT_EQ(p.readInt(kMainSection, "A", 9), 12);  // leading number
    EXPECT_EQ(p.readInt(kMainSection, "B", 9), 0);   // present but not a number
    EXPECT_EQ(p.readInt(kMainSection, "C", 9), 9);   // empty: default
    EXPECT_EQ(p.readInt(kMainSection, "D", 9), -3);
    EXPECT_EQ(p.readInt(kMainSection, "E", 9), 4);
    EXPECT_EQ(p.readInt(kMainSection, "F", 9), 2);
    EXPECT_EQ(p.readReal(kMainSection, "E"), 4.7);
    // readReal is stricter than readInt: text that is not a number reads as absent, not as 0.
    EXPECT_FALSE(p.readReal(kMainSection, "B"));  // not a number: as if absent
    EXPECT_FALSE(p.readReal(kMainSection, "C"));
}

TEST(Profile, WriteIntoMissingFolderFailsCleanly) {
    TestFolder dir;
    Profile p(dir.file("no/such/folder/s.ini"));
    // A write fails when the parent folders do not exist.
    EXPECT_FALSE(p.writeInt(kMainSection, "A", 1));
}

// The index a Profile keeps answers every lookup as the lines themselves do: first section of a
// name, first key of a name, names trimmed and compared without regard to ASCII case.
TEST(IniIndex, AnswersAsTheLinesDo) {
    // Covers a key before any section, padded names, a duplicate in other case, a key-less line, a
    // comment, an unclosed header, a header with trailing junk, a repeated section name and a
    // nameless section.
    const char* text =
        "Orphan=before any section\n"
        "[MirelvaTalk]\n"
        "  ParamSpeed =  7 \n"
        "paramspeed=second of the name\n"
        "Quoted=\"a b\"\n"
        "Empty=\n"
        "=no key\n"
        "; Comment=1\n"
        "[Broken\n"
        "NotAHeader=still the section above\n"
        "[ vst ]junk\n"
        "VSTPath0=/a\n"
        "[MIRELVATALK]\n"
        "Later=in a second section of the same name\n"
        "[]\n"
        "k=in the nameless section\n";
    const IniFile ini = IniFile::parse(text);
    const IniIndex index(ini);
    const std::pair<const char*, const char*> queries[] = {
        {"MirelvaTalk", "ParamSpeed"},
        {" mirelvatalk ", "PARAMSPEED "},
        {"MirelvaTalk", "Quoted"},
        {"MirelvaTalk", "Empty"},
        {"MirelvaTalk", ""},
        {"MirelvaTalk", "; Comment"},
        {"MirelvaTalk", "NotAHeader"},
        {"MirelvaTalk", "Later"},
        {"MirelvaTalk", "Orphan"},
        {"", "Orphan"},
        {"", "k"},
        {"VST", "VSTPath0"},
        {"vst", "vstpath0"},
        {"Broken", "NotAHeader"},
        {"Missing", "ParamSpeed"},
        {"MirelvaTalk\nParamSpeed", ""},
    };
    for (const auto& [section, key] : queries) {
        // The index is right whenever it agrees with the line-by-line lookup, absent answers
        // included.
        EXPECT_EQ(index.value(section, key), ini.value(section, key)) << section << "/" << key;
    }
    // Pins one actual value, so an index and an IniFile that were wrong in the same way would
    // still fail here.
    EXPECT_EQ(index.value("mirelvatalk", "paramspeed"), std::string("7"));
}

// Reals that are not finite numbers read as missing; a subnormal one as 0.
TEST(Profile, RealsMustBeFiniteNumbers) {
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"nan", std::nullopt},
        {"-nan", std::nullopt},
        {"NaN(1)", std::nullopt},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"Infinity", std::nullopt},
        {"1e999", std::nullopt},
        {"-1e999", std::nullopt},
        {"1e-310", 0.0},
        {"-4.9e-324", 0.0},
        {"2.5", 2.5},
        {"-1e300", -1e300},
        {"1.7976931348623157e308", 1.7976931348623157e308},
    };
    TestFolder dir;
    for (const Case& c : cases) {
        // Each case rewrites s.ini and builds a new Profile, so no parsed copy survives from the
        // previous case.
        const std::string path = dir.write("s.ini", std::string("[MirelvaTalk]\nX=") + c.text);
        // 1e-310 and -4.9e-324 are subnormal and read as 0.0. 1.7976931348623157e308 is the
        // largest finite double and is kept as is.
        EXPECT_EQ(Profile(path).readReal(kMainSection, "X"), c.value) << c.text;
    }
}

namespace {

// Sets a file's modification time `seconds` into the past, so a Profile may trust that a later
// change gives it another time.
void ageFile(const std::string& path, int seconds) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The first entry sets the access time to now, the second sets the modification time `seconds`
    // back.
    const timespec times[2] = {now, {now.tv_sec - seconds, now.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

timespec modifiedTime(const std::string& path) {
    struct stat st {};
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a void function and this
    // one returns a value.
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mtim;
}

void setModifiedTime(const std::string& path, const timespec& mtime) {
    // UTIME_NOW in tv_nsec sets the access time to now and ignores tv_sec; only the modification
    // time takes the given value.
    const timespec times[2] = {{0, UTIME_NOW}, mtime};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// How often the file was opened since the watch was set (opens and closes alternate, so the
// kernel does not fold repeated opens into one event).
int opensSeen(int watch) {
    int opens = 0;
    // Aligned so the start of the buffer can be read as an inotify_event.
    alignas(inotify_event) char buffer[16384];
    ssize_t got = 0;
    // The descriptor is non-blocking, so read fails once the queue is drained and the loop ends.
    while ((got = ::read(watch, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            opens += (event->mask & IN_OPEN) != 0;
            // Each event is a fixed header followed by len bytes of name, so the next one starts
            // that far on.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return opens;
}

}  // namespace

// Reading many keys of a file that does not change reads and parses the file once.
TEST(Profile, ReadsAnUnchangedFileOnce) {
    TestFolder dir;
    const std::string path =
        dir.write("s.ini", "[MirelvaTalk]\nParamSpeed=6\nPauseKuten=800\nWavDicKey=voice\n");
    // An hour-old time lets a Profile treat the file as settled and skip reading it again.
    ageFile(path, 3600);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Close events separate the opens, so every open is reported as its own event.
    ASSERT_GE(::inotify_add_watch(watch, path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
    const Profile settings(path);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(settings.readReal(kMainSection, "ParamSpeed"), 6.0);
        EXPECT_EQ(settings.readInt(kMainSection, "PauseKuten", 0), 800);
        EXPECT_EQ(settings.readString(kMainSection, "WavDicKey", ""), "voice");
        EXPECT_EQ(settings.entries(kMainSection).size(), 3u);
    }
    // One open across 80 lookups through four methods shows that the parsed file is reused.
    EXPECT_EQ(opensSeen(watch), 1);
    ::close(watch);
}

// Whatever changes the file after a read, the next read sees the change.
TEST(Profile, SeesEveryChangeOfTheFile) {
    const std::string before = "[MirelvaTalk]\nParamSpeed=6\n";
    // Equal sizes mean a size check alone cannot notice the change.
    const std::string after = "[MirelvaTalk]\nParamSpeed=8\n";  // the same size
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> change;
        std::optional<std::string> value;
    } cases[] = {
        {"written by another Profile",
         [](const std::string& path) {
             ASSERT_TRUE(Profile(path).writeString(kMainSection, "ParamSpeed", "8"));
         },
         "8"},
        {"rewritten in place at once",
         [&](const std::string& path) { std::ofstream(path, std::ios::binary) << after; }, "8"},
        {"rewritten in place with its old modification time put back",
         [&](const std::string& path) {
             // This case restores the old time after writing, so the content changes while size
             // and modification time stay the same.
             const timespec old = modifiedTime(path);
             std::ofstream(path, std::ios::binary) << after;
             setModifiedTime(path, old);
         },
         "8"},
        {"replaced by a file of the same size and time",
         [&](const std::string& path) {
             const std::string other = path + ".new";
             std::ofstream(other, std::ios::binary) << after;
             setModifiedTime(other, modifiedTime(path));
             // The rename swaps in a different file with the same size and time.
             ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
         },
         "8"},
        {"removed", [](const std::string& path) { ASSERT_EQ(::unlink(path.c_str()), 0); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestFolder dir;
        const std::string path = dir.write("s.ini", before);
        ageFile(path, 3600);
        const Profile settings(path);
        EXPECT_EQ(settings.read(kMainSection, "ParamSpeed"), std::string("6"));
        c.change(path);
        EXPECT_EQ(settings.read(kMainSection, "ParamSpeed"), c.value);
        // Fresh and settled reads agree with the file from now on.
        if (::access(path.c_str(), F_OK) == 0) {
            // The file is aged again so the next read treats it as settled. This is skipped for a
            // removed file, where utimensat would fail.
            ageFile(path, 3600);
        }
        EXPECT_EQ(settings.read(kMainSection, "ParamSpeed"), c.value);
    }
    // A file that appears after the Profile found none is read.
    TestFolder dir;
    const Profile settings(dir.file("s.ini"));
    EXPECT_FALSE(settings.read(kMainSection, "ParamSpeed"));
    dir.write("s.ini", after);
    // A Profile that found no file must look again, not keep the empty result.
    EXPECT_EQ(settings.read(kMainSection, "ParamSpeed"), std::string("8"));
}

// A copy reads the same file and sees the same changes.
TEST(Profile, CopiesReadTheSameFile) {
    TestFolder dir;
    Profile first(dir.file("s.ini"));
    ASSERT_TRUE(first.writeInt(kMainSection, "PauseKuten", 500));
    // The copy reads the same file as the original.
    Profile second = first;
    EXPECT_EQ(second.readInt(kMainSection, "PauseKuten", 0), 500);
    ASSERT_TRUE(second.writeInt(kMainSection, "PauseKuten", 600));
    // A write through the copy is seen by the original on its next read.
    EXPECT_EQ(first.readInt(kMainSection, "PauseKuten", 0), 600);
    // Assigning a new Profile rebinds first to other.ini, which does not exist, so the default 0
    // is returned.
    first = Profile(dir.file("other.ini"));
    EXPECT_EQ(first.readInt(kMainSection, "PauseKuten", 0), 0);
}
