/*
 * Checks that stateRecordBytes and readStateRecord move a plug-in's state between a FakePlugin and
 * a byte record in either of two forms. The chunk form is the 11-byte VSTBANKDATA tag, a 4-byte
 * bypass flag, a 4-byte size and the chunk, and readStateRecord also takes a bare size followed by
 * the chunk. The parameter form starts with a plug-in ID and a program count. Each program then
 * has a parameter count, a 28-byte name field and one float per parameter, and the current program
 * comes last. Counts are little-endian and floats go most significant byte first. Bad records are
 * rejected before any call reaches the plug-in, as the fake's call log shows.
 */
#include "vsthost/StateRecord.h"

#include "vsthost/tests/BankFileFake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>

using namespace mirelva::vsthost;
using mirelva::vsthost::testing::FakePlugin;

namespace {

// Plug-in ID written into parameter-form records; a record whose first four bytes differ is
// rejected.
constexpr int32_t kId = 0x51756c6e;

// Four bytes, least significant first: le32(3) is 03 00 00 00.
std::string le32(uint32_t v) {
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

}  // namespace

TEST(StateRecord, ChunkFormCarriesTheBypassFlag) {
    FakePlugin source(kId, 1, 1);
    source.chunks = true;
    source.bypass = true;
    source.bankChunk = "abc";
    const std::string record = stateRecordBytes(source);
    // Tag, bypass flag 1, size 3, then the chunk: 15 + 4 + 3 = 22 bytes.
    EXPECT_EQ(record, std::string("VSTBANKDATA\x01\0\0\0", 15) + le32(3) + "abc");
    EXPECT_EQ(record.size(), 3u + 19);

    FakePlugin target(kId, 1, 1);
    target.chunks = true;
    EXPECT_EQ(readStateRecord(record, target), kStateOk);
    EXPECT_TRUE(target.bypass);
    EXPECT_EQ(target.bankChunk, "abc");
    // Writing the restored target gives back the same bytes, bypass flag included.
    EXPECT_EQ(stateRecordBytes(target), record);
}

// A chunk plug-in reads the chunk form, a bare size and chunk (which leaves the bypass flag as it
// is), and the parameter form it writes when it has no chunk to give.
TEST(StateRecord, ChunkPluginReadsEachFormItsRecordsCanTake) {
    FakePlugin chunkless(kId, 1, 2);
    chunkless.chunks = true;
    chunkless.program(0).name = "Mine";
    chunkless.program(0).params = {0.75f, 0.25f};
    const std::string parameterForm = stateRecordBytes(chunkless);
    // A fresh fake's own parameters, which the two chunk forms must leave as they are.
    const std::vector<float> untouched = FakePlugin(kId, 1, 2).program(0).params;
    struct Case {
        const char* what;
        std::string record;
        std::vector<std::string> log;
        std::string bankChunk;
        std::vector<float> params;
        std::string name;
    } cases[] = {
        {"chunk form",
         std::string("VSTBANKDATA\x01\0\0\0", 15) + le32(2) + "xy",
         {"bypass on", "bank chunk"},
         "xy",
         untouched,
         "Prog0"},
        {"bare size and chunk", le32(2) + "xy", {"bank chunk"}, "xy", untouched, "Prog0"},
        {"parameter form",
         parameterForm,
         {"program 0", "name Mine", "param 0", "param 1", "program 0"},
         "",
         {0.75f, 0.25f},
         "Mine"},
    };
    for (const Case& c : cases) {
        FakePlugin target(kId, 1, 2);
        target.chunks = true;
        // Only calls made by readStateRecord are compared.
        target.log.clear();
        EXPECT_EQ(readStateRecord(c.record, target), kStateOk) << c.what;
        EXPECT_EQ(target.log, c.log) << c.what;
        EXPECT_EQ(target.bankChunk, c.bankChunk) << c.what;
        EXPECT_EQ(target.program(0).params, c.params) << c.what;
        EXPECT_EQ(target.program(0).name, c.name) << c.what;
    }
}

TEST(StateRecord, ChunkPluginWithoutChunkUsesTheParameterForm) {
    FakePlugin plugin(kId, 1, 2);
    plugin.chunks = true;
    plugin.bankChunk.clear();  // empty chunk
    // Header 8, one program of 4 (count) + 28 (name) + 2 × 4 (floats) = 40, and 4 for the current
    // program: 52 bytes.
    EXPECT_EQ(stateRecordBytes(plugin).size(), 8u + 40 + 4);
    plugin.chunkAvailable = false;
    EXPECT_EQ(stateRecordBytes(plugin).size(), 8u + 40 + 4);
}

TEST(StateRecord, ParameterFormRoundTrips) {
    FakePlugin source(kId, 3, 4);
    source.setProgram(2);
    const std::string record = stateRecordBytes(source);
    EXPECT_EQ(record.size(), 156u);  // 8 + 3 x (32 + 16) + 4
    // ID, three programs, then the first program's parameter count of four.
    EXPECT_EQ(record.substr(0, 12), le32(kId) + le32(3) + le32(4));
    EXPECT_EQ(record.substr(12, 5), std::string("Prog0"));
    // The current program, 2, ends the record at offset 152.
    EXPECT_EQ(record.substr(152), le32(2));
    // Writing the record leaves the source on its current program.
    EXPECT_EQ(source.currentProgram(), 2);

    FakePlugin target(kId, 3, 4);
    for (int p = 0; p < 3; ++p) {
        // Zeroed values and empty names, so matching afterwards proves they came from the record.
        target.program(p).params.assign(4, 0.0f);
        target.program(p).name.clear();
    }
    EXPECT_EQ(readStateRecord(record, target), kStateOk);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(target.program(p).params, source.program(p).params);
        EXPECT_EQ(target.program(p).name, source.program(p).name);
    }
    EXPECT_EQ(target.currentProgram(), 2);
    EXPECT_EQ(stateRecordBytes(target), record);
}

