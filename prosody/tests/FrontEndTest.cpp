#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/testing/TestFolder.h"
#include "prosody/NoiseReducer.h"
#include "prosody/RecordingReader.h"
#include "prosody/VoiceActivityDetector.h"

namespace mirelva::prosody {
namespace {

using testsupport::TestFolder;
using namespace std::string_literals;

// ---------------------------------------------------------------------------------------------
// Wave files

void putLe16(std::string& out, uint32_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
}

void putLe32(std::string& out, uint32_t v) {
    putLe16(out, v & 0xFFFF);
    putLe16(out, v >> 16);
}

std::string chunk(const std::string& tag, const std::string& body, uint32_t size) {
    std::string out = tag;
    putLe32(out, size);
    out += body;
    if (body.size() % 2)
        out.push_back('\0');
    return out;
}

std::string chunk(const std::string& tag, const std::string& body) {
    return chunk(tag, body, uint32_t(body.size()));
}

// A "fmt " body of `size` bytes: mono, 22050 Hz, 16 bits, extra size 22, then filler bytes.
std::string fmtBody(size_t size) {
    std::string body;
    putLe16(body, 1);
    putLe16(body, 1);
    putLe32(body, 22050);
    putLe32(body, 44100);
    putLe16(body, 2);
    putLe16(body, 16);
    putLe16(body, 22);
    for (size_t i = body.size(); i < size; ++i)
        body.push_back(char(0xA0 + i));
    body.resize(size);
    return body;
}

std::string riff(const std::string& chunks, const char* form = "WAVE") {
    std::string out = "RIFF";
    putLe32(out, uint32_t(4 + chunks.size()));
    return out + form + chunks;
}

const std::string kSamples = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A";

TEST(RecordingReaderTest, ReadsTheFormatRecordAndTheSamples) {
    // The plain record, the 16-byte PCM record, an odd size with its pad byte and the
    // extensible format's 40 bytes.
    for (size_t fmtSize : {18u, 16u, 19u, 40u}) {
        SCOPED_TRACE(fmtSize);
        TestFolder folder;
        const std::string path =
            folder.write("r.wav", riff(chunk("fmt ", fmtBody(fmtSize)) + chunk("data", kSamples)));
        RecordingReader reader;
        wave::WaveFormat format;
        ASSERT_TRUE(reader.open(path, &format));
        EXPECT_EQ(format.formatTag, 1);
        EXPECT_EQ(format.channels, 1);
        EXPECT_EQ(format.sampleRate, 22050u);
        EXPECT_EQ(format.bitsPerSample, 16);
        EXPECT_EQ(format.extraSize, fmtSize >= 18 ? 22 : 0);
        EXPECT_EQ(reader.dataSize(), kSamples.size());

        std::string data(64, '\0');
        uint32_t got = 0;
        ASSERT_TRUE(reader.read(data.data(), uint32_t(data.size()), &got));
        EXPECT_EQ(data.substr(0, got), kSamples);
    }
}

// Chunks other than "fmt " and "data" (as recorders and converters write them) are skipped,
// each with its pad byte when its size is odd; only the first "fmt " counts.
TEST(RecordingReaderTest, SkipsOtherChunksBeforeTheData) {
    const std::string fmt = chunk("fmt ", fmtBody(18));
    const std::string data = chunk("data", kSamples);
    const std::string fact = chunk("fact", "\x05\0\0\0"s);
    const std::string list = chunk("LIST", "INFOISFT\x0e\0\0\0Lavf59.27.100\0"s);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"LIST between fmt and data", riff(fmt + list + data)},
        {"fact and LIST", riff(fmt + fact + list + data)},
        {"odd-sized chunk and its pad byte", riff(fmt + chunk("JUNK", "abc") + data)},
        {"empty chunk", riff(fmt + chunk("cue ", "") + data)},
        {"chunks before fmt",
         riff(chunk("JUNK", std::string(28, '\0')) + chunk("bext", "x") + fmt + data)},
        {"a second fmt", riff(fmt + chunk("fmt ", std::string(18, '\xFF')) + data)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder folder;
        RecordingReader reader;
        wave::WaveFormat format;
        ASSERT_TRUE(reader.open(folder.write("r.wav", c.bytes), &format));
        EXPECT_EQ(format.channels, 1);
        EXPECT_EQ(format.sampleRate, 22050u);
        EXPECT_EQ(format.bitsPerSample, 16);
        ASSERT_EQ(reader.dataSize(), kSamples.size());
        std::string samples(kSamples.size(), '\0');
        uint32_t got = 0;
        ASSERT_TRUE(reader.read(samples.data(), uint32_t(samples.size()), &got));
        EXPECT_EQ(samples, kSamples);
    }
}

TEST(RecordingReaderTest, RejectsFilesWithoutFmtThenData) {
    const std::string fmt = chunk("fmt ", fmtBody(18));
    const std::string data = chunk("data", kSamples);
    const std::string list = chunk("LIST", "INFOxxxx");
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"data before fmt", riff(data + fmt)},
        {"data before fmt after other chunks", riff(list + data + fmt + data)},
        {"no data chunk", riff(fmt + list)},
        {"no fmt chunk", riff(list + data)},
        {"not a WAVE form", riff(fmt + data, "AVI ")},
        {"not RIFF", "RIFX" + riff(fmt + data).substr(4)},
        {"empty file", ""},
        {"cut inside a chunk header", riff(fmt + list).append("LIS")},
        {"cut inside a skipped chunk", riff(fmt + list + data).substr(0, 12 + fmt.size() + 10)},
        {"fmt larger than the file", riff(chunk("fmt ", fmtBody(18), 0xFFFFFFFFu) + data)},
        {"skipped chunk larger than the file",
         riff(fmt + chunk("LIST", "INFO", 0xFFFFFFF0u) + data)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder folder;
        RecordingReader reader;
        wave::WaveFormat format;
        EXPECT_FALSE(reader.open(folder.write("r.wav", c.bytes), &format));
        uint32_t got = 7;
        EXPECT_FALSE(reader.read(&format, 1, &got));
        EXPECT_EQ(got, 0u);
    }
    RecordingReader reader;
    EXPECT_FALSE(reader.open("/nonexistent/r.wav", nullptr));
    TestFolder folder;
    EXPECT_FALSE(reader.open(folder.path(), nullptr));
}

