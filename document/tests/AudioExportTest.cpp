// The audio export: the chain part on sentence files written here (block padding, latency
// dropping and the tail, the mono mix, MP3 through libVtMP3, cancel and write failures with the
// temporary file), the overwrite question, and the whole command over a session with the real
// engine.
#include "document/AudioExport.h"
#include "document/Subtitles.h"
#include "document/TextImport.h"
#include "document/testing/DocumentFixture.h"
#include "text/FragmentList.h"

#include "document/Document.h"
#include "platform/Profile.h"
#include "platform/ScriptedPrompter.h"
#include "platform/TempFolder.h"
#include "platform/testing/TestFolder.h"
#include "session/EditorSession.h"
#include "synthesis/Sabrel3SpeechEngine.h"
#include "vsthost/EffectHost.h"
#include "vsthost/tests/plugins/TestPluginProbe.h"
#include "wave/WaveFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fcntl.h>

#include <sys/time.h>

#include <sys/stat.h>

#include <sys/file.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace mirelva;
using namespace mirelva::document;

namespace {

using Frame = std::pair<int16_t, int16_t>;  // left, right
using Frames = std::vector<Frame>;

const std::string kBin = MIRELVA_BIN_DIR;
const std::string kDelayPlugin = VSTHOST_TEST_PLUGIN_DIR "/tp_delay.so";
constexpr int kPluginDelay = 100;  // what tp_delay really does: delay 100 frames, halve

std::string writeSentence(const testsupport::TestFolder& folder, const std::string& name,
                          const Frames& frames) {
    const std::string path = folder.file(name);
    wave::WaveWriter writer;
    EXPECT_TRUE(writer.create(path, 2, 44100));
    for (const Frame& f : frames) {
        const int16_t lr[2] = {f.first, f.second};
        writer.appendFrames(lr, 1);
    }
    EXPECT_TRUE(writer.close());
    return path;
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The samples of a 16-bit mono 44100 Hz wave file; nothing when it is not one.
std::optional<std::vector<int16_t>> readMono(const std::string& path) {
    const auto info = wave::readWaveHeader(path);
    if (!info || info->format != wave::WaveFormat::pcm16(1, 44100)) {
        return std::nullopt;
    }
    const std::string bytes = readBytes(path);
    std::vector<int16_t> out(info->frameCount);
    for (size_t i = 0; i < out.size(); ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + info->dataOffset;
        out[i] = int16_t(uint16_t(p[2 * i] | p[2 * i + 1] << 8));
    }
    return out;
}

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A sentence of `count` frames whose samples are all even (so halving is exact) and whose mono
// mix changes by at least 3 from frame to frame even when halved, so a shift by one frame shows
// through the host's float round trip (which may lose 1). `sign` tells two sentences apart.
Frames ramp(int count, int sign) {
    Frames frames;
    for (int i = 0; i < count; ++i) {
        frames.push_back({int16_t(sign * 16 * (i % 2000 + 1)), int16_t(2 * (i % 7) - 6)});
    }
    return frames;
}

// A 440 Hz tone of `count` frames, the same on both channels.
Frames tone(int count) {
    Frames frames;
    for (int i = 0; i < count; ++i) {
        const auto s =
            int16_t(std::lround(8000 * std::sin(2 * 3.141592653589793 * 440 * i / 44100.0)));
        frames.push_back({s, s});
    }
    return frames;
}

class FixedVolume : public audio::MasterVolume {
  public:
    double masterVolume() const override { return 1.0; }
};

class AudioExportTest : public ::testing::Test {
  protected:
    AudioExportTest()
        : host(hostPrompter, [](bool) {
              vsthost::PluginListEntry delay;
              delay.name = "tp_delay";
              delay.path = kDelayPlugin;
              delay.uniqueId = vsthost::kAnyUniqueId;
              return std::vector<vsthost::PluginListEntry>{delay};
          }) {
        host.resetAll();
        host.configure(vsthost::kFloatStereo44100);
    }

    ExportResult write(const std::vector<std::string>& files, const std::string& path,
                       platform::ProgressSink* progress = nullptr) {
        return writeAudioFile(files, path, {&host, &volume}, {&prompter, progress});
    }

    testsupport::TestFolder in, out;
    platform::ScriptedPrompter hostPrompter, prompter;
    vsthost::EffectHost host;
    FixedVolume volume;
};

TEST_F(AudioExportTest, LatencyIsDroppedAtTheStartAndFlushedAsWholeBlocksAtTheEnd) {
    struct Case {
        const char* name;
        bool plugin;
        int latency;  // the latency the plug-in reports
        size_t frames;
    };
    const Case cases[] = {
        // Each sentence rounded up to two blocks, nothing dropped, no tail.
        {"no plug-in", false, 0, 2048},
        // A latency below one block: one whole block of tail.
        {"latency 100", true, 100, 2048 - 100 + 512},
        // Starts with processed frame 701 and ends with two blocks of processed silence.
        {"latency 700", true, 700, 2048 - 700 + 1024},
    };
    const Frames a = ramp(1000, 1), b = ramp(1000, -1);
    const std::vector<std::string> files = {writeSentence(in, "a.wav", a),
                                            writeSentence(in, "b.wav", b)};
    // The input stream: each sentence padded with silence to 1024 frames.
    Frames stream(4096, {0, 0});
    std::copy(a.begin(), a.end(), stream.begin());
    std::copy(b.begin(), b.end(), stream.begin() + 1024);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.resetAll();
        if (c.plugin) {
            ASSERT_EQ(host.loadMixerSlot(0, kDelayPlugin, "", vsthost::kAnyUniqueId), 1);
            host.mixerSlot(0)->effect()->initialDelay = c.latency;
        }
        const std::string path = out.file(std::string(c.name) + ".wav");
        ASSERT_EQ(write(files, path), ExportResult::Written);
        const auto mono = readMono(path);
        ASSERT_TRUE(mono);
        ASSERT_EQ(mono->size(), c.frames);
        // Output frame i is processed frame latency + i: the input delayed and halved by the
        // plug-in, then (left + right) >> 1; the host's float round trip may lose 1.
        const int delay = c.plugin ? kPluginDelay : 0;
        for (size_t i = 0; i < c.frames; ++i) {
            const int at = int(i) + c.latency - delay;
            Frame f = at >= 0 ? stream[size_t(at)] : Frame{0, 0};
            if (c.plugin) {
                f = {int16_t(f.first / 2), int16_t(f.second / 2)};
            }
            ASSERT_NEAR((*mono)[i], (f.first + f.second) >> 1, 1) << "frame " << i;
        }
        if (c.plugin) {
            // Every slot is restarted after the export.
            EXPECT_EQ(host.mixerSlot(0)->dispatch(vsthost::effVendorSpecific, vsthost::kProbeQuery,
                                                  vsthost::kProbeStarts),
                      1);
        }
    }
    EXPECT_TRUE(prompter.texts().empty());
}

TEST_F(AudioExportTest, MonoMixKeepsEqualChannelsAndRoundsTowardMinusInfinity) {
    // Every sample value on both channels, then pairs whose sum is odd.
    Frames frames;
    for (int v = -32768; v <= 32767; ++v) {
        frames.push_back({int16_t(v), int16_t(v)});
    }
    const std::pair<Frame, int16_t> pairs[] = {
        {{1, -4}, -2}, {{-1, 0}, -1}, {{3, 4}, 3}, {{-32768, 32767}, -1}, {{32767, -32768}, -1}};
    for (const auto& p : pairs) {
        frames.push_back(p.first);
    }
    const std::string sentence = writeSentence(in, "s.wav", frames);
    // Through the empty chains at master volume 1.0 the float round trip may lose 1; without
    // effects the samples pass unchanged.
    struct Case {
        const char* name;
        audio::EffectPass effects;
        int tolerance;
    };
    const Case cases[] = {{"empty chains", {&host, &volume}, 1}, {"no effects", {}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = out.file(std::string(c.name) + ".wav");
        ASSERT_EQ(writeAudioFile({sentence}, path, c.effects, {&prompter, nullptr}),
                  ExportResult::Written);
        const auto mono = readMono(path);
        ASSERT_TRUE(mono);
        ASSERT_EQ(mono->size(), (frames.size() + 511) / 512 * 512);
        for (int v = -32768; v <= 32767; ++v) {
            ASSERT_NEAR((*mono)[size_t(v + 32768)], v, c.tolerance);
        }
        if (c.tolerance == 0) {
            for (size_t i = 0; i < std::size(pairs); ++i) {
                EXPECT_EQ((*mono)[65536 + i], pairs[i].second) << i;
            }
        }
    }
}

TEST(AudioFileTypeTest, OnlyAnMp3ExtensionInAnyCaseSelectsMp3) {
    const std::pair<const char*, AudioFileType> cases[] = {
        {"/a/out.mp3", AudioFileType::Mp3}, {"/a/out.MP3", AudioFileType::Mp3},
        {"out.Mp3", AudioFileType::Mp3},    {"/a/out.wav", AudioFileType::Wav},
        {"/a/out", AudioFileType::Wav},     {"/a/out.mp3.wav", AudioFileType::Wav},
        {"/a.mp3/out", AudioFileType::Wav}, {"/a/out.mp4", AudioFileType::Wav},
    };
    for (const auto& [path, type] : cases) {
        EXPECT_EQ(audioFileTypeForPath(path), type) << path;
    }
}

TEST_F(AudioExportTest, Mp3OutputDecodesToTheSameSoundAndLength) {
    const Frames sentence = tone(4410);
    const std::string path = out.file("voice.MP3");
    ASSERT_EQ(
        write({writeSentence(in, "a.wav", sentence), writeSentence(in, "b.wav", sentence)}, path),
        ExportResult::Written);
    const std::string bytes = readBytes(path);
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(uint8_t(bytes[0]), 0xFF);  // an MPEG frame, not a RIFF header
    EXPECT_NE(bytes.substr(0, 64).find("Info"), std::string::npos);  // gapless trimming

    const std::string decoded = out.file("decoded.wav");
    const std::string command = "lame --quiet --decode '" + path + "' '" + decoded + "'";
    ASSERT_EQ(std::system(command.c_str()), 0)
        << command << " (scripts/install-deps installs lame)";
    const auto info = wave::readWaveHeader(decoded);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->format.channels, 1);
    ASSERT_EQ(info->format.sampleRate, 44100u);
    const int64_t expected = 2 * 4608;  // each sentence rounded up to whole blocks
    EXPECT_LE(std::abs(int64_t(info->frameCount) - expected), 1152);

    // The tone survives: the decoded level matches the input's.
    const std::string data = readBytes(decoded);
    const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + info->dataOffset;
    double sum = 0;
    for (uint64_t i = 0; i < info->frameCount; ++i) {
        const double s = int16_t(uint16_t(p[2 * i] | p[2 * i + 1] << 8));
        sum += s * s;
    }
    const double rms = std::sqrt(sum / double(info->frameCount));
    const double toneRms = 8000 / std::sqrt(2.0) * (2 * 4410.0) / expected;
    EXPECT_NEAR(rms, toneRms, 0.1 * toneRms);
}

TEST_F(AudioExportTest, ProgressIsAskedEveryFifthBlockAndCancelLeavesNoOutput) {
    struct Case {
        const char* name;
        long cancelAfterPumps;
        bool existing;
        long pumps;
        ExportResult result;
    };
    // Two files of 12 blocks: pumps after blocks 5 and 10 of each.
    const Case cases[] = {
        {"not cancelled", -1, false, 4, ExportResult::Written},
        {"cancelled, new file", 1, false, 1, ExportResult::Cancelled},
        {"cancelled in the second file, existing file", 3, true, 3, ExportResult::Cancelled},
    };
    const std::vector<std::string> files = {writeSentence(in, "a.wav", ramp(12 * 512, 1)),
                                            writeSentence(in, "b.wav", ramp(12 * 512, -1))};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TestFolder folder;
        const std::string path =
            c.existing ? folder.write("out.wav", "old") : folder.file("out.wav");
        platform::ScriptedProgress progress(c.cancelAfterPumps);
        EXPECT_EQ(write(files, path, &progress), c.result);
        EXPECT_EQ(progress.pumps(), c.pumps);
        if (c.result == ExportResult::Written) {
            EXPECT_EQ(readMono(path)->size(), 24u * 512);
        } else if (c.existing) {
            EXPECT_EQ(readBytes(path), "old");
        } else {
            EXPECT_FALSE(std::filesystem::exists(path));
        }
        // No temporary file is left beside the output.
        EXPECT_EQ(folderEntries(folder.path()).size(),
                  c.result == ExportResult::Written || c.existing ? 1u : 0u);
    }
    EXPECT_TRUE(prompter.texts().empty());
}

