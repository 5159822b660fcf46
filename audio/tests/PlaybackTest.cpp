// Playback of sentence wave files through the reader thread and the player on the null output
// device, whose capture file holds exactly what was played.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioDevice.h"
#include "audio/WavePlayer.h"
#include "platform/ScriptedPrompter.h"
#include "platform/testing/TestFolder.h"
#include "vsthost/EffectHost.h"
#include "wave/WaveFile.h"
#include "wave/testing/WaveSamples.h"

namespace mirelva::audio {
namespace {

using Samples = std::vector<std::int16_t>;  // interleaved stereo

// Twice real time still leaves the reader two blocks' worth of time for each refill.
constexpr double kPace = 2.0;

// A stereo signal whose every sample differs from its neighbours, so that a lost, doubled or
// shifted frame shows.
Samples signal(std::size_t frames, int seed) {
    Samples out(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        out[2 * i] = static_cast<std::int16_t>(12000 * std::sin(0.01 * double(i) + seed));
        out[2 * i + 1] = static_cast<std::int16_t>((int(i) * 7 + seed * 1000) % 20000 - 10000);
    }
    return out;
}

std::string writeWave(const testsupport::TestFolder& folder, const std::string& name,
                      const Samples& samples) {
    const std::string path = folder.file(name);
    wave::WaveWriter writer;
    EXPECT_TRUE(writer.create(path, 2, 44100));
    EXPECT_TRUE(writer.appendFrames(samples.data(), samples.size() / 2));
    EXPECT_TRUE(writer.close());
    return path;
}

Samples concat(std::initializer_list<const Samples*> parts) {
    Samples out;
    for (const Samples* part : parts)
        out.insert(out.end(), part->begin(), part->end());
    return out;
}

class EndCounter : public PlaybackListener {
  public:
    void playbackEnded() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_ends;
        m_changed.notify_all();
    }
    bool waitForEnd() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_ends > 0; });
    }
    int ends() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ends;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_ends = 0;
};

class FixedVolume : public MasterVolume {
  public:
    double masterVolume() const override { return 1.0; }
};

class PlaybackTest : public ::testing::Test {
  protected:
    std::unique_ptr<AudioOutput> capturingDevice() {
        return createNullOutput(NullOutputOptions{kPace, capture});
    }

    // Plays the list to its natural end and returns what the device played.
    Samples playToEnd(std::vector<std::string> list, std::int64_t startFrame,
                      EffectPass effects = {}) {
        EndCounter ends;
        {
            RowSequencePlayer player(std::move(list), &ends, effects, startFrame,
                                     capturingDevice());
            EXPECT_TRUE(ends.waitForEnd());
        }
        EXPECT_EQ(ends.ends(), 1);
        return testsupport::readWaveSamples(capture);
    }

    testsupport::TestFolder folder;
    std::string capture = folder.file("played.wav");
    Samples a = signal(30000, 1);
    Samples b = signal(17001, 2);
    std::string fileA = writeWave(folder, "a.wav", a);
    std::string fileB = writeWave(folder, "b.wav", b);
};

// What the device played must be `expected` followed by nothing but silence, in whole blocks.
void expectPlayed(const Samples& played, const Samples& expected) {
    ASSERT_GE(played.size(), expected.size());
    EXPECT_EQ(played.size() % (2 * kPlayBlockFrames), 0u);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin()));
    EXPECT_TRUE(std::all_of(played.begin() + long(expected.size()), played.end(),
                            [](std::int16_t s) { return s == 0; }));
}

TEST_F(PlaybackTest, FilesPlayBackToBackFromTheStartFrame) {
    const Samples tailOfA(a.begin() + 2 * 12345, a.end());
    const struct {
        const char* what;
        std::int64_t startFrame;
        Samples expected;
    } cases[] = {
        {"from the start", 0, concat({&a, &b})},
        {"from the middle of the first file", 12345, concat({&tailOfA, &b})},
        {"from beyond the first file", 40000, b},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Samples played = playToEnd({fileA, fileB}, c.startFrame);
        expectPlayed(played, c.expected);
        // The final block is the silent one after the last file.
        EXPECT_LT(played.size() - c.expected.size(), 2u * 2 * kPlayBlockFrames);
    }
}