TEST(RecordingReaderTest, ReadsInPiecesAndFailsOnMissingData) {
    TestFolder folder;
    const std::string bytes = riff(chunk("fmt ", fmtBody(18)) + chunk("data", kSamples));
    RecordingReader reader;
    ASSERT_TRUE(reader.open(folder.write("r.wav", bytes), nullptr));
    std::string data;
    bool last = false;
    while (!last) {
        char piece[4];
        uint32_t got = 0;
        ASSERT_TRUE(reader.readChunk(piece, sizeof piece, &got, &last));
        data.append(piece, got);
    }
    EXPECT_EQ(data, kSamples);

    // A data size beyond the end of the file: open succeeds, the read delivers what is there
    // and fails.
    const std::string longData = riff(chunk("fmt ", fmtBody(18)) + chunk("data", kSamples, 100000));
    ASSERT_TRUE(reader.open(folder.write("long.wav", longData), nullptr));
    EXPECT_EQ(reader.dataSize(), 100000u);
    std::vector<char> buffer(reader.dataSize());
    uint32_t got = 0;
    EXPECT_FALSE(reader.read(buffer.data(), uint32_t(buffer.size()), &got));
    EXPECT_EQ(got, kSamples.size());
}

// Every truncation of a valid file and random damage to its header: open and read never touch
// memory beyond what they were given, and a read succeeds only when all its bytes are there.
TEST(RecordingReaderTest, SurvivesTruncatedAndDamagedFiles) {
    TestFolder folder;
    const std::string valid = riff(chunk("fmt ", fmtBody(40)) + chunk("fact", "\x05\0\0\0"s) +
                                   chunk("JUNK", "abc") + chunk("data", kSamples));
    std::vector<std::string> files;
    for (size_t length = 0; length <= valid.size(); ++length)
        files.push_back(valid.substr(0, length));
    std::mt19937 random(7);
    const size_t header = valid.size() - kSamples.size();
    for (int i = 0; i < 300; ++i) {
        std::string damaged = valid;
        for (int j = 0; j < 3; ++j)
            damaged[random() % header] = char(random());
        files.push_back(damaged);
    }
    for (const std::string& bytes : files) {
        const std::string path = folder.write("f.wav", bytes);
        RecordingReader reader;
        if (!reader.open(path, nullptr))
            continue;
        const uint32_t size = std::min<uint32_t>(reader.dataSize(), 1u << 16);
        std::vector<char> buffer(size);
        uint32_t got = 0;
        const bool ok = reader.read(buffer.data(), size, &got);
        EXPECT_LE(got, size);
        EXPECT_EQ(ok, got == size);
    }
}

