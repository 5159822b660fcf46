// The player's device callback: the time from a played buffer coming back to the device until
// the callback has refilled it from the ring and queued it again, per buffer (median and worst),
// while a 20-second sentence file plays on the null device at 4 × real time, once without
// effects and once with 2BandEQ switched on in voice slot 0.
// Run: build/bin/playback_bench
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/AudioDevice.h"
#include "audio/WavePlayer.h"
#include "platform/Folders.h"
#include "platform/ScriptedPrompter.h"
#include "vsthost/EffectHost.h"
#include "wave/WaveFile.h"

using namespace mirelva;
using namespace mirelva::audio;

namespace {

// Wraps a device and times the client's callback for every returned buffer.
class TimedOutput : public AudioOutput, private OutputClient {
  public:
    // The capacity fixed here is never exceeded, so the callback never reallocates while being
    // timed; buffers after the first 4096 go untimed.
    explicit TimedOutput(std::unique_ptr<AudioOutput> inner) : m_inner(std::move(inner)) {
        m_times.reserve(4096);
    }
    // The wrapper registers itself as the inner device's client and keeps the real client, so each
    // returned buffer passes through bufferDone below first.
    bool open(const PcmFormat& format, OutputClient& client) override {
        m_client = &client;
        return m_inner->open(format, *this);
    }
    void queue(DeviceBuffer& buffer) override { m_inner->queue(buffer); }
    void pause() override { m_inner->pause(); }
    void restart() override { m_inner->restart(); }
    void reset() override { m_inner->reset(); }
    void close() override { m_inner->close(); }

    // Returns a copy, so the caller keeps the figures after the device is gone.
    std::vector<double> times() const { return m_times; }

  private:
    // Only the client's own refill and requeue is timed, not the device's work around it.
    void bufferDone(DeviceBuffer& buffer) override {
        const auto start = std::chrono::steady_clock::now();
        m_client->bufferDone(buffer);
        const std::chrono::duration<double, std::micro> took =
            std::chrono::steady_clock::now() - start;
        if (m_times.size() < m_times.capacity())
            m_times.push_back(took.count());
    }

    std::unique_ptr<AudioOutput> m_inner;
    OutputClient* m_client = nullptr;
    std::vector<double> m_times;
};

// Latch that lets the main thread block until the player reports the end of playback.
class Ends : public PlaybackListener {
  public:
    void playbackEnded() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers an end signalled before wait is entered and spurious wakeups.
        m_changed.wait(lock, [this] { return m_ended; });
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ended = false;
};

class UnitVolume : public MasterVolume {
  public:
    double masterVolume() const override { return 1.0; }
};

// Sorting the by-value copy yields the median at size / 2, the upper middle for even counts: of 4
// times it is the third smallest.
void report(const char* what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    if (times.empty())
        return;
    std::printf("  %-22s %5zu buffers  median %7.1f us  worst %8.1f us\n", what, times.size(),
                times[times.size() / 2], times.back());
}

void play(const char* what, const std::string& file, EffectPass effects) {
    // The raw pointer stays usable after the device is moved into the player, which then owns it.
    auto device = std::make_unique<TimedOutput>(createNullOutput(NullOutputOptions{4.0, {}}));
    TimedOutput* timed = device.get();
    Ends ends;
    std::vector<double> times;
    {
        RowSequencePlayer player({file}, &ends, effects, 0, std::move(device));
        ends.wait();
        // The times are copied inside the block, while the player still holds the device, before
        // it goes out of scope.
        times = timed->times();
    }
    report(what, times);
}

}  // namespace

int main() {
    const std::string file = platform::programFolder() + "playback_bench.wav";
    {
        // Twenty seconds of stereo at 44100 Hz: 882,000 frames, 1,764,000 samples, both channels
        // carrying the same 220 Hz sine at amplitude 10000.
        std::vector<std::int16_t> samples(2 * 44100 * 20);
        for (std::size_t i = 0; i < samples.size() / 2; ++i)
            samples[2 * i] = samples[2 * i + 1] =
                static_cast<std::int16_t>(10000 * std::sin(2 * M_PI * 220.0 * double(i) / 44100));
        wave::WaveWriter writer;
        // Short-circuiting stops at the first failing step, and any failure ends the program with
        // status 1.
        if (!writer.create(file, 2, 44100) ||
            !writer.appendFrames(samples.data(), samples.size() / 2) || !writer.close()) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            return 1;
        }
    }
    std::printf("device callback per returned buffer (20 s file, null device at 4x)\n");
    play("no effects", file, {});

    const std::string eq = platform::programFolder() + "VSTPlugins/EQ Filter/2BandEQ.so";
    platform::ScriptedPrompter prompter;
    // The list callback offers just this one plug-in entry.
    vsthost::EffectHost host(prompter, [&](bool) {
        vsthost::PluginListEntry entry;
        entry.name = "2BandEQ";
        entry.path = eq;
        return std::vector<vsthost::PluginListEntry>{entry};
    });
    host.configure(vsthost::kFloatStereo44100);
    // Any result other than 1 ends the program with status 1 and no second measurement.
    if (host.loadVoiceSlot(0, eq, "2BandEQ", vsthost::kAnyUniqueId) != 1)
        return 1;
    host.voiceSlot(0)->setParameter(0, 1.0f);
    // Restarting follows the parameter change, before playback begins.
    host.restartAllSlots();
    UnitVolume volume;
    play("2BandEQ in voice slot", file, EffectPass{&host, &volume});
    std::remove(file.c_str());
    return 0;
}
