/*
 * Tests the VST program (.fxp) and bank (.fxb) readers and writers against a fake plug-in,
 * building the expected files byte by byte. The helpers assemble big-endian fields. head() yields
 * the 28-byte header of seven 32-bit fields, and name28() yields the zero-padded name field. So a
 * program of parameters is 56 bytes plus 4 per value, and a bank header is 156 bytes. Tests cover
 * round trips, and refusals of foreign, truncated or damaged records without side effects. They
 * also cover name field limits and how stored parameter values are held within 0..1.
 */
#include "vsthost/BankFile.h"

#include "vsthost/tests/BankFileFake.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

using namespace mirelva::vsthost;
using mirelva::vsthost::testing::FakePlugin;

namespace {

constexpr int32_t kId = 0x41626364;  // 'Abcd'

// Most significant byte first; char() keeps only the low eight bits of each shift.
std::string be32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// Fields in order: the outer magic, 0, the record kind, 1, the plug-in ID, 1, and the count, which
// is parameters for a program and programs for a bank.
std::string head(std::string_view magic, int32_t id, int32_t count) {
    return "CcnK" + be32(0) + std::string(magic) + be32(1) + be32(uint32_t(id)) + be32(1) +
           be32(uint32_t(count));
}

// resize both pads a short name with NUL and cuts a name longer than 28 bytes.
std::string name28(std::string_view name) {
    std::string field(name);
    field.resize(28, '\0');
    return field;
}

// The process ID in the name keeps test processes that run side by side from sharing files.
std::string tempPath(const char* name) {
    return ::testing::TempDir() + "/fmt_" + std::to_string(getpid()) + "_" + name;
}

}  // namespace

TEST(BankFile, ProgramOfParametersHasThePublishedLayout) {
    FakePlugin plugin(kId, 2, 2);
    plugin.program(0).params = {0.5f, 1.0f};
    auto bytes = programFileBytes(plugin);
    ASSERT_TRUE(bytes);
    // The 56 bytes of header and name are followed by the big-endian float bits of the 0.5 and 1.0
    // set above; program 0 is written because it is current.
    EXPECT_EQ(*bytes, head("FxCk", kId, 2) + name28("Prog0") + be32(0x3F000000) + be32(0x3F800000));
}

TEST(BankFile, ProgramOfParametersRoundTrips) {
    FakePlugin source(kId, 3, 4);
    source.setProgram(1);
    source.program(1).name = "Warm";
    // Program 1 is current here, so its name and values are the ones written.
    auto bytes = programFileBytes(source);
    ASSERT_TRUE(bytes);

    FakePlugin target(kId, 3, 4);
    target.setProgram(2);
    target.log.clear();
    // The record lands in the target's current program, 2; the file does not pick a program.
    EXPECT_EQ(readProgramBytes(*bytes, target), kFxOk);
    EXPECT_EQ(target.program(2).name, "Warm");
    EXPECT_EQ(target.program(2).params, source.program(1).params);
    // The name is set before any parameter.
    EXPECT_EQ(target.log.front(), "name Warm");
    // Writing the target again gives identical bytes, so no program number is carried in the file.
    EXPECT_EQ(programFileBytes(target), bytes);
}

TEST(BankFile, ProgramWithMoreValuesThanThePluginSetsOnlyItsOwn) {
    // Three stored values against a plug-in with only two parameters.
    std::string file = head("FxCk", kId, 3) + name28("x") + be32(0) + be32(0) + be32(0);
    FakePlugin plugin(kId, 1, 2);
    plugin.log.clear();
    EXPECT_EQ(readProgramBytes(file, plugin), kFxOk);
    // The third value is skipped without error.
    EXPECT_EQ(plugin.log, (std::vector<std::string>{"name x", "param 0", "param 1"}));
}

TEST(BankFile, ProgramOfAnotherPluginChangesNothing) {
    FakePlugin source(kId + 1, 1, 2);
    FakePlugin target(kId, 1, 2);
    target.log.clear();
    // Both reads refuse the foreign ID before touching the plug-in.
    EXPECT_EQ(readProgramBytes(*programFileBytes(source), target), kFxOtherPlugin);
    EXPECT_EQ(readBankBytes(*bankFileBytes(source), target), kFxOtherPlugin);
    EXPECT_EQ(target.log, (std::vector<std::string>{"program 0"}));  // only the restore
}