// ---------------------------------------------------------------------------------------------
// Test signals

constexpr double kPi = 3.14159265358979323846;

std::vector<int16_t> whiteNoise(size_t count, int amplitude, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<int16_t> x(count);
    for (int16_t& v : x)
        v = int16_t(int(random() % uint32_t(2 * amplitude + 1)) - amplitude);
    return x;
}

void addTone(std::vector<int16_t>& x, size_t from, size_t to, double hz, double amplitude,
             int rate) {
    for (size_t i = from; i < to && i < x.size(); ++i) {
        const double v = x[i] + amplitude * std::sin(2.0 * kPi * hz * double(i - from) / rate);
        x[i] = int16_t(std::clamp(std::lround(v), -32768L, 32767L));
    }
}

// A voiced sound: ten harmonics of 120 Hz under an envelope with 10 ms edges; `fadeDbPerSecond`
// makes the level fall from `fadeFrom` on.
void addVoice(std::vector<int16_t>& x, size_t from, size_t to, double peak, int rate,
              size_t fadeFrom = SIZE_MAX, double fadeDbPerSecond = 0.0) {
    const double edge = rate * 0.01;
    for (size_t i = from; i < to && i < x.size(); ++i) {
        double gain = std::min({1.0, double(i - from) / edge, double(to - i) / edge});
        if (i > fadeFrom)
            gain *= std::pow(10.0, -fadeDbPerSecond * double(i - fadeFrom) / rate / 20.0);
        double v = 0.0;
        for (int k = 1; k <= 10; ++k)
            v += std::sin(2.0 * kPi * 120.0 * k * double(i - from) / rate) / k;
        const double sample = x[i] + peak * gain * v / 2.0;
        x[i] = int16_t(std::clamp(std::lround(sample), -32768L, 32767L));
    }
}

// Power of the best-fitting sine of `hz` over x[from, to) and of what is left.
struct ToneFit {
    double tonePower;
    double residualPower;
    double snrDb() const { return 10.0 * std::log10(tonePower / residualPower); }
};

ToneFit fitTone(const std::vector<int16_t>& x, size_t from, size_t to, double hz, int rate) {
    double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
    for (size_t i = from; i < to; ++i) {
        const double c = std::cos(2.0 * kPi * hz * double(i) / rate);
        const double s = std::sin(2.0 * kPi * hz * double(i) / rate);
        cc += c * c;
        ss += s * s;
        cs += c * s;
        yc += x[i] * c;
        ys += x[i] * s;
    }
    const double det = cc * ss - cs * cs;
    const double a = (yc * ss - ys * cs) / det;
    const double b = (ys * cc - yc * cs) / det;
    double tone = 0, residual = 0;
    for (size_t i = from; i < to; ++i) {
        const double fit = a * std::cos(2.0 * kPi * hz * double(i) / rate) +
                           b * std::sin(2.0 * kPi * hz * double(i) / rate);
        tone += fit * fit;
        residual += (x[i] - fit) * (x[i] - fit);
    }
    const double n = double(to - from);
    return {tone / n, residual / n};
}

// ---------------------------------------------------------------------------------------------
// Noise reduction

