#include "audio/AudioDevice.h"
#include "audio/Recorder.h"
#include "audio/TimeText.h"
#include "platform/ScriptedPrompter.h"
#include "platform/testing/TestFolder.h"
#include "wave/WaveFile.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace mirelva::audio {
namespace {

namespace fs = std::filesystem;
using Samples = std::vector<std::int16_t>;

constexpr double kPi = 3.14159265358979323846;
constexpr std::size_t kSilenceSamples = Recorder::kSilenceBytes / 2;

// An input device the test drives by hand: deliver() fills the oldest lent buffer, hands it
// back on the calling thread as a device thread would, and goes on while samples remain.
class FakeInput : public AudioInput {
  public:
    explicit FakeInput(std::vector<int> acceptedChannels)
        : m_accepted(std::move(acceptedChannels)) {}

    bool open(const PcmFormat& format, InputClient& client) override {
        if (format.sampleRate != 44100 ||
            std::find(m_accepted.begin(), m_accepted.end(), format.channels) == m_accepted.end()) {
            return false;
        }
        m_client = &client;
        return true;
    }
    void addBuffer(DeviceBuffer& buffer) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lent.push_back(&buffer);
    }
    void start() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_started = true;
    }
    void stop() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_started = false;
        m_lent.clear();
    }
    void close() override {}

    // Interleaved samples of the opened format; false when the device has no buffer to fill.
    bool deliver(const Samples& samples) {
        std::size_t at = 0;
        while (at < samples.size()) {
            DeviceBuffer* buffer = nullptr;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_started || m_lent.empty()) {
                    return false;
                }
                buffer = m_lent.front();
                m_lent.pop_front();
            }
            const std::size_t bytes =
                std::min<std::size_t>(buffer->capacity, 2 * (samples.size() - at));
            std::memcpy(buffer->data, &samples[at], bytes);
            buffer->length = std::uint32_t(bytes);
            at += bytes / 2;
            m_client->bufferFilled(*buffer);
        }
        return true;
    }

  private:
    std::vector<int> m_accepted;
    InputClient* m_client = nullptr;
    std::mutex m_mutex;
    std::deque<DeviceBuffer*> m_lent;
    bool m_started = false;
};

// A mono sine at 44100 Hz; with `channels` 2 it is the left channel and the right one is silent.
Samples sine(double frequency, double amplitude, std::size_t frames, int channels = 1) {
    Samples out(frames * std::size_t(channels), 0);
    for (std::size_t i = 0; i < frames; ++i) {
        out[i * std::size_t(channels)] = std::int16_t(
            std::lround(amplitude * 32767 * std::sin(2 * kPi * frequency * double(i) / 44100)));
    }
    return out;
}

Samples constant(std::int16_t value, std::size_t count) {
    return Samples(count, value);
}

std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
           std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
}

// The samples of a recording after checking that it is a complete mono 16-bit 22050 Hz file in
// the editor's layout, with both size fields patched.
Samples readRecording(const std::string& path) {
    wave::WaveError error = wave::WaveError::None;
    const auto info = wave::readWaveHeader(path, &error);
    EXPECT_TRUE(info) << wave::waveErrorText(error);
    if (!info) {
        return {};
    }
    EXPECT_EQ(info->format, wave::WaveFormat::pcm16(1, 22050));
    EXPECT_EQ(info->dataOffset, wave::WaveWriter::kHeaderSize);
    const std::vector<std::uint8_t> bytes = readBytes(path);
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(le32(bytes, 42), bytes.size() - wave::WaveWriter::kHeaderSize);
    Samples samples(info->dataBytes / 2);
    std::memcpy(samples.data(), bytes.data() + info->dataOffset, samples.size() * 2);
    return samples;
}

// The recorded part between the two 200 ms silences, which must be all zero.
Samples takeOf(const Samples& recording) {
    if (recording.size() < 2 * kSilenceSamples) {
        ADD_FAILURE() << "shorter than the two silences: " << recording.size();
        return {};
    }
    auto zero = [](std::int16_t s) { return s == 0; };
    EXPECT_TRUE(std::all_of(recording.begin(), recording.begin() + kSilenceSamples, zero));
    EXPECT_TRUE(std::all_of(recording.end() - kSilenceSamples, recording.end(), zero));
    return Samples(recording.begin() + kSilenceSamples, recording.end() - kSilenceSamples);
}

