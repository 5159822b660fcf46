#include "audio/AudioDevice.h"
#include "platform/testing/TestFolder.h"
#include "wave/WaveFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mirelva::audio {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// Guards waits on device threads, so that a device that never calls back fails the test rather
// than hanging it. It is not a measure of speed.
constexpr auto kPatience = 20s;

// A buffer with its own storage. `offset` places the data at an odd address to check that
// devices do not assume alignment.
struct OwnedBuffer {
    OwnedBuffer(intptr_t id, const Bytes& contents, size_t capacity = 0, size_t offset = 0)
        : storage(std::max(contents.size(), capacity) + offset) {
        std::copy(contents.begin(), contents.end(), storage.begin() + long(offset));
        buffer.data = storage.data() + offset;
        buffer.capacity = uint32_t(storage.size() - offset);
        buffer.length = uint32_t(contents.size());
        buffer.user = id;
    }
    Bytes storage;
    DeviceBuffer buffer;
};

// Bytes that differ from buffer to buffer and along each buffer.
Bytes pattern(size_t size, int seed) {
    Bytes out(size);
    for (size_t i = 0; i < size; ++i) {
        out[i] = uint8_t(seed * 37 + i * 11 + (i >> 8));
    }
    return out;
}

Bytes bytesOf(const std::vector<int16_t>& samples) {
    const auto* first = reinterpret_cast<const uint8_t*>(samples.data());
    return Bytes(first, first + samples.size() * 2);
}

// The samples of a wave file written by wave::WaveWriter, as host-order bytes.
Bytes waveData(const std::string& path, const PcmFormat& format) {
    std::optional<wave::WaveInfo> info = wave::readWaveHeader(path);
    EXPECT_TRUE(info.has_value()) << path;
    if (!info) {
        return {};
    }
    EXPECT_EQ(info->format.channels, format.channels);
    EXPECT_EQ(int(info->format.sampleRate), format.sampleRate);
    std::ifstream in(path, std::ios::binary);
    Bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Bytes data(all.begin() + info->dataOffset, all.begin() + info->dataOffset + info->dataBytes);
    for (size_t i = 0; i + 1 < data.size(); i += 2) {  // little-endian file → host order
        const int16_t sample = int16_t(data[i] | data[i + 1] << 8);
        std::memcpy(&data[i], &sample, 2);
    }
    return data;
}

std::string writeWave(const std::string& path, int channels, int rate,
                      const std::vector<int16_t>& samples) {
    wave::WaveWriter writer;
    EXPECT_TRUE(writer.create(path, uint16_t(channels), uint32_t(rate)));
    EXPECT_TRUE(writer.appendFrames(samples.data(), samples.size() / size_t(channels)));
    EXPECT_TRUE(writer.close());
    return path;
}

// Records what a device hands back: the buffers' ids and, for input, their bytes. `onBuffer`
// runs inside the device's callback (without the client's lock), e.g. to give buffers back.
class Client : public OutputClient, public InputClient {
  public:
    std::function<void(DeviceBuffer&)> onBuffer;

    void bufferDone(DeviceBuffer& buffer) override { take(buffer); }
    void bufferFilled(DeviceBuffer& buffer) override { take(buffer); }

    bool waitForCount(size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [&] { return m_ids.size() >= count; });
    }
    std::vector<intptr_t> ids() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ids;
    }
    Bytes bytes() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }
    std::vector<uint32_t> lengths() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lengths;
    }
    // From now on any callback is a fault.
    void forbidCallbacks() { m_forbidden = true; }
    bool calledWhenForbidden() const { return m_lateCall; }

  private:
    void take(DeviceBuffer& buffer) {
        if (m_forbidden) {
            m_lateCall = true;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ids.push_back(buffer.user);
            m_lengths.push_back(buffer.length);
            m_bytes.insert(m_bytes.end(), buffer.data, buffer.data + buffer.length);
        }
        if (onBuffer) {
            onBuffer(buffer);
        }
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<intptr_t> m_ids;
    std::vector<uint32_t> m_lengths;
    Bytes m_bytes;
    std::atomic<bool> m_forbidden{false};
    std::atomic<bool> m_lateCall{false};
};

class NullDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_dir.valid()); }
    mirelva::testsupport::TestFolder m_dir;
};

