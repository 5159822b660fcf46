// mirelvatalk-render run as a user runs it: exit status, messages and the files it writes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "document/ProjectFile.h"
#include "document/testing/DocumentFixture.h"
#include "dsp/testing/Measure.h"
#include "engine/testing/LongRow.h"
#include "platform/Profile.h"
#include "platform/Text.h"
#include "platform/testing/TestFolder.h"
#include "wave/WaveFile.h"
#include "wave/testing/WaveSamples.h"

namespace {

// MIRELVA_BIN_DIR is a build-time macro joined to the literal by string concatenation, so the
// tests run the program just built.
const std::string kProgram = MIRELVA_BIN_DIR "/mirelvatalk-render";

struct RunResult {
    int status = -1;
    // Both streams end up here, because render redirects stderr into the pipe.
    std::string output;  // stdout and stderr
};

// Runs the program with a private configuration folder.
RunResult render(const mirelva::testsupport::TestFolder& folder, const std::string& arguments) {
    // XDG_CONFIG_HOME points into the test folder, so the user's own settings are never read. The
    // arguments go in unquoted, so each test quotes its own paths. 2>&1 merges stderr into the
    // captured text.
    const std::string command =
        "XDG_CONFIG_HOME='" + folder.file("config") + "' '" + kProgram + "' " + arguments + " 2>&1";
    RunResult run;
    FILE* pipe = ::popen(command.c_str(), "r");
    // If popen fails, status stays -1, which matches no expected status.
    if (!pipe)
        return run;
    std::array<char, 4096> buffer;
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.output.append(buffer.data(), got);
    const int status = ::pclose(pipe);
    // A program ended by a signal also gives -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Also records a failure unless the header is mono at 44100 Hz. It returns 0 frames when the
// header cannot be read, after recording that failure too.
std::uint64_t monoFrames(const std::string& path) {
    const auto info = mirelva::wave::readWaveHeader(path);
    EXPECT_TRUE(info);
    if (!info)
        return 0;
    EXPECT_EQ(info->format.channels, 1);
    EXPECT_EQ(info->format.sampleRate, 44100u);
    return info->frameCount;
}

// One run writes three formats from a single input. The blank line between the two sentences is
// skipped, the CRLF ending is handled, and the upper-case ".MP3" checks that output types ignore
// case.
TEST(RenderTest, TextToWaveMp3AndVsqxInOneRun) {
    mirelva::testsupport::TestFolder folder;
    const std::string text =
        folder.write("lines.txt", "今日は良い天気です。\n\n明日も晴れるでしょう。\r\n");
    const std::string wav = folder.file("out.wav");
    const std::string mp3 = folder.file("out.MP3");
    const std::string vsqx = folder.file("out.vsqx");
    const RunResult run =
        render(folder, "-q --no-effects '" + text + "' '" + wav + "' '" + mp3 + "' '" + vsqx + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_GT(monoFrames(wav), 44100u);  // two sentences, over a second
    const auto mp3Bytes = mirelva::platform::readWholeFile(mp3);
    ASSERT_TRUE(mp3Bytes);
    // Only checks that some MP3 data of over 1000 bytes came out.
    EXPECT_GT(mp3Bytes->size(), 1000u);
    const auto document = mirelva::platform::readWholeFile(vsqx);
    ASSERT_TRUE(document);
    // The VSQX is checked only for its root element.
    EXPECT_NE(document->find("<vsq3"), std::string::npos);
}

struct Cue {
    // Parsed from hh:mm:ss plus a fraction read as milliseconds.
    double start = 0, end = 0;  // seconds
    std::string text;
};

// Reads a SubRip file, or a WebVTT file after its header: blocks apart by empty lines, each
// an optional number, "start --> end" and the text lines.
std::vector<Cue> readCues(const std::string& path, char fractionSeparator) {
    std::vector<Cue> cues;
    const auto contents = mirelva::platform::readWholeFile(path);
    EXPECT_TRUE(contents) << path;
    std::istringstream lines(contents.value_or(""));
    std::string line;
    Cue cue;
    bool inCue = false;
    while (std::getline(lines, line)) {
        // The format is built from the separator, ',' for SubRip and '.' for WebVTT, and only a
        // line that fills all eight numbers starts a cue. Example: "00:00:01,250 --> 00:00:02,000"
        // gives a start of 1.25 and an end of 2.0.
        unsigned h1, m1, s1, f1, h2, m2, s2, f2;
        const std::string format = std::string("%u:%u:%u") + fractionSeparator + "%u --> %u:%u:%u" +
                                   fractionSeparator + "%u";
        if (std::sscanf(line.c_str(), format.c_str(), &h1, &m1, &s1, &f1, &h2, &m2, &s2, &f2) ==
            8) {
            cue = Cue{h1 * 3600 + m1 * 60 + s1 + f1 / 1000.0,
                      h2 * 3600 + m2 * 60 + s2 + f2 / 1000.0, ""};
            inCue = true;
        } else if (line.empty() && inCue) {
            cues.push_back(cue);
            inCue = false;
        } else if (inCue) {
            // Several text lines of one cue are joined with newlines.
            cue.text += (cue.text.empty() ? "" : "\n") + line;
        }
    }
    // So a file must end with an empty line after its last cue, or that cue is not counted.
    EXPECT_FALSE(inCue) << "the last cue is not ended by an empty line";
    return cues;
}

// Where speech starts in a mono wave: runs of samples at or above -54 dBFS, joined across gaps
// shorter than `gapSeconds`.
std::vector<double> speechStarts(const std::vector<int16_t>& samples, double gapSeconds) {
    std::vector<double> starts;
    // Starts far before sample 0, so the first loud sample always opens a run.
    std::ptrdiff_t last = -1'000'000'000;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < 64)
            continue;
        // A start is recorded only when the gap since the last loud sample exceeds gapSeconds in
        // samples. At 0.15 s that is 6615 samples, so pauses shorter than that stay inside one
        // run.
        if (std::ptrdiff_t(i) - last > std::ptrdiff_t(gapSeconds * 44100))
            starts.push_back(i / 44100.0);
        last = std::ptrdiff_t(i);
    }
    return starts;
}

// Three rows give three cues, each starting where its row's speech starts in the WAV, with the
// text as read (inline commands removed); WebVTT carries the same cues.
TEST(RenderTest, SubtitlesFollowEachRowsSpeechInTheWave) {
    mirelva::testsupport::TestFolder folder;
    // The first and third rows open with inline commands; the expected cue texts below leave those
    // out.
    const std::string text = folder.write(
        "rows.txt", "＜高さ３＞こんにちは。\nありがとう。\n＜発音：雨：アメ＞です。\n");
    const std::string wav = folder.file("out.wav");
    const std::string srt = folder.file("out.srt");
    const std::string vtt = folder.file("out.VTT");
    const RunResult run =
        render(folder, "-q --no-effects '" + text + "' '" + wav + "' '" + srt + "' '" + vtt + "'");
    ASSERT_EQ(run.status, 0) << run.output;

    const std::vector<Cue> cues = readCues(srt, ',');
    ASSERT_EQ(cues.size(), 3u);
    const char* texts[] = {"こんにちは。", "ありがとう。", "雨です。"};
    // The 0.15 s gap is meant to join the short pauses inside one sentence, so each row gives one
    // start and the count can be compared with the cues.
    const std::vector<double> starts =
        speechStarts(mirelva::testsupport::readWaveChannel(wav), 0.15);
    ASSERT_EQ(starts.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(cues[i].text, texts[i]);
        // Each cue must start within 20 ms of its row's measured speech, last over 0.3 s, and end
        // before the next cue starts.
        EXPECT_NEAR(cues[i].start, starts[i], 0.020) << i;
        EXPECT_GT(cues[i].end, cues[i].start + 0.3) << i;
        if (i > 0) {
            EXPECT_LT(cues[i - 1].end, cues[i].start) << i;
        }
    }
    // The last cue must end within the WAV's length.
    EXPECT_LE(cues[2].end, monoFrames(wav) / 44100.0);

    const auto webVtt = mirelva::platform::readWholeFile(vtt);
    ASSERT_TRUE(webVtt);
    // rfind from position 0 checks that the file begins with the header followed by an empty line.
    EXPECT_EQ(webVtt->rfind("WEBVTT\n\n", 0), 0u);
    const std::vector<Cue> same = readCues(vtt, '.');
    ASSERT_EQ(same.size(), cues.size());
    for (std::size_t i = 0; i < cues.size(); ++i) {
        // Exact equality: both subtitle files must carry the same millisecond times.
        EXPECT_EQ(same[i].start, cues[i].start);
        EXPECT_EQ(same[i].text, cues[i].text);
    }
}

TEST(RenderTest, ParamsChangeTheSpeech) {
    mirelva::testsupport::TestFolder folder;
    const std::string text = folder.write("one.txt", "ゆっくり話してください。");
    const std::string normal = folder.file("normal.wav");
    const std::string fast = folder.file("fast.wav");
    ASSERT_EQ(render(folder, "-q --no-effects '" + text + "' '" + normal + "'").status, 0);
    const RunResult run =
        render(folder, "-q --no-effects --param ParamSpeed=9 '" + text + "' '" + fast + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    // Speed 9 must make the same sentence shorter than 90% of the default length, counted in
    // frames.
    EXPECT_LT(monoFrames(fast), monoFrames(normal) * 9 / 10);
}

TEST(RenderTest, TheLongestRowIsSpokenToTheEnd) {
    mirelva::testsupport::TestFolder folder;
    // The row is 1799 characters long, the row limit that the failure test's message names, so
    // this row is the longest one a row accepts.
    const std::string text = folder.write(
        "long.txt", mirelva::platform::utf16ToUtf8(mirelva::testsupport::longRow(1799)) + "\n");
    const std::string wav = folder.file("long.wav");
    const RunResult run = render(folder, "-q --no-effects '" + text + "' '" + wav + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    // At the voice's pace (about 5.3 characters a second) the row lasts some 340 s, more than
    // the voice renders at once; the voice is in every two seconds of it, so no stretch is
    // lost or misplaced.
    const std::vector<int16_t> samples = mirelva::testsupport::readWaveChannel(wav);
    const double seconds = monoFrames(wav) / 44100.0;
    EXPECT_GT(seconds, 300);
    EXPECT_LT(seconds, 400);
    // Two-second windows in one-second steps, each needing an RMS above 300, so a silence that
    // covers a whole window fails with its position.
    for (double from = 0; from + 2 <= seconds; from += 1) {
        ASSERT_GT(mirelva::testsupport::rmsOf(samples, 44100, from * 1000, from * 1000 + 2000), 300)
            << "silent from " << from << " s of " << seconds << " s";
    }
}

// A project of `rows` rows of text "あ" (the last one `lastRowChars` long) without pitch
// records.
std::string projectOfRows(int rows, std::size_t lastRowChars = 1) {
    // Writes the signature, a little-endian row count, then for each row its UTF-16LE byte length,
    // its text bytes and a zero. Example: rows 1 gives the signature, 01 00 00 00, 02 00 00 00,
    // two text bytes, then 00 00 00 00.
    std::string bytes = mirelva::document::projectSignature();
    auto le32 = [&bytes](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(char(v >> (8 * i)));
    };
    le32(std::uint32_t(rows));
    for (int i = 0; i < rows; ++i) {
        const std::u16string text(i + 1 == rows ? lastRowChars : 1, u'あ');
        le32(std::uint32_t(2 * text.size()));
        bytes += mirelva::platform::utf16ToLeBytes(text);
        le32(0);
    }
    return bytes;
}

TEST(RenderTest, FailuresExitWithAMessage) {
    mirelva::testsupport::TestFolder folder;
    const std::string text = folder.write("one.txt", "こんにちは。");
    const std::string existing = folder.write("existing.wav", "keep");
    // A settings file that names a dictionary which does not exist, so the run must fail when the
    // engine starts.
    const std::string noDictionary = folder.write("nodic.ini", "[MirelvaTalk]\nWavDicKey=gone\n");
    const struct {
        const char* what;
        std::string arguments;
        int status;
        const char* message;
    } cases[] = {
        {"no arguments", "", 2, "INPUT and OUTPUT are needed"},
        {"unknown option", "--loud a.txt b.wav", 2, "unknown option"},
        {"output type", "'" + text + "' out.ogg", 2, "OUTPUT must be"},
        {"missing input", "'" + folder.file("none.txt") + "' '" + folder.file("x.wav") + "'", 1,
         "cannot read"},
        {"existing output", "'" + text + "' '" + existing + "'", 1, "--overwrite"},
        {"empty text",
         "'" + folder.write("empty.txt", "\n \n") + "' '" + folder.file("e.wav") + "'", 1,
         "holds no text"},
        {"unwritable output", "'" + text + "' '" + folder.file("no/such/folder/x.wav") + "'", 1,
         "was not written"},
        // These printed something and exited 0, with a short or empty output.
        {"empty project", "'" + folder.write("empty.tlk", "") + "' '" + folder.file("p1.wav") + "'",
         1, "is not a MirelvaTalk project"},
        {"foreign project",
         "'" + folder.write("foreign.tlk", std::string(200, 'x')) + "' '" + folder.file("p2.wav") +
             "'",
         1, "is not a MirelvaTalk project"},
        {"more rows than a document holds",
         "'" + folder.write("rows.tlk", projectOfRows(4097)) + "' '" + folder.file("p3.wav") + "'",
         1, "has more than 4096 rows"},
        // This rendered the row cut to 1799 characters and exited 0.
        {"a row longer than a row takes",
         "'" + folder.write("long.tlk", projectOfRows(3, 1800)) + "' '" + folder.file("p6.wav") +
             "'",
         1, "row 3 holds 1800 characters, more than a row's 1799"},
        {"a row that cannot be synthesized",
         "--param ModeTextCommand=1 '" + folder.write("sound.txt", "＜音片999＞です") + "' '" +
             folder.file("p4.wav") + "'",
         1, "row 1 could not be synthesized"},
        {"missing dictionary",
         "-s '" + noDictionary + "' '" + text + "' '" + folder.file("p5.wav") + "'", 1,
         "辞書ファイルを読み込めません。"},
    };
    // Every case adds -q and --no-effects, so no plug-in plays any part in these failures.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult run = render(folder, "-q --no-effects " + c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
    // None of the failed runs may leave its p-numbered output behind.
    for (const char* output : {"p1.wav", "p2.wav", "p3.wav", "p4.wav", "p5.wav", "p6.wav"})
        EXPECT_NE(::access(folder.file(output).c_str(), F_OK), 0) << output;
    // The existing output, refused without --overwrite, keeps its content.
    EXPECT_EQ(*mirelva::platform::readWholeFile(existing), "keep");
    const RunResult help = render(folder, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("usage: mirelvatalk-render"), std::string::npos);
}

// The keys --param takes, each with its range, as the usage text and the refusals list them.
const char* const kParamKeysWithRanges[][2] = {
    {"WavDicKey ", "NAME"},      {"WavDicKey2 ", "NAME"}, {"WavDicKey3 ", "NAME"},
    {"ModeNumeric ", "1-3"},     {"ModeSign ", "1-2"},    {"ModeParse ", "0-255"},
    {"ModeTextCommand ", "0-1"}, {"ParamSpeed ", "0-9"},  {"ParamSpeedRate ", "0-9"},
    {"ParamPitch ", "1-5"},      {"ParamVolume ", "0-9"}, {"ParamIntonation ", "0-3"},
    {"ParamTone ", "0-9"},       {"ParamFilter ", "0-9"}, {"PauseKuten ", "20-990"},
    {"PauseTouten ", "20-990"},
};

// Every key with its range on the line that names it.
void expectEveryParamKey(const std::string& output) {
    // Each key is searched with two leading spaces and its trailing space, so ParamSpeed does not
    // match ParamSpeedRate. Its range must be on the same line.
    for (const auto& [key, range] : kParamKeysWithRanges) {
        const std::size_t at = output.find(std::string("  ") + key);
        ASSERT_NE(at, std::string::npos) << key << " in\n" << output;
        // When the key's line is the last one with no newline, npos minus at takes the rest of the
        // text.
        const std::string line = output.substr(at, output.find('\n', at) - at);
        EXPECT_NE(line.find(range), std::string::npos) << line;
    }
}

TEST(RenderTest, ParamKeysAndValuesAreChecked) {
    mirelva::testsupport::TestFolder folder;
    // The input does not exist, so an accepted --param shows as exit 1 with "cannot read", while a
    // refused one exits 2 before the input is touched.
    const std::string missing = "'" + folder.file("none.txt") + "' '" + folder.file("x.wav") + "'";
    const struct {
        const char* param;
        int status;  // 2: refused; 1: accepted, then the missing input fails the run
        const char* message;
    } cases[] = {
        {"ParamSped=9", 2, "unknown --param key ParamSped"},
        {"Speed=9", 2, "unknown --param key Speed"},
        {"ParamSpeed=12", 2, "ParamSpeed=12"},
        {"ParamSpeed=-1", 2, "ParamSpeed=-1"},
        {"ParamSpeed=9.5", 2, "0-9"},
        {"ParamSpeed=nan", 2, "ParamSpeed=nan"},
        {"ParamSpeed=inf", 2, "ParamSpeed=inf"},
        {"ParamSpeed=1e999", 2, "ParamSpeed=1e999"},
        {"ParamSpeed=fast", 2, "ParamSpeed=fast"},
        {"ParamSpeed=8x", 2, "ParamSpeed=8x"},
        {"ParamPitch=0", 2, "1-5"},
        {"ModeNumeric=4", 2, "ModeNumeric=4"},
        {"ModeNumeric=1.5", 2, "ModeNumeric=1.5"},
        {"PauseKuten=5000", 2, "PauseKuten=5000"},
        {"PauseTouten=10", 2, "20-990"},
        {"WavDicKey=no_such_voice", 2, "WavDicKey=no_such_voice"},
        {"WavDicKey=../dic/mirelva22f_20140114b", 2, "WavDicKey"},
        {"VSQXSetting=3", 2, "VSQXSetting=3"},
        {"ParamSpeed=9", 1, "cannot read"},
        {"ParamSpeed=0.5", 1, "cannot read"},
        {"paramspeed=9", 1, "cannot read"},
        {"ParamPitch=", 1, "cannot read"},
        {"ModeNumeric=2", 1, "cannot read"},
        {"PauseKuten=500", 1, "cannot read"},
        {"WavDicKey=mirelva22f_happy", 1, "cannot read"},
        {"WavDicKey2=prdbdic3_lively", 1, "cannot read"},
        {"VSQXSetting=1", 1, "cannot read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.param);
        const RunResult run =
            render(folder, std::string("-q --no-effects --param '") + c.param + "' " + missing);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        // Every refusal must list all keys with their ranges, like --help.
        if (c.status == 2) {
            expectEveryParamKey(run.output);
        }
    }
}

TEST(RenderTest, HelpListsEveryParamKeyWithItsRange) {
    mirelva::testsupport::TestFolder folder;
    const RunResult help = render(folder, "--help");
    EXPECT_EQ(help.status, 0);
    expectEveryParamKey(help.output);
    // The VSQX key is listed as well, though it has no entry in the key table.
    EXPECT_NE(help.output.find("  VSQXSetting "), std::string::npos) << help.output;
}

// sabrel3-say takes the renderer's --param keys and refuses others as the renderer does.
TEST(SayTest, ParamKeysAreTheRenderersAndChecked) {
    mirelva::testsupport::TestFolder folder;
    // The same capture as render, but without a private configuration folder.
    auto say = [&](const std::string& arguments) {
        const std::string command = "'" MIRELVA_BIN_DIR "/sabrel3-say' " + arguments + " 2>&1";
        RunResult run;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            return run;
        std::array<char, 4096> buffer;
        std::size_t got = 0;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
            run.output.append(buffer.data(), got);
        const int status = ::pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    };
    const std::string text = "ゆっくり話してください。";
    // Refused values for several keys, each of which must exit 2 with the full key list.
    for (const char* refused : {"ParamSped=9", "speed=9", "ParamSpeed=12", "ParamSpeed=nan",
                                "ModeSign=3", "PauseKuten=1", "WavDicKey=no_such_voice"}) {
        SCOPED_TRACE(refused);
        const RunResult run = say(std::string("--param '") + refused + "' " + text + " '" +
                                  folder.file("refused.wav") + "'");
        EXPECT_EQ(run.status, 2) << run.output;
        expectEveryParamKey(run.output);
    }
    const std::string normal = folder.file("normal.wav");
    const std::string fast = folder.file("fast.wav");
    ASSERT_EQ(say(text + " '" + normal + "'").status, 0);
    const RunResult run = say("--param ParamSpeed=9 --param ModeNumeric=2 --param PauseKuten=500 " +
                              text + " '" + fast + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    const auto normalInfo = mirelva::wave::readWaveHeader(normal);
    const auto fastInfo = mirelva::wave::readWaveHeader(fast);
    ASSERT_TRUE(normalInfo && fastInfo);
    // Speed 9, with other keys given as well, must still shorten the speech below 90% of the
    // default length.
    EXPECT_LT(fastInfo->frameCount, normalInfo->frameCount * 9 / 10);
}

bool isSymbolicLink(const std::string& path) {
    struct stat st;
    // lstat inspects the link itself, not the file it leads to.
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The text input goes through the editor's decoder: a UTF-16BE file is spoken as its text, and
// what the decoder refuses (rather than reading CP932 garbage, or stopping at a NUL) ends the
// run with the file and the line.
TEST(RenderTest, TextInputIsDecodedOrRefusedWithItsLine) {
    mirelva::testsupport::TestFolder folder;
    // The length of 14 is given explicitly so the string keeps its zero bytes.
    const std::string utf16be = folder.write(
        "be.txt", std::string("\xFE\xFF\x30\x53\x30\x93\x30\x6B\x30\x61\x30\x6F\x30\x02", 14));
    const std::string vsqx = folder.file("be.vsqx");
    const RunResult spoken = render(folder, "-q --no-effects '" + utf16be + "' '" + vsqx + "'");
    ASSERT_EQ(spoken.status, 0) << spoken.output;
    const std::string lyrics = mirelva::platform::readWholeFile(vsqx).value_or("");
    // Each of these lyrics must appear in the VSQX, which shows the file was read as text.
    for (const char* mora : {"こ", "ん", "に", "ち"})
        EXPECT_NE(lyrics.find(std::string("<lyric><![CDATA[") + mora + "]]></lyric>"),
                  std::string::npos)
            << mora;

    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } refused[] = {
        // "さくらさくら / 赤とんぼ / こんにちは" in UTF-8 with the first byte of "と" lost: every
        // line still reads as CP932 garbage.
        {"lost-byte.txt",
         "さくらさくら\n赤\x81\xA8"
         "んぼ\nこんにちは\n",
         "lost-byte.txt: line 2 is not valid UTF-8 text"},
        {"nul.txt", std::string("こんにちは。\n\0さようなら。\n", 38),
         "nul.txt: line 2 holds a NUL character"},
        {"neither.txt", mirelva::platform::utf16ToCp932(u"今日は。\n明日も。\n") + "\x81\n",
         "neither.txt: line 3 is neither UTF-8 nor CP932 text"},
        {"twin.txt", mirelva::platform::utf16ToCp932(u"今日は。\n") + "\x87\x90\n",
         "twin.txt: line 2 is neither UTF-8 nor CP932 text"},
        {"surrogate.txt", std::string("\xFF\xFE\x0A\x30\x0A\x00\x00\xD8", 8),
         "surrogate.txt: line 2 is not valid UTF-16LE text"},
    };
    // Every refused file must exit 1 with its name and the line of its fault; the explicit lengths
    // in the byte strings keep their embedded NUL bytes.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const std::string input = folder.write(c.name, c.bytes);
        const std::string output = folder.file(std::string(c.name) + ".vsqx");
        const RunResult run = render(folder, "-q --no-effects '" + input + "' '" + output + "'");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

// Inputs that would never end (a device), block (a FIFO) or take all memory are not read.
TEST(RenderTest, InputsThatAreNotRegularFilesOrTooLargeAreRefused) {
    mirelva::testsupport::TestFolder folder;
    const std::string fifoText = folder.file("fifo.txt");
    const std::string fifoProject = folder.file("fifo.tlk");
    ASSERT_EQ(::mkfifo(fifoText.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(fifoProject.c_str(), 0600), 0);
    const std::string zero = folder.file("zero.txt");
    // A link to /dev/zero stands for an input that would never end if read.
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    const std::string big = folder.write("big.txt", "");
    // A sparse file one byte over 256 MB, also reached through a .tlk link, so both the text path
    // and the project path are size-checked.
    ASSERT_EQ(::truncate(big.c_str(), (off_t(256) << 20) + 1), 0);
    const std::string bigProject = folder.file("big.tlk");
    ASSERT_EQ(::symlink(big.c_str(), bigProject.c_str()), 0);
    const struct {
        std::string input;
        std::string message;
    } cases[] = {
        {fifoText, fifoText + " is not a regular file"},
        {zero, zero + " is not a regular file"},
        {big, big + " is larger than 256 MB"},
        {fifoProject, fifoProject + " is not a regular file"},
        {bigProject, bigProject + " is larger than 256 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // Each output is the input's path plus ".wav", and no case is expected to write it.
        const RunResult run =
            render(folder, "-q --no-effects '" + c.input + "' '" + c.input + ".wav'");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

// With --overwrite only regular files are replaced: a FIFO or a link to a device behind an output
// is refused before anything is synthesized, and stays what it was.
TEST(RenderTest, OutputsThatAreNotRegularFilesAreNeverReplaced) {
    mirelva::testsupport::TestFolder folder;
    const std::string text = folder.write("one.txt", "こんにちは。");
    const std::string fifo = folder.file("fifo.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = folder.file("device.mp3");
    ASSERT_EQ(::symlink("/dev/null", device.c_str()), 0);
    // -y is given, so the existence check passes and only the regular-file check can stop these
    // runs.
    for (const std::string& output : {fifo, device}) {
        SCOPED_TRACE(output);
        const RunResult run = render(folder, "-q -y --no-effects '" + text + "' '" + output + "'");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(output + " is not a regular file"), std::string::npos)
            << run.output;
    }
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(isSymbolicLink(device));
    // /dev/null must still be a character device after the runs.
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A VSQX written over a symbolic link goes to the file the link leads to; the link stays.
TEST(RenderTest, AnExportThroughALinkKeepsTheLink) {
    mirelva::testsupport::TestFolder folder;
    const std::string text = folder.write("one.txt", "こんにちは。");
    ASSERT_EQ(::mkdir(folder.file("kept").c_str(), 0700), 0);
    const std::string target = folder.write("kept/song.vsqx", "old");
    const std::string link = folder.file("song.vsqx");
    // The link target is relative, so it resolves from the link's own folder.
    ASSERT_EQ(::symlink("kept/song.vsqx", link.c_str()), 0);
    const RunResult run = render(folder, "-q -y --no-effects '" + text + "' '" + link + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    // The link must still be a link after the export, and the file it points to must now hold the
    // VSQX.
    EXPECT_TRUE(isSymbolicLink(link));
    EXPECT_NE(mirelva::platform::readWholeFile(target).value_or("").find("<vsq3"),
              std::string::npos);
}

// A project whose mixer inserts name plug-ins that crash (in the entry point, in effOpen, in
// processing) or hang: each is checked in a child process, the renderer says which slot stays
// empty, exits 1 and writes nothing; with --skip-missing-plugins it renders without them. It
// never crashes, and the hang costs no more than the check's time limit.
TEST(RenderTest, PluginsThatCrashOrHangNeverTakeTheRendererDown) {
    mirelva::testsupport::TestFolder folder;
    const std::string plugins = VSTHOST_TEST_PLUGIN_DIR "/";
    // Builds a folder of links named after the given plug-in files, each pointing at the matching
    // tp_ test plug-in, and writes a project naming those links, with tp_gain.so passed as well.
    auto project = [&](const std::string& name, const std::vector<std::string>& files) {
        const std::string dir = folder.file(name);
        ::mkdir(dir.c_str(), 0700);
        std::vector<std::string> links, targets;
        for (const std::string& file : files) {
            links.push_back(dir + "/" + file);
            targets.push_back(plugins + "tp_" + file);
        }
        const std::string path = dir + ".tlk";
        EXPECT_TRUE(mirelva::testsupport::writeProjectNamingPlugins(path, links, targets,
                                                                    plugins + "tp_gain.so"));
        return path;
    };
    // Four plug-ins that crash or hang, none of them in the plug-in list, so each one is checked
    // while the project loads.
    const std::string unlisted =
        project("unlisted", {"crash.so", "crash_open.so", "crash_process.so", "scan_hang.so"});
    const std::string listed = project("listed", {"crash.so", "crash_open.so", "crash_process.so"});
    // The second project's folder is a plug-in folder of the settings: the scan lists its
    // plug-ins as failed before the project is read.
    const std::string settings =
        folder.write("settings.ini", "[VST]\nVSTPath0=" + folder.file("listed") + "\n");

    const struct {
        const char* what;
        std::string arguments;
        int slots;  // how many stay empty
        int status;
    } cases[] = {
        {"not in the list", "'" + unlisted + "'", 4, 1},
        {"listed as failed", "-s '" + settings + "' '" + listed + "'", 3, 1},
        {"skipped", "--skip-missing-plugins -s '" + settings + "' '" + listed + "'", 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = folder.file("out.wav");
        // The output is removed before each case, so its presence afterwards reflects only that
        // case.
        std::remove(out.c_str());
        const RunResult run = render(folder, "-q " + c.arguments + " '" + out + "'");
        EXPECT_EQ(run.status, c.status) << run.output;
        // Each empty slot must be named in the host's message with its slot number, from 1 up to
        // the expected count.
        for (int slot = 1; slot <= c.slots; ++slot) {
            EXPECT_NE(
                run.output.find("ミキサーのスロット " + std::to_string(slot) + " は空のままです"),
                std::string::npos)
                << run.output;
        }
        EXPECT_NE(run.output.find(std::to_string(c.slots) + " plug-in slot(s) stay empty"),
                  std::string::npos)
            << run.output;
        // The output must exist exactly when the run succeeded.
        EXPECT_EQ(::access(out.c_str(), F_OK) == 0, c.status == 0);
    }
}

}  // namespace