TEST(StateRecord, ProgramsWithoutParametersTake32Bytes) {
    FakePlugin source(kId, 2, 0);
    // With no parameters each program block is only its count and name: 8 + 2 × 32 + 4 = 76.
    EXPECT_EQ(stateRecordBytes(source).size(), 8u + 2 * 32 + 4);
}

TEST(StateRecord, RecordsThatDoNotFitChangeNothing) {
    FakePlugin good(kId, 2, 2);
    // A valid parameter record for two programs of two parameters, the base of the altered cases
    // and of the truncation loop.
    const std::string params = stateRecordBytes(good);
    struct Case {
        const char* what;
        std::string bytes;
        bool chunks;
    } cases[] = {
        {"other plug-in", le32(kId + 1) + params.substr(4), false},
        {"other plug-in's parameters into a chunk plug-in", le32(kId + 1) + params.substr(4), true},
        {"empty", "", false},
        {"negative program count", le32(kId) + le32(0xFFFFFFFF) + le32(0), false},
        {"huge program count", le32(kId) + le32(0x10000000) + le32(0), false},
        {"negative parameter count",
         le32(kId) + le32(1) + le32(0xFFFFFFFF) + std::string(28, '\0') + le32(0), false},
        {"huge parameter count",
         le32(kId) + le32(1) + le32(0x40000000) + std::string(28, '\0') + le32(0), false},
        {"chunk size past end", std::string("VSTBANKDATA\0\0\0\0", 15) + le32(9) + "abc", true},
        {"chunk size negative", le32(0xFFFFFFFF) + "abc", true},
        {"head cut short", "VSTBANKDATA\x01", true},
        {"bare size cut short", "ab", true},
    };
    for (const Case& c : cases) {
        FakePlugin target(kId, 2, 2);
        target.chunks = c.chunks;
        target.log.clear();
        EXPECT_EQ(readStateRecord(c.bytes, target), kStateRejected) << c.what;
        // Rejection happens before any call reaches the plug-in.
        EXPECT_TRUE(target.log.empty()) << c.what;
    }
    // Every proper prefix, from empty up to one byte short, is rejected.
    for (size_t n = 0; n < params.size(); ++n) {
        FakePlugin target(kId, 2, 2);
        target.log.clear();
        EXPECT_EQ(readStateRecord(params.substr(0, n), target), kStateRejected) << n;
        EXPECT_TRUE(target.log.empty()) << n;
    }
}

