// mirelvatalk-render run as a user runs it: exit status, messages and the files it writes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/WaveFile.h"
#include "audio/testing/Measure.h"
#include "audio/testing/WaveSamples.h"
#include "engine/testing/LongRow.h"
#include "platform/Profile.h"
#include "platform/Text.h"
#include "platform/testing/TestFolder.h"

namespace {

const std::string kProgram = MIRELVA_BIN_DIR "/mirelvatalk-render";

struct RunResult {
    int status = -1;
    std::string output;  // stdout and stderr
};

// Runs the program with a private configuration folder.
RunResult render(const mirelva::testsupport::TestFolder& folder, const std::string& arguments) {
    const std::string command =
        "XDG_CONFIG_HOME='" + folder.file("config") + "' '" + kProgram + "' " + arguments + " 2>&1";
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
}

std::uint64_t monoFrames(const std::string& path) {
    const auto info = mirelva::audio::readWaveHeader(path);
    EXPECT_TRUE(info);
    if (!info)
        return 0;
    EXPECT_EQ(info->format.channels, 1);
    EXPECT_EQ(info->format.sampleRate, 44100u);
    return info->frameCount;
}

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
    EXPECT_GT(mp3Bytes->size(), 1000u);
    const auto document = mirelva::platform::readWholeFile(vsqx);
    ASSERT_TRUE(document);
    EXPECT_NE(document->find("<vsq3"), std::string::npos);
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
    EXPECT_LT(monoFrames(fast), monoFrames(normal) * 9 / 10);
}

TEST(RenderTest, TheLongestRowIsSpokenToTheEnd) {
    mirelva::testsupport::TestFolder folder;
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
    for (double from = 0; from + 2 <= seconds; from += 1) {
        ASSERT_GT(mirelva::testsupport::rmsOf(samples, 44100, from * 1000, from * 1000 + 2000), 300)
            << "silent from " << from << " s of " << seconds << " s";
    }
}

TEST(RenderTest, FailuresExitWithAMessage) {
    mirelva::testsupport::TestFolder folder;
    const std::string text = folder.write("one.txt", "こんにちは。");
    const std::string existing = folder.write("existing.wav", "keep");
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult run = render(folder, "-q --no-effects " + c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
    EXPECT_EQ(*mirelva::platform::readWholeFile(existing), "keep");
    const RunResult help = render(folder, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("usage: mirelvatalk-render"), std::string::npos);
}

}  // namespace