TEST(NoiseReducerTest, CreateChecksTheFormatAndMode) {
    const struct {
        int rate, channels, bits, status;
    } cases[] = {
        {22050, 1, 16, 0},  {5000, 2, 8, 0},    {48000, 2, 16, 0},  {4999, 1, 16, -2},
        {48001, 1, 16, -2}, {22050, 3, 16, -2}, {22050, 0, 16, -2}, {22050, 1, 24, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << "/" << c.channels << "/" << c.bits);
        NoiseReducer nr;
        EXPECT_EQ(nr.create(c.rate, c.channels, c.bits), c.status);
        EXPECT_EQ(nr.setMode(1), c.status == 0 ? 0 : -2);
    }
    NoiseReducer nr;
    ASSERT_EQ(nr.create(22050, 1, 16), 0);
    EXPECT_EQ(nr.setMode(5), 0);
    EXPECT_EQ(nr.setMode(6), -2);
    EXPECT_EQ(nr.setMode(-1), -2);
}

TEST(NoiseReducerTest, LearningNeedsOneFftOfSamples) {
    const NoiseReductionSetup setup = NoiseReductionSetup::forRate(22050);
    ASSERT_EQ(setup.fftSize, 2048);
    const auto x = whiteNoise(size_t(setup.fftSize), 500, 1);

    ChannelNoiseReducer channel(setup);
    std::vector<int16_t> out;
    EXPECT_EQ(channel.learnNoise(x.data(), x.size() - 1), -2);
    EXPECT_FALSE(channel.ready());
    EXPECT_EQ(channel.process(x.data(), x.size(), out), -4);
    EXPECT_EQ(channel.learnNoise(x.data(), x.size()), 0);
    EXPECT_TRUE(channel.ready());

    // Through the byte front, as the library calls it: the failure leaves nothing to process.
    NoiseReducer nr;
    ASSERT_EQ(nr.create(22050, 1, 16), 0);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(nr.learnNoise(x.data(), (x.size() - 1) * 2), -2);
    EXPECT_EQ(nr.process(x.data(), x.size() * 2, bytes), -4);
    EXPECT_TRUE(bytes.empty());
}

TEST(NoiseReducerTest, FftSizeFollowsTheRate) {
    const struct {
        int rate, fftSize;
    } cases[] = {{5000, 512},   {8000, 512},   {8001, 1024}, {16000, 1024},
                 {22050, 2048}, {32000, 2048}, {44100, 4096}};
    for (const auto& c : cases) {
        const NoiseReductionSetup setup = NoiseReductionSetup::forRate(c.rate);
        EXPECT_EQ(setup.fftSize, c.fftSize) << c.rate;
        EXPECT_EQ(setup.hop, c.fftSize / 8);
        EXPECT_EQ(setup.blockSamples, size_t(c.fftSize) * 200);
    }
}

// With floor factor 1 (mode 0) every gain is 1, so the difference, windowing, overlap-add and
// running sum must give the input back exactly wherever a block starts in silence.
TEST(NoiseReducerTest, FloorFactorOneGivesTheSignalBack) {
    NoiseReductionSetup alignment;  // FFT 1024, hop 128, one pass
    alignment.noisePercent = 5;
    for (const NoiseReductionSetup& setup : {NoiseReductionSetup::forRate(16000), alignment}) {
        SCOPED_TRACE(setup.blockSamples);
        const size_t n = size_t(setup.fftSize);
        const size_t block = setup.blockSamples ? setup.blockSamples : 300000;
        auto x = whiteNoise(block * 2 + block / 2, 3000, 2);
        addTone(x, 0, x.size(), 440.0, 8000.0, 16000);
        for (size_t start = 0; start < x.size(); start += block)
            std::fill_n(x.begin() + std::ptrdiff_t(start), n, int16_t{0});

        ChannelNoiseReducer channel(setup);
        ASSERT_TRUE(channel.setMode(0));
        ASSERT_EQ(channel.learnNoise(x.data(), x.size()), 0);
        std::vector<int16_t> out;
        ASSERT_EQ(channel.process(x.data(), x.size(), out), 0);
        ASSERT_EQ(out.size(), x.size());
        EXPECT_EQ(std::mismatch(out.begin(), out.end(), x.begin()).first - out.begin(),
                  std::ptrdiff_t(x.size()))
            << "first differing sample";
    }
}

double meanPower(const std::vector<int16_t>& x, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return sum / double(to - from);
}

