#include "vsthost/StateRecord.h"

#include "vsthost/tests/BankFileFake.h"

#include <gtest/gtest.h>

using namespace mirelva::vsthost;
using mirelva::vsthost::testing::FakePlugin;

namespace {

constexpr int32_t kId = 0x51756c6e;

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
    EXPECT_EQ(record, std::string("VSTBANKDATA\x01\0\0\0", 15) + le32(3) + "abc");
    EXPECT_EQ(record.size(), 3u + 19);

    FakePlugin target(kId, 1, 1);
    target.chunks = true;
    EXPECT_EQ(readStateRecord(record, target), kStateOk);
    EXPECT_TRUE(target.bypass);
    EXPECT_EQ(target.bankChunk, "abc");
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
    EXPECT_EQ(stateRecordBytes(plugin).size(), 8u + 40 + 4);
    plugin.chunkAvailable = false;
    EXPECT_EQ(stateRecordBytes(plugin).size(), 8u + 40 + 4);
}

TEST(StateRecord, ParameterFormRoundTrips) {
    FakePlugin source(kId, 3, 4);
    source.setProgram(2);
    const std::string record = stateRecordBytes(source);
    EXPECT_EQ(record.size(), 156u);  // 8 + 3 x (32 + 16) + 4
    EXPECT_EQ(record.substr(0, 12), le32(kId) + le32(3) + le32(4));
    EXPECT_EQ(record.substr(12, 5), std::string("Prog0"));
    EXPECT_EQ(record.substr(152), le32(2));
    EXPECT_EQ(source.currentProgram(), 2);

    FakePlugin target(kId, 3, 4);
    for (int p = 0; p < 3; ++p) {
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
    EXPECT_EQ(stateRecordBytes(source).size(), 8u + 2 * 32 + 4);
}

TEST(StateRecord, RecordsThatDoNotFitChangeNothing) {
    FakePlugin good(kId, 2, 2);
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
        EXPECT_TRUE(target.log.empty()) << c.what;
    }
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
    EXPECT_EQ(target.log, (std::vector<std::string>{"program 0", "name Prog0", "param 0",
                                                    "program 1", "name Prog1", "param 0"}));
}