// Lets writes beyond `bytes` bytes of any file fail with EFBIG (root included) while it lives.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

  private:
    rlimit m_saved{};
    void (*m_handler)(int);
};

TEST_F(AudioExportTest, AWriteFailureIsReportedAndKeepsAnExistingFile) {
    struct Case {
        const char* name;
        const char* file;
        bool missingFolder;  // otherwise the file size limit cuts the writing short
    };
    const Case cases[] = {
        {"WAV in a missing folder", "out.wav", true},
        {"MP3 in a missing folder", "out.mp3", true},
        {"WAV cut short", "out.wav", false},
        {"MP3 cut short", "out.mp3", false},
    };
    const std::vector<std::string> files = {writeSentence(in, "a.wav", tone(12 * 512)),
                                            writeSentence(in, "b.wav", tone(12 * 512))};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TestFolder folder;
        prompter.clear();
        ExportResult result;
        std::string path;
        if (c.missingFolder) {
            path = folder.file("missing/") + c.file;
            result = write(files, path);
            EXPECT_TRUE(folderEntries(folder.path()).empty());
        } else {
            path = folder.write(c.file, "old");
            {
                FileSizeLimit limit(1000);
                result = write(files, path);
            }
            EXPECT_EQ(readBytes(path), "old");
            EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{c.file});
        }
        EXPECT_EQ(result, ExportResult::Failed);
        EXPECT_EQ(prompter.texts(), std::vector<std::string>{kWriteFailedMessage});
    }
}