// 0.9 s of quiet noise, then 0.6 s of noise 20 dB louder: the estimate comes from the quieter
// half of the frames, so the quiet part drops by the floor factor (0.5, −6 dB) and the loud
// part stays as it is.
TEST(NoiseReducerTest, NoiseIsLearntFromTheQuieterFrames) {
    const int rate = 16000;
    const size_t split = 14400;
    auto x = whiteNoise(split, 300, 9);
    const auto loud = whiteNoise(9600, 3000, 10);
    x.insert(x.end(), loud.begin(), loud.end());

    ChannelNoiseReducer channel(NoiseReductionSetup::forRate(rate));
    ASSERT_TRUE(channel.setMode(1));
    ASSERT_EQ(channel.learnNoise(x.data(), x.size()), 0);
    std::vector<int16_t> y;
    ASSERT_EQ(channel.process(x.data(), x.size(), y), 0);
    auto changeDb = [&](size_t from, size_t to) {
        return 10.0 * std::log10(meanPower(y, from, to) / meanPower(x, from, to));
    };
    EXPECT_NEAR(changeDb(2048, split - 1024), -6.0, 0.5);
    EXPECT_NEAR(changeDb(split + 1024, x.size() - 1024), 0.0, 0.5);
}

// 1.5 s of white noise, then 1 s of a tone in the same noise: the noise is learnt from the
// quieter first part, and the tone keeps its level while the noise around it drops.
TEST(NoiseReducerTest, SubtractionRaisesTheSnrOfAToneInNoise) {
    const int rate = 22050;
    const size_t lead = size_t(rate) * 3 / 2;
    auto x = whiteNoise(lead + size_t(rate), 3000, 3);
    addTone(x, lead, x.size(), 3000.0, 6000.0, rate);

    NoiseReducer nr;
    ASSERT_EQ(nr.create(rate, 1, 16), 0);
    ASSERT_EQ(nr.setMode(1), 0);
    ASSERT_EQ(nr.learnNoise(x.data(), x.size() * 2), 0);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(nr.process(x.data(), x.size() * 2, bytes), 0);
    ASSERT_EQ(bytes.size(), x.size() * 2);
    std::vector<int16_t> y(x.size());
    std::memcpy(y.data(), bytes.data(), bytes.size());

    const size_t from = lead + 4096;
    const ToneFit before = fitTone(x, from, x.size() - 4096, 3000.0, rate);
    const ToneFit after = fitTone(y, from, x.size() - 4096, 3000.0, rate);
    EXPECT_GT(after.snrDb() - before.snrDb(), 4.0);
    EXPECT_NEAR(10.0 * std::log10(after.tonePower / before.tonePower), 0.0, 1.0);
}

TEST(NoiseReducerTest, ACleanToneKeepsItsLevel) {
    const int rate = 22050;
    const auto quiet = whiteNoise(size_t(rate), 100, 4);
    std::vector<int16_t> tone(size_t(rate), 0);
    addTone(tone, 0, tone.size(), 700.0, 8000.0, rate);

    ChannelNoiseReducer channel(NoiseReductionSetup::forRate(rate));
    ASSERT_TRUE(channel.setMode(1));
    ASSERT_EQ(channel.learnNoise(quiet.data(), quiet.size()), 0);
    std::vector<int16_t> out;
    ASSERT_EQ(channel.process(tone.data(), tone.size(), out), 0);
    const ToneFit before = fitTone(tone, 4096, tone.size() - 4096, 700.0, rate);
    const ToneFit after = fitTone(out, 4096, tone.size() - 4096, 700.0, rate);
    EXPECT_NEAR(10.0 * std::log10(after.tonePower / before.tonePower), 0.0, 0.5);
}