// The largest difference between `take` and a sine of `frequency` at 22050 Hz that starts with
// the take, away from its two ends (where the converter's kernel reaches past the input).
double deviationFromSine(const Samples& take, double frequency, double amplitude) {
    double worst = 0;
    for (std::size_t k = 100; k + 100 < take.size(); ++k) {
        const double expected =
            amplitude * 32767 * std::sin(2 * kPi * frequency * double(k) / 22050);
        worst = std::max(worst, std::fabs(take[k] - expected));
    }
    return worst;
}

// The share of the energy of x[begin, begin + count) that a sine of `frequency` at 22050 Hz,
// of any phase, accounts for.
double sineShare(const Samples& x, std::size_t begin, std::size_t count, double frequency) {
    double s = 0, c = 0, energy = 0;
    for (std::size_t i = begin; i < begin + count; ++i) {
        const double phase = 2 * kPi * frequency * double(i) / 22050;
        s += x[i] * std::sin(phase);
        c += x[i] * std::cos(phase);
        energy += double(x[i]) * x[i];
    }
    return energy > 0 ? 2 * (s * s + c * c) / double(count) / energy : 0;
}

class RecorderTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_dir.valid()); }

    // A recorder over a fake device that accepts the given channel counts.
    std::unique_ptr<Recorder> makeRecorder(std::vector<int> accepted) {
        auto device = std::make_unique<FakeInput>(std::move(accepted));
        m_device = device.get();
        return std::make_unique<Recorder>(std::move(device), m_path);
    }

    mirelva::testsupport::TestFolder m_dir;
    const std::string m_path = m_dir.file("R1a2b.tmp");
    FakeInput* m_device = nullptr;
};