// Writing through a symbolic link replaces the file it leads to and keeps the link; a
// temporary file that a crashed export left beside the output goes, one that a running export
// holds stays.
TEST_F(AudioExportTest, LinksStayAndTemporaryFilesOfCrashedExportsGo) {
    const std::vector<std::string> files = {writeSentence(in, "a.wav", tone(4 * 512))};
    testsupport::TestFolder folder;
    ASSERT_EQ(::mkdir(folder.file("kept").c_str(), 0700), 0);
    for (const char* name : {"talk.wav", "talk.mp3"}) {
        SCOPED_TRACE(name);
        const std::string target = folder.write(std::string("kept/") + name, "old");
        const std::string link = folder.file(name);
        ASSERT_EQ(::symlink((std::string("kept/") + name).c_str(), link.c_str()), 0);
        ASSERT_EQ(write(files, link), ExportResult::Written);
        struct stat st {};
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_NE(readBytes(target), "old");
    }

    // A FIFO or a link to a device is no file to write over: refused with its name, left as it is.
    const std::string fifo = folder.file("fifo.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = folder.file("device.mp3");
    ASSERT_EQ(::symlink("/dev/null", device.c_str()), 0);
    for (const std::string& path : {fifo, device}) {
        prompter.clear();
        EXPECT_EQ(write(files, path), ExportResult::Failed);
        EXPECT_EQ(prompter.texts(), std::vector<std::string>{writeRefusalMessage(
                                        path, platform::WriteRefusal::NotRegularFile)});
    }
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    const std::string stale = folder.write(".mirelva-export-crashed.tmp", "left");
    const timeval old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimes(stale.c_str(), old), 0);
    const std::string held = folder.write(".mirelva-export-running.tmp", "busy");
    ASSERT_EQ(::utimes(held.c_str(), old), 0);
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    ASSERT_EQ(write(files, folder.file("out.wav")), ExportResult::Written);
    EXPECT_NE(::access(stale.c_str(), F_OK), 0);
    EXPECT_EQ(::access(held.c_str(), F_OK), 0);
    ::close(holder);
}

