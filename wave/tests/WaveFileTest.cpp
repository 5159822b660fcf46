/*
 * Tests the wave writer and header reader against hand-built bytes. Helpers such as le16, le32,
 * text, chunk, riff and pcm assemble files byte by byte, so each case states the exact layout it
 * expects. Writer tests create files in a per-test folder, check bytes, size fields and samples,
 * then read them back through readWaveHeader. Header cases run each byte image through both
 * parseWaveHeader and readWaveHeader and require the same result.
 */
#include "platform/testing/TestFolder.h"
#include "wave/WaveFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace mirelva::wave {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A fresh directory per test, removed afterwards.
class WaveFileTest : public ::testing::Test {
  protected:
    // An ASSERT in SetUp ends the test before its body, so no test runs without its folder.
    void SetUp() override { ASSERT_TRUE(m_dir.valid()); }
    std::string path(const char* name) const { return m_dir.file(name); }

    mirelva::testsupport::TestFolder m_dir;
};

// A file that cannot be opened reads as empty, which fails any comparison against expected bytes.
Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The top byte is widened to uint32_t before the 24-bit shift, since a promoted int cannot hold
// 0x80 shifted left by 24; bytes 00 00 00 80 give 0x80000000.
uint32_t le32At(const Bytes& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24;
}

Bytes le16(uint16_t v) {
    return {uint8_t(v), uint8_t(v >> 8)};
}
Bytes le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
// No terminating NUL is copied, so text("fmt ") gives exactly the four tag bytes.
Bytes text(const char* s) {
    return Bytes(s, s + std::char_traits<char>::length(s));
}
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}
// Bytes run 0x40, 0x41, and so on, so a misplaced offset shows up as a wrong value; the uint8_t
// cast wraps them after 192 bytes.
Bytes filler(size_t n) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = uint8_t(0x40 + i);
    }
    return out;
}

// A chunk with the given declared size and content, padded to even length.
Bytes chunk(const char* id, uint32_t size, const Bytes& content) {
    // Padding follows the real content length, not the declared size, so a declared size can
    // disagree with the content for the reader to catch; chunk("LIST", filler(5)) is 8 + 5 + 1 =
    // 14 bytes.
    Bytes out = join({text(id), le32(size), content});
    if (content.size() % 2 != 0) {
        out.push_back(0);
    }
    return out;
}
Bytes chunk(const char* id, const Bytes& content) {
    return chunk(id, uint32_t(content.size()), content);
}

// A RIFF file around `chunks`; its size field is exact unless `size` is given.
Bytes riff(std::initializer_list<Bytes> chunks, const char* form = "WAVE", int64_t size = -1) {
    // The default size counts the form type plus all chunks: with kFmt18 (26 bytes) and kData8
    // (16) the body is 42 and the size 46, and the data starts at 12 + 26 + 8 = 46. The 64-bit
    // parameter accepts 0xFFFFFFFF as well as -1.
    Bytes body = join(chunks);
    uint32_t declared = size >= 0 ? uint32_t(size) : uint32_t(4 + body.size());
    return join({text("RIFF"), le32(declared), text(form), body});
}

// The first 16 bytes of a format record.
Bytes pcm(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t tag = 1) {
    // Integer division gives 4-bit mono a block align of zero, and zero channels give zero as
    // well.
    uint16_t align = uint16_t(channels * bits / 8);
    return join(
        {le16(tag), le16(channels), le32(rate), le32(rate * align), le16(align), le16(bits)});
}

// kFmt16 holds the bare 16-byte record; kFmt18 adds a zero extra size, as the writer emits.
const Bytes kFmt16 = chunk("fmt ", pcm(2, 44100, 16));
const Bytes kFmt18 = chunk("fmt ", join({pcm(2, 44100, 16), le16(0)}));
// WAVEFORMATEXTENSIBLE: 22 extra bytes (valid bits, channel mask, sub-format GUID).
const Bytes kFmt40 =
    chunk("fmt ", join({pcm(2, 44100, 16, 0xFFFE), le16(22), le16(16), le32(3), filler(16)}));
const Bytes kData8 = chunk("data", filler(8));

// ---- Writing -------------------------------------------------------------------------------

struct ExactCase {
    const char* name;
    uint16_t channels;
    uint32_t rate;
    std::vector<int16_t> samples;
    Bytes expected;
};

// gtest prints a parameter through a PrintTo found by argument-dependent lookup, so failures name
// the case instead of dumping its bytes.
void PrintTo(const ExactCase& c, std::ostream* os) {
    *os << c.name;
}