TEST(BankFile, ProgramChunkRoundTripsAndNeedsChunkSupport) {
    FakePlugin source(kId, 1, 5);
    source.chunks = true;
    // The explicit length keeps the leading NUL byte, at which a plain literal would end the
    // string.
    source.programChunk = std::string("\x00\x01state\xff", 8);
    auto bytes = programFileBytes(source);
    ASSERT_TRUE(bytes);
    // A chunk record still carries the parameter count, 5, in its header; after the name come the
    // chunk length, 8, and the chunk bytes.
    EXPECT_EQ(*bytes, head("FPCh", kId, 5) + name28("Prog0") + be32(8) + source.programChunk);

    FakePlugin target(kId, 1, 5);
    target.chunks = true;
    EXPECT_EQ(readProgramBytes(*bytes, target), kFxOk);
    EXPECT_EQ(target.programChunk, source.programChunk);
    EXPECT_EQ(programFileBytes(target), bytes);

    FakePlugin noChunks(kId, 1, 5);
    noChunks.log.clear();
    // A plug-in without chunk support refuses the record before any call on it.
    EXPECT_EQ(readProgramBytes(*bytes, noChunks), kFxWrongKind);
    EXPECT_TRUE(noChunks.log.empty());

    // The older program-chunk magic is read the same way.
    std::string old = *bytes;
    // Offset 8 is the record kind, after the outer magic and the 0 field.
    old.replace(8, 4, "FxCh");
    FakePlugin oldTarget(kId, 1, 5);
    oldTarget.chunks = true;
    EXPECT_EQ(readProgramBytes(old, oldTarget), kFxOk);
    EXPECT_EQ(oldTarget.programChunk, source.programChunk);
}

TEST(BankFile, BankOfProgramsRoundTripsAndRestoresTheProgram) {
    FakePlugin source(kId, 3, 4);
    source.setProgram(2);
    auto bytes = bankFileBytes(source);
    ASSERT_TRUE(bytes);
    // Writing a bank visits every program but leaves the plug-in on the one it had.
    EXPECT_EQ(source.currentProgram(), 2);
    // 156 bytes of bank header, then per program 56 bytes of header and name plus 4 values of 4
    // bytes: 156 + 3 × 72 = 372.
    EXPECT_EQ(bytes->size(), 156u + 3 * (56 + 16));
    EXPECT_EQ(bytes->substr(0, 156), head("FxBk", kId, 3) + std::string(128, '\0'));

    FakePlugin target(kId, 3, 4);
    for (int p = 0; p < 3; ++p) {
        target.program(p).name.clear();
        target.program(p).params.assign(4, 0.0f);
    }
    // The read must leave the plug-in on this program.
    target.setProgram(1);
    EXPECT_EQ(readBankBytes(*bytes, target), kFxOk);
    EXPECT_EQ(target.currentProgram(), 1);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(target.program(p).name, source.program(p).name);
        EXPECT_EQ(target.program(p).params, source.program(p).params);
    }
    EXPECT_EQ(bankFileBytes(target), bytes);
}

TEST(BankFile, BankWithDamagedSecondProgramKeepsTheFirst) {
    FakePlugin source(kId, 2, 1);
    std::string bytes = *bankFileBytes(source);
    // Each program record here is 56 + 4 = 60 bytes, so byte 156 + 60 is the first byte of the
    // second record.
    bytes[156 + 60] = 'X';  // "CcnK" of the second program record
    FakePlugin target(kId, 2, 1);
    target.program(0).params = {9.0f};
    target.program(1).params = {9.0f};
    // The first record is already applied when the second is refused, and it stays applied.
    EXPECT_EQ(readBankBytes(bytes, target), kFxWrongKind);
    EXPECT_EQ(target.program(0).params, source.program(0).params);
    EXPECT_EQ(target.program(1).params, std::vector<float>{9.0f});
    // The current program, 0 before the read, is restored even after the refusal.
    EXPECT_EQ(target.currentProgram(), 0);
}

TEST(BankFile, BankChunkRoundTripsAndNeedsChunkSupport) {
    FakePlugin source(kId, 4, 2);
    source.chunks = true;
    source.bankChunk = "whole bank";
    auto bytes = bankFileBytes(source);
    ASSERT_TRUE(bytes);
    // 10 is the length of the chunk text; the same 128 zero bytes follow the bank header as in a
    // bank of programs.
    EXPECT_EQ(*bytes, head("FBCh", kId, 4) + std::string(128, '\0') + be32(10) + "whole bank");

    FakePlugin target(kId, 4, 2);
    target.chunks = true;
    EXPECT_EQ(readBankBytes(*bytes, target), kFxOk);
    EXPECT_EQ(target.bankChunk, "whole bank");
    EXPECT_EQ(bankFileBytes(target), bytes);

    FakePlugin noChunks(kId, 4, 2);
    EXPECT_EQ(readBankBytes(*bytes, noChunks), kFxWrongKind);
    // The refused bank stores no chunk.
    EXPECT_TRUE(noChunks.bankChunk.empty());
}

