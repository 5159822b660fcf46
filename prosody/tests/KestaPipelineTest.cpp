// The steps that shape the prosody library's result, the statuses of its C interface, and
// kesta-extract on recordings stored in different ways.
#include <gtest/gtest.h>

#include <cmath>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "platform/testing/TestFolder.h"
#include "prosody/ProsodyExtractor.h"
#include "prosody/include/kesta1.h"
#include "prosody/testing/Speaker.h"

namespace mirelva::prosody {
namespace {

const std::string kDictionary = MIRELVA_BIN_DIR "/dic/mirelva22f_20140114b.vsd";

Label label(const char* name, int ms) {
    Label l;
    std::strncpy(l.name, name, sizeof l.name - 1);
    l.durationMs = ms;
    return l;
}

std::string cp932(const std::u16string& text) {
    return platform::utf16ToCp932(text);
}

TEST(KestaPipelineTest, SentenceEndMarkIsAppendedOnlyWhenMissing) {
    const struct {
        std::u16string text;
        std::u16string expected;
    } cases[] = {
        {u"コンニチワ", u"コンニチワ，"},
        {u"コンニチワ。", u"コンニチワ。"},
        {u"コンニチワ？", u"コンニチワ？"},
        {u"コンニチワ、", u"コンニチワ、"},
        {u"コンニチワ．", u"コンニチワ．"},
        {u"ハイ?", u"ハイ?"},
        {u"ア", u"ア，"},  // two bytes in CP932: longer than one byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(withSentenceEnd(cp932(c.text)), cp932(c.expected))
            << platform::utf16ToUtf8(c.text);
    }
    EXPECT_EQ(withSentenceEnd("a"), "a");  // a single byte is left alone
}

TEST(KestaPipelineTest, ASectionStarting304MsInGetsALeadingQAndItsPitchFrames) {
    const int rate = 22050;
    const std::size_t start = 304 * rate / 1000;  // 6703 samples: 303.99 ms, rounded up
    ProsodyData data;
    data.labels = {label("k", 60), label("A", 120), label("QQ", 800)};
    data.pitch.assign(100, 0);
    for (std::size_t i = 5; i < 100; ++i)
        data.pitch[i] = 200;
    updateLabel(&data.labels, start, rate);
    ASSERT_EQ(data.labels.size(), 4u);
    EXPECT_STREQ(data.labels[0].name, "Q");
    EXPECT_EQ(data.labels[0].durationMs, 304);

    updatePitch(&data, start, rate);
    // 39 frames before the section, then the section's own unvoiced start: all take the first
    // voiced value; the length covers every label.
    ASSERT_GE(data.pitch.size(), std::size_t((304 + 60 + 120 + 800) / 8 + 1));
    for (std::size_t i = 0; i < 39; ++i)
        EXPECT_EQ(data.pitch[i], 200) << i;
    EXPECT_TRUE(std::all_of(data.pitch.begin(), data.pitch.end(), [](int v) { return v > 0; }));
}

TEST(KestaPipelineTest, UnvoicedRunsAreBridgedByAStraightLine) {
    ProsodyData data;
    data.labels = {label("A", 400)};
    // Long voiced stretches at 100 and 200 Hz with a long gap between them.
    data.pitch.assign(51, 0);
    for (int i = 0; i < 20; ++i)
        data.pitch[std::size_t(i)] = 100;
    for (int i = 31; i < 51; ++i)
        data.pitch[std::size_t(i)] = 200;
    updatePitch(&data, 0, 22050);
    ASSERT_EQ(data.pitch.size(), 51u);
    EXPECT_TRUE(std::is_sorted(data.pitch.begin(), data.pitch.end()));
    EXPECT_GT(data.pitch[25], 110);
    EXPECT_LT(data.pitch[25], 190);
}

TEST(KestaPipelineTest, PitchAndRangeScalingKeepTheirLimits) {
    struct Case {
        std::vector<int32_t> contour;
        double pitchScale;
        double rangeScale;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {{150, 300, 450}, 2.0, 1.0, {267, 533, 800}},  // limited to 800 ÷ 450
        {{150, 300, 450}, 1.0, 1.5, {150, 375, 600}},
        {{150, 300, 450}, 0.5, 1.0, {100, 200, 300}},  // raised so the lowest stays at 100 Hz
        {{200, 400, 500}, 1.0, 3.0, {200, 600, 800}},  // the top kept at 800 Hz
        {{150, 300, 450}, 0.0, 0.0, {150, 300, 450}},  // 0 leaves the contour alone
        // Factors the library refuses at its entry still give numbers, not undefined behaviour.
        {{0, 300, 450}, std::nan(""), 1.0, {0, 0, 0}},
        {{0, 300, 450}, -1e300, 1.0, {0, 0, 0}},
        {{0, 300, 450}, 1.0, -1e300, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> pitch = c.contour;
        scalePitch(&pitch, c.pitchScale);
        scaleRange(&pitch, c.rangeScale);
        EXPECT_EQ(pitch, c.expected) << c.pitchScale << " " << c.rangeScale;
    }
    std::vector<int32_t> pitch = {150, 300, 450};
    alignPitchBase(&pitch, 120);
    EXPECT_EQ(pitch, (std::vector<int32_t>{120, 270, 420}));
}

TEST(KestaPipelineTest, ResultListHasOneNodePerLabelAndTheContourOnTheFirst) {
    ProsodyData data;
    data.labels = {label("Q", 304), label("k", 60), label("A", 124), label("QQ", 800)};
    data.pitch = {180, 190, 200};
    PhoneNode* list = buildResultList(data);
    ASSERT_NE(list, nullptr);
    std::vector<int> codes;
    std::vector<int> durations;
    for (const PhoneNode* n = list; n; n = n->next) {
        // Fields of the packed node are read by value.
        const int32_t code = n->phonemeCode;
        const uint16_t duration = n->durationMs;
        const uint16_t* pitch = n->pitch;
        codes.push_back(code);
        durations.push_back(duration);
        if (n != list) {
            EXPECT_EQ(pitch, nullptr);
        }
    }
    EXPECT_EQ(codes, (std::vector<int>{40, 35, 0, 51}));
    EXPECT_EQ(durations, (std::vector<int>{304, 60, 124, 800}));
    // Zero-padded to the labels' length: 1288 ms → 162 values.
    const uint32_t pitchBytes = list->pitchBytes;
    ASSERT_EQ(pitchBytes, 2u * 162u);
    const uint16_t* pitch = list->pitch;
    EXPECT_EQ(pitch[2], 200);
    EXPECT_EQ(pitch[161], 0);
    EXPECT_EQ(KESTA_freeDp(list), 0);
    EXPECT_EQ(KESTA_freeDp(nullptr), 1);
}

std::string le32(uint32_t v) {
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The wave file with a "fact" chunk and a "LIST" chunk before "data", as converters and
// recorders write them; the samples stay as they are.
std::string withFactAndList(std::string wave) {
    const std::size_t data = wave.find("data");
    const uint32_t frames = uint32_t(wave.size() - data - 8) / 2;
    const std::string info = "INFOISFT" + le32(14) + std::string("Lavf59.27.100", 14);
    wave.insert(data,
                "fact" + le32(4) + le32(frames) + "LIST" + le32(uint32_t(info.size())) + info);
    return wave.replace(4, 4, le32(uint32_t(wave.size() - 8)));
}

// What kesta-extract prints for "こんにちは" and a recording.
std::string kestaExtract(const std::string& dictionary, const std::string& wave) {
    std::string command = MIRELVA_BIN_DIR "/kesta-extract";
    if (!dictionary.empty())
        command += " --dic '" + dictionary + "'";
    command += " こんにちは '" + wave + "' 2>&1";
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

class KestaInterfaceTest : public ::testing::Test {
  protected:
    int32_t run(const std::string& wavePath, PhoneNode** list) {
        return KESTA_getDpA(kDictionary.c_str(), analysed().c_str(), wavePath.c_str(), nullptr, 0,
                            0, 1.0, 1.0, 1.0, list);
    }
    static const std::string& analysed() {
        static const std::string text =
            testing::Speaker(MIRELVA_BIN_DIR "/dic/").analyse(u"こんにちは。");
        return text;
    }
    testsupport::TestFolder m_folder;
};

TEST_F(KestaInterfaceTest, ArgumentsAndRecordingsItCannotUse) {
    PhoneNode* list = nullptr;
    const std::u16string dictionary = platform::utf8ToUtf16(kDictionary);
    const std::u16string text = platform::cp932ToUtf16(analysed());
    auto wide = [](const std::u16string& s) {
        return reinterpret_cast<const uint16_t*>(s.c_str());
    };
    EXPECT_EQ(KESTA_getDpW(nullptr, wide(text), wide(text), nullptr, 0, 0, 1, 1, 1, &list), 1);
    EXPECT_EQ(KESTA_getDpW(wide(dictionary), nullptr, wide(text), nullptr, 0, 0, 1, 1, 1, &list),
              1);
    EXPECT_EQ(KESTA_getDpA(kDictionary.c_str(), analysed().c_str(), nullptr, nullptr, 0, 0, 1, 1, 1,
                           &list),
              1);  // neither a file nor samples
    EXPECT_EQ(KESTA_getDpA(kDictionary.c_str(), "", "x.wav", nullptr, 0, 0, 1, 1, 1, &list), 1);

    // Paths that name no file, beside a recording the library can read: a lone surrogate or an
    // invalid CP932 byte cannot be converted; a character outside CP932 reaches the engine,
    // which finds no such descriptor.
    const std::u16string surrogate = u"/tmp/" + std::u16string(1, char16_t(0xD800)) + u".wav";
    const std::u16string emoji = u"/tmp/\U0001F600.vsd";
    const std::string wave = m_folder.file("tone.wav");
    ASSERT_TRUE(testing::writeMonoWave(wave, std::vector<int16_t>(22050, 1000), 22050));
    const std::u16string wideWave = platform::utf8ToUtf16(wave);
    const struct {
        const char* name;
        int32_t status;
        int32_t expected;
    } cases[] = {
        {"W, dictionary with a lone surrogate",
         KESTA_getDpW(wide(surrogate), wide(text), wide(wideWave), nullptr, 0, 0, 1, 1, 1, &list),
         2},
        {"W, recording with a lone surrogate",
         KESTA_getDpW(wide(dictionary), wide(text), wide(surrogate), nullptr, 0, 0, 1, 1, 1, &list),
         1},
        {"A, dictionary with an invalid byte",
         KESTA_getDpA("/tmp/\xFF.vsd", analysed().c_str(), wave.c_str(), nullptr, 0, 0, 1, 1, 1,
                      &list),
         2},
        {"A, recording with an invalid byte",
         KESTA_getDpA(kDictionary.c_str(), analysed().c_str(), "/tmp/\xFF.wav", nullptr, 0, 0, 1, 1,
                      1, &list),
         1},
        {"W, missing dictionary outside CP932",
         KESTA_getDpW(wide(emoji), wide(text), wide(wideWave), nullptr, 0, 0, 1, 1, 1, &list),
         SABREL3_E_DICTIONARY},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.status, c.expected) << c.name;

    // A recording at another rate than the voice's, and a missing file.
    const std::vector<int16_t> tone(44100, 1000);
    ASSERT_TRUE(testing::writeMonoWave(m_folder.file("44k.wav"), tone, 44100));
    EXPECT_EQ(run(m_folder.file("44k.wav"), &list), 1);
    EXPECT_EQ(run(m_folder.file("missing.wav"), &list), 2);
    // A FIFO named as the recording is refused at once rather than waited on.
    const std::string fifo = m_folder.file("fifo.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(run(fifo, &list), 2);
    EXPECT_EQ(list, nullptr);

    // Scale factors outside 0 to 16 (a NaN, an infinity, a huge negative number) and a text
    // longer than any sentence row gives are refused before any work.
    const double nan = std::nan("");
    for (const auto& [pitch, range] : {std::pair{nan, 1.0},
                                       {1.0, nan},
                                       {-1e300, 1.0},
                                       {1.0, HUGE_VAL},
                                       {17.0, 1.0},
                                       {1.0, -0.5}}) {
        EXPECT_EQ(KESTA_getDpA(kDictionary.c_str(), analysed().c_str(), wave.c_str(), nullptr, 0, 0,
                               1.0, pitch, range, &list),
                  1)
            << pitch << " " << range;
    }
    std::string longText;
    while (longText.size() <= kMaxPhoneticTextBytes)
        longText += analysed();
    EXPECT_EQ(KESTA_getDpA(kDictionary.c_str(), longText.c_str(), wave.c_str(), nullptr, 0, 0, 1.0,
                           1.0, 1.0, &list),
              1);
    EXPECT_EQ(list, nullptr);

    // kesta-extract says why it failed.
    const std::string printed = kestaExtract("", fifo);
    EXPECT_NE(printed.find("status 2\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("a file that cannot be read"), std::string::npos) << printed;
}

TEST_F(KestaInterfaceTest, ASilentRecordingHasNoSpeechSection) {
    ASSERT_TRUE(testing::writeMonoWave(m_folder.file("silent.wav"),
                                       std::vector<int16_t>(22050 * 2, 0), 22050));
    PhoneNode* list = nullptr;
    EXPECT_EQ(run(m_folder.file("silent.wav"), &list), 4);
    EXPECT_EQ(list, nullptr);
}

TEST_F(KestaInterfaceTest, ARecordingGivenAsSamplesIsTheSameAsItsFile) {
    testing::Speaker speaker(MIRELVA_BIN_DIR "/dic/");
    const testing::Recording r = speaker.render(analysed(), 0.9, 1.1, 200, 30.0, 3);
    ASSERT_TRUE(testing::writeMonoWave(m_folder.file("r.wav"), r.samples, r.rate));
    PhoneNode* fromFile = nullptr;
    ASSERT_EQ(run(m_folder.file("r.wav"), &fromFile), 0);
    PhoneNode* fromSamples = nullptr;
    ASSERT_EQ(KESTA_getDpA(kDictionary.c_str(), analysed().c_str(), nullptr, r.samples.data(),
                           int32_t(r.samples.size() * 2), 0, 1.0, 1.0, 1.0, &fromSamples),
              0);
    const PhoneNode* a = fromFile;
    const PhoneNode* b = fromSamples;
    for (; a && b; a = a->next, b = b->next) {
        EXPECT_EQ(int32_t(a->phonemeCode), int32_t(b->phonemeCode));
        EXPECT_EQ(int(a->durationMs), int(b->durationMs));
        EXPECT_EQ(uint32_t(a->pitchBytes), uint32_t(b->pitchBytes));
    }
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    KESTA_freeDp(fromFile);
    KESTA_freeDp(fromSamples);
}

// One recording stored in other ways than the plain file: with more chunks, in a folder whose
// name has no CP932 form, and read with the voice's descriptor from such a folder. The tool
// prints exactly what it prints for the plain file.
TEST_F(KestaInterfaceTest, KestaExtractTakesFilesWithMoreChunksAndPathsOutsideCp932) {
    const testing::Recording r =
        testing::Speaker(MIRELVA_BIN_DIR "/dic/").render(analysed(), 0.9, 1.1, 200, 30.0, 3);
    const std::string plainPath = m_folder.file("plain.wav");
    ASSERT_TRUE(testing::writeMonoWave(plainPath, r.samples, r.rate));
    const std::string plain = readFile(plainPath);
    const std::string expected = kestaExtract("", plainPath);
    ASSERT_EQ(expected.rfind("status 0\n", 0), 0u) << expected;

    // The descriptor names the voice relative to its folder.
    const std::string e = m_folder.file("é");
    std::filesystem::create_directories(e + "/dic");
    std::filesystem::create_directory_symlink(MIRELVA_BIN_DIR "/voices", e + "/voices");
    std::filesystem::copy_file(kDictionary, e + "/dic/voice.vsd");
    const struct {
        const char* name;
        std::string wave;
        std::string bytes;
        std::string dictionary;
    } cases[] = {
        {"fact and LIST chunks", m_folder.file("chunks.wav"), withFactAndList(plain), ""},
        {"recording under é", e + "/a.wav", plain, ""},
        {"descriptor under é", plainPath, plain, e + "/dic/voice.vsd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(c.wave, std::ios::binary) << c.bytes;
        EXPECT_EQ(kestaExtract(c.dictionary, c.wave), expected);
    }
}

}  // namespace
}  // namespace mirelva::prosody