// 8-bit stereo is split into widened channels and packed back in place; with gains of 1 each
// channel comes back unchanged.
TEST(NoiseReducerTest, EightBitStereoComesBackInPlace) {
    const int rate = 8000;
    const size_t frames = size_t(rate);
    std::vector<int16_t> left(frames, 0), right(frames, 0);
    addTone(left, 1024, frames, 300.0, 20000.0, rate);
    addTone(right, 1024, frames, 1100.0, 9000.0, rate);
    std::vector<uint8_t> bytes(frames * 2);
    for (size_t f = 0; f < frames; ++f) {
        bytes[2 * f] = uint8_t(left[f] / 256 + 128);
        bytes[2 * f + 1] = uint8_t(right[f] / 256 + 128);
    }
    bytes.push_back(77);  // an incomplete frame is dropped

    NoiseReducer nr;
    ASSERT_EQ(nr.create(rate, 2, 8), 0);
    ASSERT_EQ(nr.setMode(0), 0);
    ASSERT_EQ(nr.learnNoise(bytes.data(), bytes.size()), 0);
    std::vector<uint8_t> out;
    ASSERT_EQ(nr.process(bytes.data(), bytes.size(), out), 0);
    bytes.pop_back();
    ASSERT_EQ(out.size(), bytes.size());
    EXPECT_EQ(std::mismatch(out.begin(), out.end(), bytes.begin()).first - out.begin(),
              std::ptrdiff_t(bytes.size()))
        << "first differing byte";
}

// ---------------------------------------------------------------------------------------------
// Voice activity detection

struct Section {
    size_t start = 0;
    size_t end = 0;
};

Section detect(int rate, const std::vector<int16_t>& x) {
    Section s;
    VoiceActivityDetector vad;
    EXPECT_TRUE(vad.detect(rate, x.data(), x.size(), &s.start, &s.end));
    return s;
}

size_t stepOf(int rate) {
    return size_t(rate / 1000) * 15;
}

TEST(VoiceActivityDetectorTest, FindsAVoicedBurstInNoise) {
    for (int rate : {11025, 16000, 22050, 44100}) {
        SCOPED_TRACE(rate);
        const size_t ms = size_t(rate) / 1000;
        auto x = whiteNoise(1400 * ms, 100, 5);
        addVoice(x, 300 * ms, 1100 * ms, 8000.0, rate);
        const Section s = detect(rate, x);
        EXPECT_NEAR(double(s.start), 300.0 * ms, 2.0 * stepOf(rate));
        EXPECT_NEAR(double(s.end), 1100.0 * ms, 2.0 * stepOf(rate));
    }
}