TEST(BankFile, ChunkPluginWithoutChunkWritesNothing) {
    FakePlugin plugin(kId, 1, 1);
    plugin.chunks = true;
    plugin.chunkAvailable = false;
    // With no chunk there are no bytes; the file writers report an open error and leave no file
    // behind.
    EXPECT_FALSE(programFileBytes(plugin));
    EXPECT_FALSE(bankFileBytes(plugin));
    const std::string path = tempPath("nochunk.fxp");
    EXPECT_EQ(writeProgramFile(path, plugin), kFxOpenError);
    EXPECT_EQ(writeBankFile(path, plugin), kFxOpenError);
    EXPECT_FALSE(std::ifstream(path).good());
}

TEST(BankFile, EveryTruncationIsRefused) {
    FakePlugin params(kId, 2, 3);
    FakePlugin chunks(kId, 2, 3);
    chunks.chunks = true;
    chunks.bankChunk = "bank-bytes";
    chunks.programChunk = "prog-bytes";
    struct Case {
        std::string bytes;
        bool bank;
    } cases[] = {{*programFileBytes(params), false},
                 {*programFileBytes(chunks), false},
                 {*bankFileBytes(params), true},
                 {*bankFileBytes(chunks), true}};
    for (const Case& c : cases) {
        // Every prefix shorter than the whole must be refused, from 0 bytes on; the target takes
        // chunks, so chunk records cannot be refused merely for lack of support.
        for (size_t n = 0; n < c.bytes.size(); ++n) {
            FakePlugin target(kId, 2, 3);
            target.chunks = true;
            const std::string cut = c.bytes.substr(0, n);
            int r = c.bank ? readBankBytes(cut, target) : readProgramBytes(cut, target);
            EXPECT_EQ(r, kFxWrongKind) << "length " << n << " of " << c.bytes.substr(8, 4);
            // Only program reads are required to leave no trace, because a bank read can apply
            // whole program records that lie before the cut.
            if (!c.bank) {
                EXPECT_TRUE(target.log.empty());
            }
        }
    }
}

TEST(BankFile, DamagedFieldsAreRefused) {
    // One zero value, so the record has bytes after its name.
    const std::string tail4 = be32(0);
    // Each case breaks one field: the outer magic, a count below zero or beyond the data, a chunk
    // length that is negative or runs past the end, a bank header cut short of its 128-byte tail,
    // or a bank holding a chunk record where program records belong.
    struct Case {
        const char* what;
        std::string bytes;
        bool bank;
    } cases[] = {
        {"wrong outer magic", "CcnX" + head("FxCk", kId, 0).substr(4) + name28(""), false},
        {"negative count", head("FxCk", kId, -1) + name28("") + tail4, false},
        {"huge count", head("FxCk", kId, 0x7FFFFFFF) + name28("") + tail4, false},
        {"negative chunk size", head("FPCh", kId, 0) + name28("") + be32(0xFFFFFFFF), false},
        {"chunk size past end", head("FPCh", kId, 0) + name28("") + be32(5) + "abcd", false},
        {"bank without future", head("FxBk", kId, 1) + std::string(100, '\0'), true},
        {"bank count past end", head("FxBk", kId, 1000000) + std::string(128, '\0'), true},
        {"bank chunk past end",
         head("FBCh", kId, 0) + std::string(128, '\0') + be32(0x7FFFFFFF) + "x", true},
        {"bank record of another kind",
         head("FxBk", kId, 1) + std::string(128, '\0') + head("FPCh", kId, 0) + name28(""), true},
    };
    for (const Case& c : cases) {
        FakePlugin target(kId, 1, 1);
        target.chunks = true;
        int r = c.bank ? readBankBytes(c.bytes, target) : readProgramBytes(c.bytes, target);
        EXPECT_EQ(r, kFxWrongKind) << c.what;
        // No refused case may leave a chunk stored in the target.
        EXPECT_TRUE(target.bankChunk.empty() && target.programChunk.empty()) << c.what;
    }
}

TEST(BankFile, UnknownKindIsAcceptedAndChangesNothing) {
    FakePlugin plugin(kId, 1, 1);
    plugin.log.clear();
    // A bare header with an unknown record kind reads as success and makes no call on the plug-in.
    EXPECT_EQ(readProgramBytes(head("Zzzz", kId, 1), plugin), kFxOk);
    EXPECT_TRUE(plugin.log.empty());
}