TEST(TimeTextTest, ShowsTruncatedHoursMinutesSecondsAndHundredths) {
    struct {
        std::int64_t frames;
        int rate;
        const char* text;
    } const cases[] = {
        {0, 44100, "00:00:00.00"},
        {2712150, 44100, "00:01:01.50"},
        {440, 44100, "00:00:00.00"},  // 9.98 ms
        {441, 44100, "00:00:00.01"},
        {44099, 44100, "00:00:00.99"},  // 0.99998 s
        {44100 * 3599 + 44099, 44100, "00:59:59.99"},
        {44100LL * 3600 * 25 + 22050 * 3, 44100, "25:00:01.50"},
        {22050, 22050, "00:00:01.00"},
        {-1, 44100, "00:00:00.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(timeText(c.frames, c.rate), c.text) << c.frames << " frames at " << c.rate;
    }
}

TEST(CountingSemaphoreTest, CountsUpToItsMaximumAndCanBeInterrupted) {
    CountingSemaphore semaphore(2);
    EXPECT_TRUE(semaphore.release());
    EXPECT_TRUE(semaphore.release());
    EXPECT_FALSE(semaphore.release());
    EXPECT_TRUE(semaphore.acquire());
    EXPECT_TRUE(semaphore.acquire());

    // The count is used up: only interrupt() ends the next wait.
    bool acquired = true;
    std::thread waiter([&] { acquired = semaphore.acquire(); });
    semaphore.interrupt();
    waiter.join();
    EXPECT_FALSE(acquired);
}

struct DeviceCase {
    const char* name;
    std::vector<int> accepted;  // channel counts the device can be opened with
    int channels;               // the count the recorder should open it with
    int buffers;                // full device buffers delivered while recording
    const char* elapsed;
};

std::ostream& operator<<(std::ostream& out, const DeviceCase& c) {
    return out << c.name;
}

class RecorderDeviceTest : public RecorderTest, public ::testing::WithParamInterface<DeviceCase> {};

// Whatever the device, the file is mono 22050 Hz: the silences and the input at half the rate,
// one output sample for every two input frames, the converter's flushed tail included.
TEST_P(RecorderDeviceTest, WritesTheInputAsMonoAtHalfTheRate) {
    const DeviceCase& c = GetParam();
    auto recorder = makeRecorder(c.accepted);
    EXPECT_EQ(recorder->inputChannels(), c.channels);
    EXPECT_EQ(recorder->deviceOpened(), c.channels != 0);

    ASSERT_TRUE(recorder->start());
    const std::size_t frames =
        std::size_t(c.buffers) * Recorder::kBufferBytes / 2 / std::size_t(std::max(c.channels, 1));
    if (c.buffers > 0) {
        ASSERT_TRUE(m_device->deliver(sine(440, 0.5, frames, c.channels)));
    }
    ASSERT_TRUE(recorder->stop());
    EXPECT_TRUE(recorder->okEnabled());
    EXPECT_EQ(recorder->recordedSamples(), std::uint64_t(c.buffers) * 1024);
    EXPECT_EQ(recorder->elapsedText(), c.elapsed);

    const Samples take = takeOf(readRecording(m_path));
    ASSERT_EQ(take.size(), frames / 2);
    // Stereo input is the mean of its channels: the silent right one halves the sine.
    const double amplitude = c.channels == 2 ? 0.25 : 0.5;
    EXPECT_LT(deviationFromSine(take, 440, amplitude), 0.01 * 32768);
}

INSTANTIATE_TEST_SUITE_P(Devices, RecorderDeviceTest,
                         ::testing::Values(DeviceCase{"StartThenStop", {1, 2}, 1, 0, "00:00:00.00"},
                                           DeviceCase{"Mono", {1, 2}, 1, 12, "00:00:00.27"},
                                           DeviceCase{"StereoOnly", {2}, 2, 12, "00:00:00.13"},
                                           DeviceCase{"NoDevice", {}, 0, 0, "00:00:00.00"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecorderTest, RecordingTwiceKeepsOnlyTheSecondTake) {
    auto recorder = makeRecorder({1});
    EXPECT_FALSE(recorder->okEnabled());
    // Input outside a recording only drives the meter.
    ASSERT_TRUE(m_device->deliver(constant(20000, 3 * 1024)));

    ASSERT_TRUE(recorder->start());
    EXPECT_FALSE(recorder->start());
    ASSERT_TRUE(m_device->deliver(sine(440, 0.5, 8 * 1024)));
    ASSERT_TRUE(recorder->stop());
    EXPECT_FALSE(recorder->stop());
    EXPECT_TRUE(recorder->okEnabled());
    ASSERT_TRUE(m_device->deliver(constant(-20000, 2 * 1024)));

    ASSERT_TRUE(recorder->start());
    EXPECT_FALSE(recorder->okEnabled());
    EXPECT_EQ(recorder->recordedSamples(), 0u);
    ASSERT_TRUE(m_device->deliver(sine(1000, 0.3, 4 * 1024)));
    ASSERT_TRUE(recorder->stop());
    EXPECT_EQ(recorder->recordedSamples(), 4u * 1024);

    const Samples take = takeOf(readRecording(m_path));
    ASSERT_EQ(take.size(), 2u * 1024);
    EXPECT_LT(deviationFromSine(take, 1000, 0.3), 0.01 * 32768);
}

TEST_F(RecorderTest, MeterShowsTheMostRecentInputSample) {
    auto recorder = makeRecorder({1});
    EXPECT_EQ(recorder->meterLevel(), 0);  // nothing fed yet: the bar is empty
    // Full scale settles at 4 dB.
    ASSERT_TRUE(m_device->deliver(constant(-32768, 16 * 1024)));
    EXPECT_EQ(recorder->meterLevel(), 243);
    // After one buffer of silence the last sample has decayed far; the first of the buffer
    // would still read near full scale.
    ASSERT_TRUE(m_device->deliver(constant(0, 1024)));
    EXPECT_LT(recorder->meterLevel(), 100);
}

// A full-scale square wave rings past full scale in the converter; samples held at the 16-bit
// limits keep their sign, so the take crosses zero only at the square's edges.
TEST_F(RecorderTest, FullScaleInputDoesNotWrapAround) {
    const std::size_t half = 22, periods = 200;  // about 1 kHz
    Samples square(2 * half * periods);
    for (std::size_t i = 0; i < square.size(); ++i) {
        square[i] = (i / half) % 2 ? -32768 : 32767;
    }
    auto recorder = makeRecorder({1});
    ASSERT_TRUE(recorder->start());
    ASSERT_TRUE(m_device->deliver(square));
    ASSERT_TRUE(recorder->stop());

    const Samples take = takeOf(readRecording(m_path));
    int crossings = 0, sign = 0;
    for (std::int16_t s : take) {
        const int now = (s > 0) - (s < 0);
        crossings += now != 0 && sign != 0 && now != sign;
        sign = now != 0 ? now : sign;
    }
    EXPECT_EQ(crossings, int(2 * periods - 1));
    EXPECT_EQ(*std::max_element(take.begin(), take.end()), 32767);
    EXPECT_EQ(*std::min_element(take.begin(), take.end()), -32768);
}

TEST_F(RecorderTest, DestructionFinishesARunningRecording) {
    {
        auto recorder = makeRecorder({1});
        ASSERT_TRUE(recorder->start());
        ASSERT_TRUE(m_device->deliver(sine(440, 0.5, 6 * 1024)));
    }
    const Samples take = takeOf(readRecording(m_path));
    ASSERT_EQ(take.size(), 3u * 1024);
    EXPECT_LT(deviationFromSine(take, 440, 0.5), 0.01 * 32768);
}

TEST_F(RecorderTest, AFileThatCannotBeMadeIsReportedByStart) {
    auto device = std::make_unique<FakeInput>(std::vector<int>{1});
    Recorder recorder(std::move(device), m_dir.file("missing/R.tmp"));
    EXPECT_FALSE(recorder.start());
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FALSE(recorder.okEnabled());
}

// A disk that fills up during the recording: the file size limit of a child process makes the
// writes after the first 16 KB fail, and stop() has to say so.
TEST_F(RecorderTest, AWriteFailureDuringTheRecordingIsReportedByStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto recordPastTheLimit = [this] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 16 * 1024;
        setrlimit(RLIMIT_FSIZE, &limit);
        auto recorder = makeRecorder({1});
        bool ok = recorder->start() && m_device->deliver(sine(440, 0.5, 20 * 1024));
        ok = ok && !recorder->stop() && !recorder->okEnabled() && !recorder->isRecording();
        std::_Exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(recordPastTheLimit(), ::testing::ExitedWithCode(0), "");
}

TEST_F(RecorderTest, CancelWhileRecordingKeepsTheDialogOpen) {
    platform::ScriptedPrompter prompter;
    auto recorder = makeRecorder({1});
    EXPECT_STREQ(recorder->recordButtonText(), "録音開始");
    ASSERT_TRUE(recorder->start());
    EXPECT_STREQ(recorder->recordButtonText(), "録音停止");
    EXPECT_FALSE(recorder->canClose());
    EXPECT_FALSE(recorder->okEnabled());

    EXPECT_FALSE(recorder->cancel(prompter));
    EXPECT_EQ(prompter.texts(),
              std::vector<std::string>{"録音を停止してからダイアログを閉じてください。"});
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_TRUE(fs::exists(m_path));

    ASSERT_TRUE(recorder->stop());
    EXPECT_STREQ(recorder->recordButtonText(), "録音開始");
    EXPECT_TRUE(recorder->canClose());
    prompter.clear();
    EXPECT_TRUE(recorder->cancel(prompter));
    EXPECT_TRUE(prompter.texts().empty());
    EXPECT_FALSE(fs::exists(m_path));
}

// A WAV file played in as the microphone by the null device, also by one that records only in
// stereo, reaches the file at 22050 Hz.
TEST_F(RecorderTest, MicrophoneFileComesOutAtHalfTheRate) {
    const std::string microphone = m_dir.file("microphone.wav");
    {
        const Samples tone = sine(440, 0.5, 44100);
        wave::WaveWriter writer;
        ASSERT_TRUE(writer.create(microphone, 1, 44100));
        ASSERT_TRUE(writer.appendFrames(tone.data(), tone.size()));
        ASSERT_TRUE(writer.close());
    }
    for (bool stereoOnly : {false, true}) {
        SCOPED_TRACE(stereoOnly ? "stereo only" : "mono");
        NullInputOptions options;
        options.pace = 4;
        options.microphoneFile = microphone;
        options.stereoOnly = stereoOnly;
        Recorder recorder(createNullInput(options), m_path);
        ASSERT_EQ(recorder.inputChannels(), stereoOnly ? 2 : 1);
        ASSERT_TRUE(recorder.start());
        // Buffers that arrived before start() are not part of the take, so half of the tone is
        // waited for. The limit only keeps a broken device from hanging the test.
        const std::uint64_t wanted = 22050u * std::uint64_t(recorder.inputChannels());
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (recorder.recordedSamples() < wanted && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(recorder.stop());
        ASSERT_GE(recorder.recordedSamples(), wanted);

        const Samples take = takeOf(readRecording(m_path));
        ASSERT_GE(take.size(), 11025u);
        // A quarter second from the start of the take is the tone: one 440 Hz sine at 22050 Hz
        // (read at the wrong rate it would be 880 Hz and share almost nothing with it).
        const std::size_t begin = 200, count = 5000;
        EXPECT_GT(sineShare(take, begin, count, 440), 0.99);
        double energy = 0;
        for (std::size_t i = begin; i < begin + count; ++i) {
            energy += double(take[i]) * take[i];
        }
        EXPECT_NEAR(std::sqrt(energy / count), 0.5 * 32767 / std::sqrt(2.0), 0.03 * 32767);
    }
}

}  // namespace
}  // namespace mirelva::audio