class WaveWriterExactTest : public WaveFileTest, public ::testing::WithParamInterface<ExactCase> {};

TEST_P(WaveWriterExactTest, FileBytesAreExact) {
    const ExactCase& c = GetParam();
    WaveWriter writer;
    ASSERT_TRUE(writer.create(path("out.wav"), c.channels, c.rate));
    // Every case holds whole frames, so the sample count divided by the channel count is the frame
    // count.
    ASSERT_TRUE(writer.appendFrames(c.samples.data(), c.samples.size() / c.channels));
    ASSERT_TRUE(writer.close());
    EXPECT_EQ(readAll(path("out.wav")), c.expected);
}

// Header fields spelled out one by one, followed by the little-endian samples.
std::vector<ExactCase> exactCases() {
    // In the stereo case the RIFF size 50 is 38 header bytes plus 12 sample bytes and the byte
    // rate is 44100 times 4; the extremes encode as 00 80 and FF 7F, and -2 as FE FF.
    const int16_t lowest = std::numeric_limits<int16_t>::min();
    const int16_t highest = std::numeric_limits<int16_t>::max();
    const Bytes stereoSamples = {0x34, 0x12, 0xFE, 0xFF, 0x00, 0x80,
                                 0xFF, 0x7F, 0x00, 0x00, 0x01, 0x00};
    const Bytes monoSamples = {0xFF, 0xFF, 0x00, 0x01};
    return {
        {"Stereo44100",
         2,
         44100,
         {0x1234, -2, lowest, highest, 0, 1},
         join({text("RIFF"), le32(50), text("WAVE"), text("fmt "), le32(18), le16(1), le16(2),
               le32(44100), le32(176400), le16(4), le16(16), le16(0), text("data"), le32(12),
               stereoSamples})},
        {"Mono22050",
         1,
         22050,
         {-1, 256},
         join({text("RIFF"), le32(42), text("WAVE"), text("fmt "), le32(18), le16(1), le16(1),
               le32(22050), le32(44100), le16(2), le16(16), le16(0), text("data"), le32(4),
               monoSamples})},
    };
}