TEST(VoiceActivityDetectorTest, SilenceAndTooShortInput) {
    const int rate = 22050;
    VoiceActivityDetector vad;
    size_t start = 1, end = 1;
    const std::vector<int16_t> silence(size_t(rate), 0);
    EXPECT_TRUE(vad.detect(rate, silence.data(), silence.size(), &start, &end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0u);
    // Fewer samples than one step: no frame can be searched.
    EXPECT_FALSE(vad.detect(rate, silence.data(), stepOf(rate) - 1, &start, &end));
    EXPECT_FALSE(vad.detect(rate, nullptr, 0, &start, &end));
    EXPECT_FALSE(vad.detect(999, silence.data(), silence.size(), &start, &end));
}

// Regions of a square wave, each at the middle of a whole-dB energy bin: {milliseconds, dB}.
std::vector<int16_t> levels(int rate, const std::vector<std::pair<int, int>>& regions) {
    std::vector<int16_t> x;
    for (const auto& [ms, db] : regions) {
        const auto a = int16_t(std::lround(32768.0 * std::pow(10.0, (db - 0.5) / 20.0)));
        for (size_t i = 0, n = size_t(ms) * size_t(rate) / 1000; i < n; ++i)
            x.push_back(x.size() % 2 ? a : int16_t(-a));
    }
    return x;
}

std::vector<std::pair<int, int>> bursts(int count) {
    std::vector<std::pair<int, int>> regions{{300, -60}};
    for (int i = 0; i < count; ++i)
        regions.insert(regions.end(), {{45, -30}, {45, -60}});
    regions.push_back({300, -60});
    return regions;
}

TEST(VoiceActivityDetectorTest, NoiseFloorAndSegmentLimit) {
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> regions;
        bool searched;
        bool found;
    } cases[] = {
        // The quietest 1/15 of the frames lie at −60 dB, most frames at −56 dB: the floor is
        // −56 dB and a level of −45 dB is not speech.
        {"most populated bin near the quietest", {{150, -60}, {900, -56}, {450, -45}}, true, false},
        // Bins more than 5 dB above the quietest 1/15 do not count: the floor stays at −60 dB.
        {"louder bins are not the floor", {{150, -60}, {900, -50}, {450, -45}}, true, true},
        {"floor raised to -65 dB", {{1050, -80}, {450, -60}}, true, false},
        {"floor just above -65 dB", {{1050, -64}, {450, -50}}, true, true},
        {"63 segments", bursts(63), true, true},
        {"64 segments", bursts(64), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int rate = 16000;
        const auto x = levels(rate, c.regions);
        size_t s0 = 0, length = 0;
        EXPECT_EQ(vad::searchSegments(rate, x.data(), x.size(), &s0, &length), c.searched);
        EXPECT_EQ(length > 0, c.found);
    }
}

// A tone burst 10.5 dB above a DC offset of 1000 stays below the 13 dB margin; with half the
// offset removed it stands 16 dB above it.
TEST(VoiceActivityDetectorTest, HalfOfAConstantOffsetIsRemoved) {
    const int rate = 16000;
    const size_t ms = size_t(rate) / 1000;
    std::vector<int16_t> x(1500 * ms, 1000);
    addTone(x, 500 * ms, 1000 * ms, 200.0, 4500.0, rate);

    size_t s0 = 0, length = 0;
    ASSERT_TRUE(vad::searchSegments(rate, x.data(), x.size(), &s0, &length));
    EXPECT_EQ(length, 0u) << "without the offset removal nothing is found";

    const Section s = detect(rate, x);
    EXPECT_NEAR(double(s.start), 500.0 * ms, 2.0 * stepOf(rate));
    EXPECT_NEAR(double(s.end), 1000.0 * ms, 2.0 * stepOf(rate));

    // Only half of the offset goes: a burst that would stand out from silence at 0 stays
    // below the margin over the remaining 500.
    std::vector<int16_t> y(1500 * ms, 1000);
    addTone(y, 500 * ms, 1000 * ms, 200.0, 2000.0, rate);
    const Section t = detect(rate, y);
    EXPECT_EQ(t.start, 0u);
    EXPECT_EQ(t.end, 0u);
}

// The last word fades out by 70 dB per second; the forward search ends at the start of its
// last frame above the floor, the reversed search at that frame's end.
TEST(VoiceActivityDetectorTest, TheReversedSearchEndsASlowFade) {
    const int rate = 22050;
    const size_t ms = size_t(rate) / 1000;
    auto x = whiteNoise(2200 * ms, 100, 6);
    addVoice(x, 300 * ms, 1900 * ms, 8000.0, rate, 800 * ms, 70.0);

    size_t s0 = 0, length = 0;
    ASSERT_TRUE(vad::searchSegments(rate, x.data(), x.size(), &s0, &length));
    const Section s = detect(rate, x);
    EXPECT_EQ(s.start, s0);
    EXPECT_GT(s.end, s0 + length + stepOf(rate) / 2);

    std::vector<int16_t> reversed(x.rbegin(), x.rend());
    size_t r0 = 0, reversedLength = 0;
    ASSERT_TRUE(vad::searchSegments(rate, reversed.data(), reversed.size(), &r0, &reversedLength));
    EXPECT_EQ(s.end, x.size() - r0);
}

// A recording that opens with a one-signed click decaying over a few milliseconds: the click
// is flattened, so the section starts at the voice, not at the click.
TEST(VoiceActivityDetectorTest, AnOnsetClickIsRepaired) {
    const int rate = 16000;
    const size_t ms = size_t(rate) / 1000;
    auto x = whiteNoise(1200 * ms, 30, 8);
    for (size_t i = 0; i < 8 * ms; ++i)
        x[i] = int16_t(std::max(1.0, 20000.0 * std::exp(-double(i) / (1.5 * ms))));
    addVoice(x, 400 * ms, 900 * ms, 8000.0, rate);

    size_t s0 = 0, length = 0;
    ASSERT_TRUE(vad::searchSegments(rate, x.data(), x.size(), &s0, &length));
    EXPECT_EQ(s0, 0u) << "the unrepaired click is a segment of its own";

    const Section s = detect(rate, x);
    EXPECT_NEAR(double(s.start), 400.0 * ms, 2.0 * stepOf(rate));
    EXPECT_NEAR(double(s.end), 900.0 * ms, 2.0 * stepOf(rate));
}

}  // namespace
}  // namespace mirelva::prosody