TEST_F(PlaybackTest, UnreadableFileEndsTheStreamThere) {
    const Samples played = playToEnd({fileA, folder.file("missing.wav"), fileB}, 0);
    expectPlayed(played, a);
}

// A delaying plug-in's latency is taken off the start and its delayed output played at the end:
// the whole signal comes out, halved by the plug-in, with nothing lost or shifted.
TEST_F(PlaybackTest, PluginLatencyIsCompensated) {
    platform::ScriptedPrompter prompter;
    const std::string dir = VSTHOST_TEST_PLUGIN_DIR "/";
    vsthost::EffectHost host(prompter, [&](bool) {
        std::vector<vsthost::PluginListEntry> list(2);
        list[0].name = "tp_delay";
        list[0].path = dir + "tp_delay.so";
        list[1].name = "tp_delay10240";
        list[1].path = dir + "tp_delay10240.so";
        return list;
    });
    host.configure(vsthost::kFloatStereo44100);
    FixedVolume volume;

    Samples halved = concat({&a, &b});
    for (std::int16_t& s : halved) {
        const float in = static_cast<float>(s / 32767.0);
        s = static_cast<std::int16_t>(std::trunc(double(in * 0.5f) * 32767.0));
    }
    for (const char* plugin : {"tp_delay", "tp_delay10240"}) {
        SCOPED_TRACE(plugin);
        ASSERT_EQ(host.loadMixerSlot(0, dir + plugin + ".so", plugin, vsthost::kAnyUniqueId), 1);
        host.restartAllSlots();
        ASSERT_GT(host.totalLatency(), 0);
        expectPlayed(playToEnd({fileA, fileB}, 0, EffectPass{&host, &volume}), halved);
    }
}

TEST_F(PlaybackTest, StopReadingEndsSoonAndPlayResumesAtTheStoppedBlock) {
    const Samples longer = signal(44100 * 4, 3);
    const std::string file = writeWave(folder, "long.wav", longer);
    EndCounter ends;
    std::int64_t stoppedAt = 0;
    {
        RowSequencePlayer player({file}, &ends, {}, 0, capturingDevice());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        player.StopReading();
        ASSERT_EQ(player.GetPosition(stoppedAt), 1);
        ASSERT_TRUE(ends.waitForEnd());
    }
    EXPECT_EQ(ends.ends(), 1);
    EXPECT_EQ(stoppedAt % kPlayBlockFrames, 0);
    const Samples played = testsupport::readWaveSamples(capture);
    ASSERT_LT(played.size(), longer.size());
    EXPECT_TRUE(std::equal(played.begin(), played.end(), longer.begin()));

    // Playing again from the stopped position goes on from that block.
    const Samples rest(longer.begin() + 2 * stoppedAt, longer.end());
    expectPlayed(playToEnd({file}, stoppedAt), rest);
}

TEST_F(PlaybackTest, ReplacedPlaybackGivesNoEndNotice) {
    EndCounter ends;
    {
        RowSequencePlayer player({fileA, fileB}, &ends, {}, 0, capturingDevice());
        player.suppressEndNotice();
        player.StopReading();
    }
    EXPECT_EQ(ends.ends(), 0);
}

class UnopenableOutput : public AudioOutput {
  public:
    bool open(const PcmFormat&, OutputClient&) override { return false; }
    void queue(DeviceBuffer&) override { ADD_FAILURE() << "queued on a closed device"; }
    void pause() override {}
    void restart() override {}
    void reset() override {}
    void close() override {}
};

TEST_F(PlaybackTest, DeviceThatCannotOpenEndsAtOnce) {
    EndCounter ends;
    {
        RowSequencePlayer player({fileA}, &ends, {}, 0, std::make_unique<UnopenableOutput>());
        ASSERT_TRUE(ends.waitForEnd());
        EXPECT_TRUE(player.finished());
    }
    EXPECT_EQ(ends.ends(), 1);
}

}  // namespace
}  // namespace mirelva::audio