// The generator turns each case's name into the test name, so names must stay valid identifiers.
INSTANTIATE_TEST_SUITE_P(Layouts, WaveWriterExactTest, ::testing::ValuesIn(exactCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct RoundTripCase {
    const char* name;
    uint16_t channels;
    uint32_t rate;
    size_t frames;
    size_t piece;  // frames per appendFrames call
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.name;
}

class WaveWriterRoundTripTest : public WaveFileTest,
                                public ::testing::WithParamInterface<RoundTripCase> {};

// Size fields, file length, header reading and the samples themselves agree, also when many
// appends of odd lengths cross the writer's buffer boundaries.
TEST_P(WaveWriterRoundTripTest, ReadsBack) {
    const RoundTripCase& c = GetParam();
    // Wrapping size_t arithmetic cut to 16 bits gives varied values, so a sample written at the
    // wrong position fails the comparison; index 0 gives -30000.
    std::vector<int16_t> samples(c.frames * c.channels);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = int16_t(i * 7919 - 30000);
    }
    WaveWriter writer;
    ASSERT_TRUE(writer.create(path("out.wav"), c.channels, c.rate));
    for (size_t done = 0; done < c.frames; done += c.piece) {
        // The last piece is shorter: 50000 frames in pieces of 4097 make twelve full calls and one
        // of 836 frames; with zero frames the loop never runs.
        size_t n = std::min(c.piece, c.frames - done);
        ASSERT_TRUE(writer.appendFrames(samples.data() + done * c.channels, n));
    }
    EXPECT_EQ(writer.framesWritten(), c.frames);
    ASSERT_TRUE(writer.close());

    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    const Bytes file = readAll(path("out.wav"));
    // A 46-byte header precedes the samples; offset 4 holds the RIFF size (38 plus data) and
    // offset 42 the data size.
    ASSERT_EQ(file.size(), 46u + dataBytes);
    EXPECT_EQ(le32At(file, 4), 38u + dataBytes);
    EXPECT_EQ(le32At(file, 42), dataBytes);

    // Starting from an error other than None proves the reader sets None itself on success.
    WaveError error = WaveError::BadFormat;
    const auto info = readWaveHeader(path("out.wav"), &error);
    ASSERT_TRUE(info) << waveErrorText(error);
    EXPECT_EQ(error, WaveError::None);
    EXPECT_EQ(info->format, WaveFormat::pcm16(c.channels, c.rate));
    EXPECT_EQ(info->format.blockAlign, c.channels * 2);
    EXPECT_EQ(info->format.bytesPerSecond, c.rate * c.channels * 2);
    EXPECT_EQ(info->dataOffset, 46u);
    EXPECT_EQ(info->dataBytes, dataBytes);
    EXPECT_EQ(info->frameCount, c.frames);

    for (size_t i = 0; i < samples.size(); ++i) {
        const size_t at = 46 + 2 * i;
        ASSERT_EQ(int16_t(file[at] | file[at + 1] << 8), samples[i]) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, WaveWriterRoundTripTest,
                         ::testing::Values(RoundTripCase{"StereoEmpty", 2, 44100, 0, 1},
                                           RoundTripCase{"StereoOneFrame", 2, 44100, 1, 1},
                                           RoundTripCase{"StereoManyPieces", 2, 44100, 50000, 4097},
                                           RoundTripCase{"Mono22050", 1, 22050, 7, 3},
                                           RoundTripCase{"SixChannels48000", 6, 48000, 1000, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WaveFileTest, WriterThatCannotCreateReportsFailureAndMakesNoFile) {
    WaveWriter writer;
    // The missing subdirectory makes opening fail; create must not make it, and the writer stays
    // closed, so append and close both refuse.
    EXPECT_FALSE(writer.create(path("missing/out.wav"), 2, 44100));
    EXPECT_FALSE(writer.isOpen());
    const int16_t frame[2] = {1, 2};
    EXPECT_FALSE(writer.appendFrames(frame, 1));
    EXPECT_FALSE(writer.close());
    EXPECT_FALSE(fs::exists(path("missing")));
}

TEST_F(WaveFileTest, UnrepresentableFormatsAreRefusedWithoutAFile) {
    struct Case {
        uint16_t channels;
        uint32_t rate;
    };
    // Forty thousand channels need a block align of 80000, past 16 bits; two channels at the
    // largest rate need a byte rate past 32 bits. These checks come before the file is opened, so
    // no file appears.
    for (const Case& c : {Case{0, 44100}, Case{40000, 44100},  // block align past 16 bits
                          Case{2, std::numeric_limits<uint32_t>::max()}}) {  // byte rate
        WaveWriter writer;
        EXPECT_FALSE(writer.create(path("out.wav"), c.channels, c.rate))
            << c.channels << " channels at " << c.rate;
        EXPECT_FALSE(fs::exists(path("out.wav")));
    }
}

TEST_F(WaveFileTest, OpenWriterRefusesASecondCreate) {
    WaveWriter writer;
    ASSERT_TRUE(writer.create(path("a.wav"), 2, 44100));
    // The second create is refused while a file is open and leaves the first one in use.
    EXPECT_FALSE(writer.create(path("b.wav"), 2, 44100));
    EXPECT_FALSE(fs::exists(path("b.wav")));
    EXPECT_TRUE(writer.close());
    EXPECT_FALSE(writer.close());  // nothing open any more
}

// A full disk must never be reported as a written file, whether the failure shows at an
// append or only when the buffered data is flushed.
TEST_F(WaveFileTest, WriteFailureIsReportedByClose) {
    // Writes to /dev/full fail with no space left on the device.
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "/dev/full is not available";
    }
    // One frame is 4 bytes and stays in the writer's 64 KiB buffer, so its failure only appears
    // when close flushes; 200000 frames are 800000 bytes and can already fail inside appendFrames.
    for (size_t frames : {size_t{1}, size_t{200000}}) {
        std::vector<int16_t> samples(frames * 2, 5);
        WaveWriter writer;
        ASSERT_TRUE(writer.create("/dev/full", 2, 44100));
        const bool appended = writer.appendFrames(samples.data(), frames);
        if (!appended) {
            EXPECT_FALSE(writer.appendFrames(samples.data(), 1))
                << "a writer must refuse after a failed write";
        }
        EXPECT_FALSE(writer.close()) << frames << " frames";
    }
}

// Frame counts the 32-bit size fields cannot describe are refused before any sample is read,
// including one whose byte count would wrap around to a harmless-looking zero.
TEST_F(WaveFileTest, DataPastTheSizeFieldsIsRefused) {
    // With 4-byte stereo frames, 2^30 frames need 4 GiB, past the largest data size; on a 64-bit
    // size_t the second count times 4 wraps to zero. Both are refused before the one-frame array
    // is read.
    for (size_t frames : {size_t{1} << 30, std::numeric_limits<size_t>::max() / 2 + 1}) {
        WaveWriter writer;
        ASSERT_TRUE(writer.create(path("out.wav"), 2, 44100));
        const int16_t frame[2] = {1, 2};
        EXPECT_FALSE(writer.appendFrames(frame, frames)) << frames;
        EXPECT_FALSE(writer.close()) << frames;
        const auto info = readWaveHeader(path("out.wav"));
        ASSERT_TRUE(info);
        // close() still patches the sizes after the refused append, so the file reads back with an
        // empty data chunk.
        EXPECT_EQ(info->dataBytes, 0u);
    }
}

TEST_F(WaveFileTest, DestructorOfMovedToWriterFinishesTheFile) {
    const int16_t frames[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    {
        WaveWriter first;
        ASSERT_TRUE(first.create(path("out.wav"), 2, 44100));
        // Two frames from the first writer and three from the second land in one file: 5 frames of
        // 4 bytes give a RIFF size of 38 + 20.
        ASSERT_TRUE(first.appendFrames(frames, 2));
        WaveWriter second(std::move(first));
        // The moved-from writer holds no file, so its own destructor's close() changes nothing.
        EXPECT_FALSE(first.isOpen());
        ASSERT_TRUE(second.appendFrames(frames + 4, 3));
    }
    const auto info = readWaveHeader(path("out.wav"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->frameCount, 5u);
    EXPECT_EQ(le32At(readAll(path("out.wav")), 4), 38u + 20u);
}

// ---- Reading -------------------------------------------------------------------------------

struct HeaderCase {
    const char* name;
    Bytes file;
    WaveError error;
    // Checked only for accepted files.
    uint32_t dataOffset = 0;
    uint32_t dataBytes = 0;
    uint64_t frameCount = 0;
    uint16_t formatTag = 1;
    uint16_t extraSize = 0;
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<HeaderCase> headerCases() {
    // Accepted offsets: Fmt16 data at 12 + 24 + 8 = 44, Fmt40 at 12 + 48 + 8 = 68; the 17-byte fmt
    // padded to 18 gives 46 and extra size 5; clamped data keeps all 10 bytes but counts only 2
    // whole 4-byte frames.
    const Bytes fmtBody = join({pcm(2, 44100, 16), le16(0)});
    // Rejects traced: an 8-byte file cannot hold the 12-byte RIFF header; a RIFF size of 4 ends
    // the search at byte 12; 4 + 26 covers only the fmt chunk, hiding data; a JUNK size of
    // 0xFFFFFFFF jumps the search past the end; a 10-byte fmt body declared as 18 runs past the
    // file.
    return {
        {"Empty", {}, WaveError::NotRiff},
        {"NotRiff", join({text("RIFX"), le32(34), text("WAVE"), kFmt18}), WaveError::NotRiff},
        {"NoFormType", join({text("RIFF"), le32(4)}), WaveError::NotRiff},
        {"FormTypeNotChecked", riff({kFmt18, kData8}, "AVI "), WaveError::None, 46, 8, 2},
        {"NoFmt", riff({kData8}), WaveError::NoFormat},
        {"FmtOutsideRiffChunk", riff({kFmt18, kData8}, "WAVE", 4), WaveError::NoFormat},
        {"TruncatedFmt", riff({chunk("fmt ", 18, Bytes(fmtBody.begin(), fmtBody.begin() + 10))}),
         WaveError::TruncatedFormat},
        {"FmtSizePastEnd", riff({chunk("fmt ", 0xFFFFFFFF, fmtBody)}), WaveError::TruncatedFormat},
        // 15 bytes still hold channels and the low byte of the bit count.
        {"FmtOf15Bytes",
         riff({chunk("fmt ", Bytes(fmtBody.begin(), fmtBody.begin() + 15)), kData8}),
         WaveError::BadFormat},
        {"ZeroChannels", riff({chunk("fmt ", pcm(0, 44100, 16)), kData8}), WaveError::BadFormat},
        {"FrameUnderOneByte", riff({chunk("fmt ", pcm(1, 8000, 4)), kData8}), WaveError::BadFormat},
        {"NoData", riff({kFmt18}), WaveError::NoData},
        {"DataOnlyBeforeFmt", riff({kData8, kFmt18}), WaveError::NoData},
        {"DataOutsideRiffChunk", riff({kFmt18, kData8}, "WAVE", 4 + 26), WaveError::NoData},
        {"ChunkSizePastEndBeforeData", riff({kFmt18, chunk("JUNK", 0xFFFFFFFF, filler(4)), kData8}),
         WaveError::NoData},
        // An unfinished file: both sizes still say "unknown"; 10 bytes hold 2 whole frames.
        {"DataSizePastEndIsClamped",
         riff({kFmt18, chunk("data", 0xFFFFFFFF, filler(10))}, "WAVE", 0xFFFFFFFF), WaveError::None,
         46, 10, 2},
        {"EmptyData", riff({kFmt18, chunk("data", {})}), WaveError::None, 46, 0, 0},
        {"OddChunkPaddedBeforeData", riff({kFmt18, chunk("LIST", filler(5)), kData8}),
         WaveError::None, 46 + 14, 8, 2},
        {"Fmt16", riff({kFmt16, kData8}), WaveError::None, 44, 8, 2},
        {"Fmt17Padded", riff({chunk("fmt ", join({pcm(2, 44100, 16), {5}})), kData8}),
         WaveError::None, 46, 8, 2, 1, 5},
        {"Fmt18", riff({kFmt18, kData8}), WaveError::None, 46, 8, 2},
        {"Fmt40Extensible", riff({kFmt40, kData8}), WaveError::None, 68, 8, 2, 0xFFFE, 22},
    };
}

class WaveHeaderTest : public WaveFileTest, public ::testing::WithParamInterface<HeaderCase> {
  protected:
    // Every accepted case is 16-bit stereo at 44100 Hz, so only offsets, sizes, tag and extra size
    // vary per case; the ASSERT stops field checks for rejected inputs.
    void check(const std::optional<WaveInfo>& info, WaveError error, const char* how) {
        const HeaderCase& c = GetParam();
        SCOPED_TRACE(how);
        EXPECT_EQ(error, c.error) << waveErrorText(error);
        ASSERT_EQ(info.has_value(), c.error == WaveError::None);
        if (!info) {
            return;
        }
        EXPECT_EQ(info->dataOffset, c.dataOffset);
        EXPECT_EQ(info->dataBytes, c.dataBytes);
        EXPECT_EQ(info->frameCount, c.frameCount);
        EXPECT_EQ(info->format.formatTag, c.formatTag);
        EXPECT_EQ(info->format.channels, 2);
        EXPECT_EQ(info->format.sampleRate, 44100u);
        EXPECT_EQ(info->format.bitsPerSample, 16);
        EXPECT_EQ(info->format.extraSize, c.extraSize);
    }
};

// Every case goes through both the in-memory parser and the file reader, which must agree.
TEST_P(WaveHeaderTest, ReadsOrRejects) {
    const HeaderCase& c = GetParam();
    // Each call starts from CannotOpen, which the in-memory parse never returns, so a parse that
    // leaves the error untouched is caught; resetting before the file read keeps the first result
    // from carrying into the second.
    WaveError error = WaveError::CannotOpen;
    const auto fromMemory = parseWaveHeader(c.file.data(), c.file.size(), &error);
    check(fromMemory, error, "memory");

    writeAll(path("in.wav"), c.file);
    error = WaveError::CannotOpen;
    const auto fromFile = readWaveHeader(path("in.wav"), &error);
    check(fromFile, error, "file");
}

INSTANTIATE_TEST_SUITE_P(Inputs, WaveHeaderTest, ::testing::ValuesIn(headerCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WaveFileTest, UnopenableOrIrregularFilesCannotBeOpened) {
    // The missing file fails to open; the test folder opens but is not a regular file, and both
    // give CannotOpen.
    for (const std::string& p : {path("missing.wav"), m_dir.path()}) {
        WaveError error = WaveError::None;
        EXPECT_FALSE(readWaveHeader(p, &error)) << p;
        EXPECT_EQ(error, WaveError::CannotOpen) << p;
    }
}

TEST(WaveErrorTest, EveryErrorHasItsOwnText) {
    std::set<std::string> texts;
    for (WaveError e :
         {WaveError::None, WaveError::CannotOpen, WaveError::NotRiff, WaveError::NoFormat,
          WaveError::TruncatedFormat, WaveError::BadFormat, WaveError::NoData}) {
        texts.insert(waveErrorText(e));
    }
    // The set drops duplicates, so seven entries mean the seven listed values all have distinct
    // texts.
    EXPECT_EQ(texts.size(), 7u);
}

}  // namespace
}  // namespace mirelva::wave
