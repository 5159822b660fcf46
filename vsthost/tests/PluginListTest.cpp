/*
 * Tests the binary plug-in list: serializePluginList writes a head text, a version and an entry
 * count, then each entry's fields, and parsePluginList reads such bytes back into a status, a
 * version and entries. The helpers build the expected bytes by hand from big-endian 32-bit
 * integers and counted UTF-16LE texts, so the layout is checked apart from the code under test.
 * The tests cover a new entry's defaults, the exact layout, a byte-for-byte round trip, reading
 * version 205 files, telling foreign input from damaged input, and a list file on disk.
 */
#include "vsthost/PluginList.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>

using namespace mirelva::vsthost;

namespace {

// Most significant byte first; each char() keeps only the low 8 bits of its shift, so be32(206)
// gives 00 00 00 CE and be32(0xFFFFFFFF) gives four 0xFF bytes, which a signed 32-bit reader takes
// as -1.
std::string be32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A text as stored: count, then UTF-16LE (ASCII only here).
std::string text(std::string_view ascii) {
    // The count is in characters, not bytes: text("A") is be32(1), 'A', 0. Each char becomes one
    // UTF-16 unit with a zero high byte, which holds only for ASCII.
    std::string out = be32(uint32_t(ascii.size()));
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Three entry shapes: a plain file with no group, a shell sub-plug-in whose texts are non-ASCII (𠮷
// lies outside the BMP and needs a surrogate pair in UTF-16), and a failed instrument with a
// group. Each call builds new values, so a test can compare parsed entries against a separate
// copy.
std::vector<PluginListEntry> sample() {
    PluginListEntry plain;
    plain.name = "Reverb";
    plain.path = "/usr/lib/vst/Reverb.so";
    plain.uniqueId = 0x52657662;
    plain.category = 6;
    plain.initialDelay = 64;
    PluginListEntry sub;
    sub.name = "ベンダー 圧縮器";
    sub.path = "/home/u/.vst/shell.so";
    sub.group = "ベンダー";
    sub.subPluginName = "圧縮器 𠮷";
    sub.subPluginId = 1234;
    sub.uniqueId = 77;
    sub.category = 10;
    PluginListEntry broken;
    broken.name = "Broken";
    broken.path = "/opt/vst/fx/Broken.so";
    broken.group = "fx";
    broken.failed = 1;
    broken.instrument = 1;
    return {plain, sub, broken};
}

}  // namespace

TEST(PluginList, NewEntryDefaults) {
    PluginListEntry e;
    EXPECT_EQ(e.subPluginId, -1);
    EXPECT_EQ(e.uniqueId, -1);
    EXPECT_EQ(e.enabled, 1);
    EXPECT_EQ(e.failed, 0);
    EXPECT_EQ(e.found, 0);
}

TEST(PluginList, LayoutOfAnEntry) {
    PluginListEntry e;
    e.name = "A";
    e.path = "/p";
    e.instrument = 1;
    e.category = 2;
    e.initialDelay = 3;
    // Every field is a be32 or a counted text; the 0xFFFFFFFF pairs are the -1 defaults of
    // subPluginId and uniqueId. The final be32(0) follows initialDelay and is the failed field
    // that version 205 files lack.
    const std::string expected = text("[VST List Ver2.03T]") + be32(206) + be32(1) + text("A") +
                                 text("/p") + text("") + be32(1) + be32(0xFFFFFFFF) +
                                 be32(0xFFFFFFFF) + text("") + be32(2) + be32(1) + be32(3) +
                                 be32(0);
    EXPECT_EQ(serializePluginList({e}), expected);
}

TEST(PluginList, RoundTripsByteForByte) {
    const std::string bytes = serializePluginList(sample());
    PluginListContents read = parsePluginList(bytes);
    EXPECT_EQ(read.status, PluginListStatus::Ok);
    EXPECT_EQ(read.version, 206);
    EXPECT_EQ(read.entries, sample());
    // Writing the parsed entries again must give the same bytes, so no field is lost or altered on
    // the way through, the non-ASCII texts included.
    EXPECT_EQ(serializePluginList(read.entries), bytes);
}

// Both entries end at initialDelay, with no failed field. If the reader took four bytes for it,
// entry B would start misaligned and its uniqueId and initialDelay would not come out as 6 and 9.
TEST(PluginList, Version205HasNoFailedField) {
    const std::string file = text("[VST List Ver2.03T]") + be32(205) + be32(2) + text("A") +
                             text("/a") + text("") + be32(0) + be32(0xFFFFFFFF) + be32(5) +
                             text("g") + be32(1) + be32(1) + be32(0) + text("B") + text("/b") +
                             text("") + be32(1) + be32(0xFFFFFFFF) + be32(6) + text("") + be32(2) +
                             be32(1) + be32(9);
    PluginListContents read = parsePluginList(file);
    ASSERT_EQ(read.status, PluginListStatus::Ok);
    EXPECT_EQ(read.version, 205);
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries[0].group, "g");
    EXPECT_EQ(read.entries[1].uniqueId, 6);
    EXPECT_EQ(read.entries[1].initialDelay, 9);
    EXPECT_EQ(read.entries[1].failed, 0);
    // Written again as version 206, with the failed field.
    EXPECT_EQ(serializePluginList(read.entries).size(), file.size() + 2 * 4);
}

// Foreign means the head text does not match, so the bytes are not a list at all; Damaged means
// the head matched but what follows is cut short or invalid. Entries read before the fault are
// kept: a count of 4 over three entries returns 3. A count of 0x7FFFFFFF returns none, so it is
// rejected before any entry is read. A length of 0x40000000 characters needs 0x80000000 bytes, not
// the 2 that are present.
TEST(PluginList, ForeignAndDamagedFiles) {
    const std::string good = serializePluginList(sample());
    // This is the encoded head; good.substr(headLen.size() + 8) drops the head, the version and
    // the count, leaving just the three entries to put behind a new count.
    const std::string headLen = text("[VST List Ver2.03T]");
    struct Case {
        const char* what;
        std::string bytes;
        PluginListStatus status;
        size_t entries;
    } cases[] = {
        {"empty", "", PluginListStatus::Foreign, 0},
        {"other head", text("[VST List Ver2.02T]") + be32(206) + be32(0), PluginListStatus::Foreign,
         0},
        {"head length past end", be32(0x7FFFFFFF) + "[", PluginListStatus::Foreign, 0},
        {"negative head length", be32(0xFFFFFFFF), PluginListStatus::Foreign, 0},
        {"no count", headLen + be32(206), PluginListStatus::Damaged, 0},
        {"negative count", headLen + be32(206) + be32(0xFFFFFFFF), PluginListStatus::Damaged, 0},
        {"huge count", headLen + be32(206) + be32(0x7FFFFFFF) + good.substr(headLen.size() + 8),
         PluginListStatus::Damaged, 0},
        {"count above entries", headLen + be32(206) + be32(4) + good.substr(headLen.size() + 8),
         PluginListStatus::Damaged, 3},
        {"odd text length", headLen + be32(206) + be32(1) + be32(0x40000000) + "xx",
         PluginListStatus::Damaged, 0},
    };
    for (const Case& c : cases) {
        PluginListContents read = parsePluginList(c.bytes);
        EXPECT_EQ(read.status, c.status) << c.what;
        EXPECT_EQ(read.entries.size(), c.entries) << c.what;
    }
    // Every cut from just after the version (where the count is missing) up to one byte short of
    // the end must be Damaged and must hold fewer than all three entries.
    for (size_t n = headLen.size() + 4; n < good.size(); ++n) {
        PluginListContents read = parsePluginList(good.substr(0, n));
        EXPECT_EQ(read.status, PluginListStatus::Damaged) << n;
        EXPECT_LT(read.entries.size(), 3u) << n;
    }
}

TEST(PluginList, FilesOnDisk) {
    // The process id stops parallel runs of the test binary from sharing one file.
    const std::string path =
        ::testing::TempDir() + "/fmt_" + std::to_string(getpid()) + "_VSTList.dat";
    ASSERT_TRUE(writePluginListFile(path, sample()));
    PluginListContents read = readPluginListFile(path);
    EXPECT_EQ(read.status, PluginListStatus::Ok);
    EXPECT_EQ(read.entries, sample());
    std::remove(path.c_str());
    // A file that no longer exists reads as Foreign, the same as empty input.
    EXPECT_EQ(readPluginListFile(path).status, PluginListStatus::Foreign);
    EXPECT_FALSE(writePluginListFile("/nonexistent-folder/VSTList.dat", sample()));
}