// Cues sit where the export puts each file's speech: files padded to whole blocks of 512
// frames, an unreadable file taking no room; files without speech or without text to show
// keep their room but give no cue.
TEST_F(AudioExportTest, SubtitleCuesArePlacedAsTheExportPlacesTheFiles) {
    const auto speechAt = [](int frames, int from, int to, Frame speech) {
        Frames out(size_t(frames), Frame{3, -3});  // below the speech level
        for (int i = from; i < to; ++i)
            out[size_t(i)] = speech;
        return out;
    };
    const std::vector<SubtitleSource> sources = {
        {writeSentence(in, "a.wav", speechAt(1000, 441, 882, {1000, 1000})), u"最初"},
        {in.file("missing.wav"), u"ない"},
        {writeSentence(in, "c.wav", speechAt(600, 50, 100, {0, -64})), u"右＜高さ３＞だけ"},
        {writeSentence(in, "d.wav", speechAt(100, 0, 0, {})), u"静か"},
        {writeSentence(in, "e.wav", speechAt(100, 0, 10, {500, 500})), u"＜高さ３＞ \n"},
        {writeSentence(in, "f.wav", speechAt(300, 100, 200, {-500, 0})),
         u"  一行目\r\n\n\u3000二行目 "},
    };
    const std::vector<SubtitleCue> cues = subtitleCues(sources, text::FragmentList());
    ASSERT_EQ(cues.size(), 3u);
    // ms = frame * 1000 / 44100, the start rounded down and the end up.
    const struct {
        std::int64_t start, end;
        const char* text;
    } expected[] = {{10, 20, "最初"}, {24, 26, "右だけ"}, {71, 75, "一行目\n二行目"}};
    for (size_t i = 0; i < cues.size(); ++i) {
        EXPECT_EQ(cues[i].startMs, expected[i].start) << i;
        EXPECT_EQ(cues[i].endMs, expected[i].end) << i;
        EXPECT_EQ(cues[i].text, expected[i].text) << i;
    }
}