// Buffers of several sizes, including empty ones and ones that end inside a frame, come back
// once each in queue order, and the capture holds exactly their bytes in that order, also
// when playback is paused and restarted in the middle of a buffer.
TEST_F(NullDeviceTest, OutputPlaysQueueInOrderIntoCapture) {
    struct Case {
        PcmFormat format;
        std::vector<size_t> sizes;
    };
    const Case cases[] = {
        {{2, 8000}, {16000, 0, 6, 2, 8000, 0}},
        {{1, 8000}, {0, 3, 8001, 1, 4000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.channels);
        const std::string capture = m_dir.file("capture.wav");
        auto device = createNullOutput({8.0, capture});
        Client client;
        ASSERT_TRUE(device->open(c.format, client));

        std::vector<std::unique_ptr<OwnedBuffer>> buffers;
        Bytes expected;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            Bytes contents = pattern(c.sizes[i], int(i));
            expected.insert(expected.end(), contents.begin(), contents.end());
            buffers.push_back(std::make_unique<OwnedBuffer>(intptr_t(i), contents, 0, i % 2));
            device->queue(buffers.back()->buffer);
        }
        std::this_thread::sleep_for(30ms);
        EXPECT_TRUE(client.ids().empty()) << "the device must start paused";

        device->restart();
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(5ms);
            device->pause();
            std::this_thread::sleep_for(5ms);
            device->restart();
        }
        ASSERT_TRUE(client.waitForCount(c.sizes.size()));
        device->close();

        std::vector<intptr_t> order(c.sizes.size());
        std::iota(order.begin(), order.end(), 0);
        EXPECT_EQ(client.ids(), order);
        EXPECT_EQ(client.bytes(), expected);
        // A wave file holds whole frames: a partial frame at the very end is not written.
        const size_t frameBytes = size_t(c.format.bytesPerFrame());
        expected.resize(expected.size() / frameBytes * frameBytes);
        EXPECT_EQ(waveData(capture, c.format), expected);
    }
}

// A client that queues again from inside bufferDone, as a double-buffering player does: the
// device neither deadlocks nor loses or reorders a buffer.
TEST_F(NullDeviceTest, OutputTakesBuffersQueuedFromItsCallback) {
    const PcmFormat format{2, 8000};
    const std::string capture = m_dir.file("capture.wav");
    auto device = createNullOutput({8.0, capture});
    Client client;
    OwnedBuffer a(0, pattern(800, 1)), b(1, pattern(1200, 2));
    constexpr size_t kPlays = 10;
    std::atomic<size_t> played{0};
    client.onBuffer = [&](DeviceBuffer& buffer) {
        if (++played + 1 < kPlays) {  // the other buffer is still queued
            device->queue(buffer);
        }
    };
    ASSERT_TRUE(device->open(format, client));
    device->queue(a.buffer);
    device->queue(b.buffer);
    device->restart();
    ASSERT_TRUE(client.waitForCount(kPlays));
    device->close();

    Bytes expected;
    std::vector<intptr_t> order;
    for (size_t i = 0; i < kPlays; ++i) {
        const Bytes& data = i % 2 ? b.storage : a.storage;
        expected.insert(expected.end(), data.begin(), data.end());
        order.push_back(intptr_t(i % 2));
    }
    EXPECT_EQ(client.ids(), order);
    EXPECT_EQ(waveData(capture, format), expected);
}

// reset() forgets what is queued (the next buffer to come back is one queued after it) and no
// callback runs once close() has returned, even with buffers still queued.
TEST_F(NullDeviceTest, OutputResetAndCloseSilenceQueuedBuffers) {
    const PcmFormat format{1, 8000};
    auto device = createNullOutput({1.0, ""});
    Client client;
    ASSERT_TRUE(device->open(format, client));
    OwnedBuffer longOnes[] = {{10, pattern(80000, 1)}, {11, pattern(80000, 2)}};  // 10 s each
    OwnedBuffer marker(20, pattern(16, 3));
    for (OwnedBuffer& buffer : longOnes) {
        device->queue(buffer.buffer);
    }
    device->restart();
    std::this_thread::sleep_for(20ms);
    device->reset();
    device->queue(marker.buffer);
    ASSERT_TRUE(client.waitForCount(1));
    EXPECT_EQ(client.ids(), std::vector<intptr_t>{20});

    device->queue(longOnes[0].buffer);
    device->queue(marker.buffer);
    device->close();
    client.forbidCallbacks();
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(client.calledWhenForbidden());
    device.reset();  // the destructor after close does nothing more
    EXPECT_EQ(client.ids().size(), 1u);
}