TEST(StateRecord, StoredProgramsBeyondThePluginAreNotPassedOn) {
    FakePlugin source(kId, 3, 1);
    source.setProgram(2);
    const std::string record = stateRecordBytes(source);
    FakePlugin target(kId, 2, 1);
    target.log.clear();
    EXPECT_EQ(readStateRecord(record, target), kStateOk);
    // Program 2 and the stored current program 2 lie beyond this two-program target, so neither is
    // passed on and no final program switch is logged.
    EXPECT_EQ(target.log, (std::vector<std::string>{"program 0", "name Prog0", "param 0",
                                                    "program 1", "name Prog1", "param 0"}));
}

// Stored parameter values and what the plug-in is given for them: a value that is not a finite
// number leaves the plug-in's own value, a finite one is held within 0..1, and a subnormal or
// negative zero is 0. Chunk plug-ins read the same form when they had no chunk to give.
TEST(StateRecord, ParameterValuesAreCheckedBeforeThePluginSeesThem) {
    struct Case {
        const char* what;
        uint32_t bits;
        std::optional<float> given;
    } cases[] = {
        {"quiet NaN", 0x7fc00000u, std::nullopt},
        {"negative NaN", 0xffc00000u, std::nullopt},
        {"signalling NaN", 0x7f800001u, std::nullopt},
        {"+Inf", 0x7f800000u, std::nullopt},
        {"-Inf", 0xff800000u, std::nullopt},
        {"-0.5", 0xbf000000u, 0.0f},
        {"-FLT_MAX", 0xff7fffffu, 0.0f},
        {"1.5", 0x3fc00000u, 1.0f},
        {"FLT_MAX", 0x7f7fffffu, 1.0f},
        {"subnormal", 0x00000001u, 0.0f},
        {"negative subnormal", 0x80000001u, 0.0f},
        {"negative zero", 0x80000000u, 0.0f},
        {"0", 0x00000000u, 0.0f},
        {"0.25", 0x3e800000u, 0.25f},
        {"1", 0x3f800000u, 1.0f},
    };
    // Preset value that unusable stored values must leave in place.
    constexpr float kUntouched = 0.5f;
    const int32_t count = int32_t(std::size(cases));
    // One program whose parameter count is the number of cases, with a zeroed 28-byte name.
    std::string record = le32(kId) + le32(1) + le32(uint32_t(count)) + std::string(28, '\0');
    for (const Case& c : cases) {
        // Each value's bits go in most significant byte first, the byte order the reader expects
        // for floats.
        record += {char(c.bits >> 24), char(c.bits >> 16), char(c.bits >> 8), char(c.bits)};
    }
    // Current program 0 closes the record.
    record += le32(0);
    // A chunk plug-in must treat this parameter-form record the same way.
    for (bool chunks : {false, true}) {
        SCOPED_TRACE(chunks ? "chunk plug-in" : "parameter plug-in");
        FakePlugin plugin(kId, 1, count);
        plugin.chunks = chunks;
        plugin.program(0).params.assign(size_t(count), kUntouched);
        EXPECT_EQ(readStateRecord(record, plugin), kStateOk);
        for (size_t i = 0; i < std::size(cases); ++i) {
            const float param = plugin.program(0).params[i];
            EXPECT_EQ(param, cases[i].given.value_or(kUntouched)) << cases[i].what;
            // Negative zero and negative subnormals must arrive as +0.
            EXPECT_FALSE(std::signbit(param)) << cases[i].what;
        }
    }
}