TEST(SubtitleDocumentTest, SubRipAndWebVttSpellTimesAndTextTheirWay) {
    const std::vector<SubtitleCue> cues = {{0, 1500, "一"}, {3723004, 3723999, "a<b&c>\n二行目"}};
    EXPECT_EQ(subtitleDocument(cues, SubtitleFormat::SubRip),
              "1\n00:00:00,000 --> 00:00:01,500\n一\n\n"
              "2\n01:02:03,004 --> 01:02:03,999\na<b&c>\n二行目\n\n");
    EXPECT_EQ(subtitleDocument(cues, SubtitleFormat::WebVtt),
              "WEBVTT\n\n00:00:00.000 --> 00:00:01.500\n一\n\n"
              "01:02:03.004 --> 01:02:03.999\na&lt;b&amp;c&gt;\n二行目\n\n");
    EXPECT_EQ(subtitleFormatForPath("a.SRT"), SubtitleFormat::SubRip);
    EXPECT_EQ(subtitleFormatForPath("a.vtt"), SubtitleFormat::WebVtt);
    EXPECT_EQ(subtitleFormatForPath("a.srt.wav"), std::nullopt);
}

TEST(OverwriteQuestionTest, AskedOnlyForAnExistingFile) {
    testsupport::TestFolder folder;
    std::filesystem::create_directory(folder.file("dir"));
    struct Case {
        std::string path;
        platform::PromptAnswer answer;
        bool asked, goOn;
    };
    const Case cases[] = {
        {folder.file("none.wav"), platform::PromptAnswer::Ok, false, true},
        {folder.file("dir"), platform::PromptAnswer::Ok, false, true},
        {folder.write("old.wav", "old"), platform::PromptAnswer::Ok, true, true},
        {folder.file("old.wav"), platform::PromptAnswer::Cancel, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        platform::ScriptedPrompter prompter;
        prompter.queueAnswer(c.answer);
        EXPECT_EQ(confirmOverwrite(c.path, prompter), c.goOn);
        ASSERT_EQ(prompter.shown().size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(prompter.shown()[0].text, kOverwriteQuestion);
            EXPECT_EQ(prompter.shown()[0].buttons, platform::PromptButtons::OkCancel);
        }
    }
    EXPECT_EQ(readBytes(folder.file("old.wav")), "old");
}

// The whole command over a session with the real engine.
class SessionExportTest : public AudioExportTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(session->setRowText(0, u"こんにちは。"));
        for (const char16_t* t : {u"今日はいい天気ですね。", u"さようなら。"}) {
            ASSERT_TRUE(session->appendRow(t));
        }
    }

    ExportResult run(ExportScope scope, const std::string& path) {
        int shown = 0;
        const ExportResult result =
            exportAudio(*session, scope, path, {&host, &volume}, {&prompter, nullptr},
                        [&shown](bool on) { shown += on ? 1 : -1; });
        EXPECT_EQ(shown, 0);
        return result;
    }

    // The output length of the rows' waves: each rounded up to whole blocks.
    size_t blockFrames(std::initializer_list<int> rows) const {
        size_t frames = 0;
        for (int r : rows) {
            const auto info = wave::readWaveHeader(session->row(r).data->waveFilePath);
            EXPECT_TRUE(info);
            frames += info ? (info->frameCount + 511) / 512 * 512 : 0;
        }
        return frames;
    }

    testsupport::DocumentFixture doc;
    platform::ScriptedPrompter& sessionPrompter = doc.prompter;
    std::unique_ptr<session::EditorSession>& session = doc.session;
};