TEST(BankFile, NameFields) {
    EXPECT_EQ(fxNameField("abc"), name28("abc"));
    // A written field keeps at most 27 bytes plus a NUL, while a name read from a field stops at
    // 24 bytes.
    EXPECT_EQ(fxNameField(std::string(40, 'n')), std::string(27, 'n') + '\0');
    EXPECT_EQ(fxNameFromField(name28("abc")), "abc");
    EXPECT_EQ(fxNameFromField(std::string(28, 'n')), std::string(24, 'n'));
    // A two-byte code-page character across the 24-byte limit is dropped whole.
    EXPECT_EQ(fxNameFromField(std::string(23, 'a') + "\x93\xfa" + "bc"), std::string(23, 'a'));
    // With 22 bytes before it, the two-byte character ends exactly at byte 24 and is kept.
    EXPECT_EQ(fxNameFromField(std::string(22, 'a') + "\x93\xfa" + "bc"),
              std::string(22, 'a') + "\x93\xfa");
}

TEST(BankFile, FilesOnDisk) {
    FakePlugin source(kId, 2, 2);
    const std::string fxp = tempPath("a.fxp");
    const std::string fxb = tempPath("a.fxb");
    ASSERT_EQ(writeProgramFile(fxp, source), kFxOk);
    ASSERT_EQ(writeBankFile(fxb, source), kFxOk);
    FakePlugin target(kId, 2, 2);
    // 7.0 lies outside 0..1, so any value the reads failed to set would stand out.
    target.program(0).params = {7.0f, 7.0f};
    target.program(1).params = {7.0f, 7.0f};
    EXPECT_EQ(readProgramFile(fxp, target), kFxOk);
    // The bank read fills program 1, which the program file does not reach because it was read
    // into the current program, 0.
    EXPECT_EQ(readBankFile(fxb, target), kFxOk);
    EXPECT_EQ(target.program(1).params, source.program(1).params);
    EXPECT_EQ(readProgramFile(tempPath("missing.fxp"), target), kFxOpenError);
    EXPECT_EQ(readBankFile(tempPath("missing.fxb"), target), kFxOpenError);
    // A folder that does not exist gives the same open error as a missing file.
    EXPECT_EQ(writeProgramFile("/nonexistent-folder/x.fxp", source), kFxOpenError);
    std::remove(fxp.c_str());
    std::remove(fxb.c_str());
}

namespace {

// Stored parameter values and what a plug-in is given for them: a value that is not a finite
// number leaves the plug-in's own value (nullopt), a finite one is held within 0..1, and a
// subnormal or negative zero is 0.
struct StoredValue {
    const char* what;
    uint32_t bits;
    // nullopt means the plug-in keeps kUntouched.
    std::optional<float> given;
};
// Raw single-precision bit patterns, named by `what` and stored into a record in this order, one
// per parameter.
const StoredValue kStoredValues[] = {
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
// Every parameter is seeded with this first, so a skipped value can be told apart from a written
// one; no other expected result is 0.5.
constexpr float kUntouched = 0.5f;

// Checks what a plug-in holds after reading kStoredValues into its program `program`.
void expectCheckedValues(const FakePlugin& plugin, int program) {
    const std::vector<float>& params = plugin.program(program).params;
    // One parameter per stored value.
    ASSERT_EQ(params.size(), std::size(kStoredValues));
    for (size_t i = 0; i < params.size(); ++i) {
        const StoredValue& v = kStoredValues[i];
        EXPECT_EQ(params[i], v.given.value_or(kUntouched)) << v.what;
        // Equality alone would accept -0.0 for 0.0, so the sign bit is checked as well.
        EXPECT_FALSE(std::signbit(params[i])) << v.what;
    }
}

}  // namespace

TEST(BankFile, ParameterValuesAreCheckedBeforeThePluginSeesThem) {
    const int32_t count = int32_t(std::size(kStoredValues));
    std::string values;
    for (const StoredValue& v : kStoredValues) {
        values += be32(v.bits);
    }
    // A program record holding every pattern, and a bank that holds that record as its only
    // program.
    const std::string program = head("FxCk", kId, count) + name28("Odd") + values;
    const std::string bank = head("FxBk", kId, 1) + std::string(128, '\0') + program;
    for (bool isBank : {false, true}) {
        SCOPED_TRACE(isBank ? "bank" : "program");
        FakePlugin plugin(kId, 1, count);
        // Program 0 starts with every parameter at kUntouched.
        plugin.program(0).params.assign(size_t(count), kUntouched);
        EXPECT_EQ(isBank ? readBankBytes(bank, plugin) : readProgramBytes(program, plugin), kFxOk);
        expectCheckedValues(plugin, 0);
    }
}