// Which formats the null input accepts.
TEST_F(NullDeviceTest, InputRefusesFormatsItCannotRecord) {
    const std::string mic8k = writeWave(m_dir.file("mic8k.wav"), 1, 8000, {1, 2, 3});
    struct Case {
        const char* what;
        NullInputOptions options;
        PcmFormat format;
        bool opens;
    };
    const Case cases[] = {
        {"stereo-only refuses mono", {1.0, "", true}, {1, 8000}, false},
        {"stereo-only takes stereo", {1.0, "", true}, {2, 8000}, true},
        {"mono by default", {1.0, "", false}, {1, 8000}, true},
        {"file at the opened rate", {1.0, mic8k, false}, {2, 8000}, true},
        {"file at another rate", {1.0, mic8k, false}, {1, 16000}, false},
        {"missing file", {1.0, m_dir.file("none.wav"), false}, {1, 8000}, false},
    };
    for (const Case& c : cases) {
        Client client;
        auto device = createNullInput(c.options);
        EXPECT_EQ(device->open(c.format, client), c.opens) << c.what;
        device->close();
    }
}

// The microphone file comes out in the filled buffers, mapped to the opened channel count, then
// silence; every buffer comes back full (its capacity rounded down to whole frames).
TEST_F(NullDeviceTest, InputFillsBuffersFromMicrophoneFile) {
    std::vector<int16_t> mono(300), stereo(600);
    for (size_t i = 0; i < mono.size(); ++i) {
        mono[i] = int16_t(i * 97 - 15000);
        stereo[2 * i] = int16_t(i * 13 - 2000);
        stereo[2 * i + 1] = int16_t(-int(i) * 7 + 1);
    }
    std::vector<int16_t> duplicated, averaged;
    for (size_t i = 0; i < mono.size(); ++i) {
        duplicated.insert(duplicated.end(), {mono[i], mono[i]});
        averaged.push_back(int16_t((stereo[2 * i] + stereo[2 * i + 1]) / 2));
    }
    struct Case {
        const char* what;
        int fileChannels;  // 0: no file
        const std::vector<int16_t>* file;
        int deviceChannels;
        std::vector<int16_t> expected;
    };
    const Case cases[] = {
        {"mono into mono", 1, &mono, 1, mono},
        {"mono into stereo", 1, &mono, 2, duplicated},
        {"stereo into mono", 2, &stereo, 1, averaged},
        {"stereo into stereo", 2, &stereo, 2, stereo},
        {"no file", 0, nullptr, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NullInputOptions options;
        options.pace = 8.0;
        if (c.file) {
            options.microphoneFile =
                writeWave(m_dir.file("mic.wav"), c.fileChannels, 8000, *c.file);
        }
        const PcmFormat format{c.deviceChannels, 8000};
        const uint32_t frameBytes = uint32_t(format.bytesPerFrame());
        auto device = createNullInput(options);
        Client client;
        client.onBuffer = [&](DeviceBuffer& buffer) { device->addBuffer(buffer); };
        ASSERT_TRUE(device->open(format, client));
        std::vector<std::unique_ptr<OwnedBuffer>> buffers;
        for (int i = 0; i < 3; ++i) {
            // One byte more than 64 frames: the odd byte must stay unused.
            buffers.push_back(
                std::make_unique<OwnedBuffer>(i, Bytes{}, 64 * frameBytes + 1, size_t(i % 2)));
            device->addBuffer(buffers.back()->buffer);
        }
        device->start();
        ASSERT_TRUE(client.waitForCount(8));  // 512 frames, more than the file holds
        device->stop();
        client.forbidCallbacks();
        std::this_thread::sleep_for(30ms);
        EXPECT_FALSE(client.calledWhenForbidden()) << "callback after stop";
        device->close();

        const std::vector<uint32_t> lengths = client.lengths();
        EXPECT_EQ(lengths, std::vector<uint32_t>(lengths.size(), 64 * frameBytes));
        Bytes expected = bytesOf(c.expected);
        const Bytes got = client.bytes();
        ASSERT_GE(got.size(), expected.size());
        expected.resize(got.size(), 0);  // silence after the file
        EXPECT_EQ(got, expected);
    }
}

// Sets environment variables for one test and restores them afterwards.
class ScopedEnvironment {
  public:
    void set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        ::setenv(name, value.c_str(), 1);
    }
    void unset(const char* name) {
        const char* old = std::getenv(name);
        m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        ::unsetenv(name);
    }
    ~ScopedEnvironment() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// MIRELVA_AUDIO=null gives the null devices, with the capture and microphone files named in
// the environment.
TEST_F(NullDeviceTest, FactoryChoosesNullDevicesFromEnvironment) {
    const PcmFormat format{1, 8000};
    std::vector<int16_t> mic(100);
    for (size_t i = 0; i < mic.size(); ++i) {
        mic[i] = int16_t(i * 301);
    }
    ScopedEnvironment environment;
    environment.set("MIRELVA_AUDIO", "null");
    environment.set("MIRELVA_AUDIO_CAPTURE", m_dir.file("capture.wav"));
    environment.set("MIRELVA_AUDIO_MICROPHONE", writeWave(m_dir.file("mic.wav"), 1, 8000, mic));

    auto output = createAudioOutput();
    Client played;
    ASSERT_TRUE(output->open(format, played));
    OwnedBuffer tone(1, pattern(160, 5));  // 10 ms
    output->queue(tone.buffer);
    output->restart();
    ASSERT_TRUE(played.waitForCount(1));
    output->close();
    EXPECT_EQ(waveData(m_dir.file("capture.wav"), format), tone.storage);

    auto input = createAudioInput();
    Client recorded;
    ASSERT_TRUE(input->open(format, recorded));
    OwnedBuffer take(2, Bytes{}, mic.size() * 2);
    input->addBuffer(take.buffer);
    input->start();
    ASSERT_TRUE(recorded.waitForCount(1));
    input->close();
    EXPECT_EQ(recorded.bytes(), bytesOf(mic));
}

// PortAudio's default devices: on a machine with sound they play and record a short silence;
// without, open() says so and nothing else breaks. The editor's output opens either way,
// falling back to the null output.
TEST(PortAudioDeviceTest, DefaultDevicesWorkOrRefuseCleanly) {
    const PcmFormat format{2, 44100};
    const uint32_t bytes = 4410 * uint32_t(format.bytesPerFrame());  // 100 ms

    {
        auto output = createPortAudioOutput();
        Client client;
        if (output->open(format, client)) {
            std::cout << "PortAudio output: opened the default device, playing silence\n";
            RecordProperty("portaudio_output", "device");
            OwnedBuffer silence(1, Bytes(bytes, 0));
            output->queue(silence.buffer);
            output->restart();
            EXPECT_TRUE(client.waitForCount(1));
        } else {
            std::cout << "PortAudio output: no device, open refused\n";
            RecordProperty("portaudio_output", "none");
            EXPECT_FALSE(output->open(format, client)) << "a second attempt behaves alike";
        }
        output->close();
        output->close();
    }
    {
        auto input = createPortAudioInput();
        Client client;
        if (input->open(format, client)) {
            std::cout << "PortAudio input: opened the default device, recording\n";
            RecordProperty("portaudio_input", "device");
            OwnedBuffer take(1, Bytes{}, bytes);
            input->addBuffer(take.buffer);
            input->start();
            ASSERT_TRUE(client.waitForCount(1));
            input->stop();
            EXPECT_EQ(client.lengths().front(), bytes);
        } else {
            std::cout << "PortAudio input: no device, open refused\n";
            RecordProperty("portaudio_input", "none");
        }
        input->close();
    }
    {
        ScopedEnvironment environment;
        environment.unset("MIRELVA_AUDIO");
        auto output = createAudioOutput();
        Client client;
        ASSERT_TRUE(output->open(format, client));
        OwnedBuffer silence(1, Bytes(bytes / 10, 0));
        output->queue(silence.buffer);
        output->restart();
        EXPECT_TRUE(client.waitForCount(1));
        output->close();
    }
}

}  // namespace
}  // namespace mirelva::audio