TEST_F(SessionExportTest, AllSentencesWritesEveryRowAndSelectsTheRememberedRowAgain) {
    session->activateRow(1, true);
    const std::string path = out.file("all.wav");
    ASSERT_EQ(run(ExportScope::AllSentences, path), ExportResult::Written);
    EXPECT_EQ(session->activeIndex(), 1);
    EXPECT_FALSE(session->editor().wavePath().empty());
    EXPECT_EQ(readMono(path)->size(), blockFrames({0, 1, 2}));
    EXPECT_TRUE(sessionPrompter.texts().empty());

    // A changed row is resynthesized only when the user says so; No keeps its old wave.
    const std::string before = session->row(2).data->waveFilePath;
    session->setRowText(2, u"また明日お会いしましょう。");
    sessionPrompter.queueAnswer(platform::PromptAnswer::No);
    ASSERT_EQ(run(ExportScope::AllSentences, path), ExportResult::Written);
    EXPECT_EQ(sessionPrompter.texts(), std::vector<std::string>{session::kRowsUpdatedQuestion});
    EXPECT_EQ(session->row(2).data->waveFilePath, before);
    EXPECT_EQ(readMono(path)->size(), blockFrames({0, 1, 2}));
    EXPECT_TRUE(prompter.texts().empty());
}

TEST_F(SessionExportTest, ActiveSentenceWritesOnlyThatRow) {
    const std::string path = out.file("one.mp3.wav");
    // No active row: nothing to export, no file.
    session->activateRow(-1, false);
    EXPECT_EQ(run(ExportScope::ActiveSentence, path), ExportResult::Nothing);
    EXPECT_FALSE(std::filesystem::exists(path));

    session->activateRow(1, true);
    ASSERT_EQ(run(ExportScope::ActiveSentence, path), ExportResult::Written);
    EXPECT_EQ(session->activeIndex(), 1);
    session->commitEditor();
    EXPECT_EQ(readMono(path)->size(), blockFrames({1}));
    EXPECT_TRUE(prompter.texts().empty());
}

}  // namespace
