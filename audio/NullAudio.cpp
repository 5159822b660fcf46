// The null devices: an output that consumes its queue at a chosen multiple of real time on its
// own thread (optionally writing what it plays to a WAV file) and an input that fills lent
// buffers at that pace from a WAV file or with silence.
//
// Both run one device thread from open to close. Every state change happens under one mutex;
// the device thread drops the mutex while it sleeps and while it calls the client, so a client
// may call queue() / addBuffer() from inside its callback.
#include "audio/AudioDevice.h"
#include "wave/ByteOrder.h"
#include "wave/WaveFile.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mirelva::audio {
namespace {

using Clock = std::chrono::steady_clock;

// Each step of a device thread covers at most this much wall time, so pause, reset and close
// take effect promptly whatever the buffer sizes.
constexpr double kStepSeconds = 0.01;

double validPace(double pace) {
    return pace > 0 ? pace : 1.0;  // also turns NaN into 1
}

// The bytes a device thread moves in one step: kStepSeconds of wall time, at least one frame.
uint32_t stepBytes(const PcmFormat& format, double pace) {
    const double frames = format.sampleRate * validPace(pace) * kStepSeconds;
    return uint32_t(std::max(1.0, std::min(frames, 1e6))) * uint32_t(format.bytesPerFrame());
}

// A FIFO of buffer pointers in a ring that only grows (by doubling), so taking buffers off it
// never frees memory and a steady stream of buffers allocates nothing.
class BufferQueue {
  public:
    explicit BufferQueue(size_t capacity = 64) : m_slots(capacity) {}

    bool empty() const { return m_count == 0; }
    DeviceBuffer* front() const { return m_slots[m_head]; }
    void push(DeviceBuffer* buffer) {
        if (m_count == m_slots.size()) {
            std::vector<DeviceBuffer*> grown(m_slots.size() * 2);
            for (size_t i = 0; i < m_count; ++i) {
                grown[i] = m_slots[(m_head + i) % m_slots.size()];
            }
            m_slots.swap(grown);
            m_head = 0;
        }
        m_slots[(m_head + m_count) % m_slots.size()] = buffer;
        ++m_count;
    }
    void pop() {
        m_head = (m_head + 1) % m_slots.size();
        --m_count;
    }
    void clear() {
        m_head = 0;
        m_count = 0;
    }

  private:
    std::vector<DeviceBuffer*> m_slots;
    size_t m_head = 0;
    size_t m_count = 0;
};

// A clock of the device's frames: the wall time by which `frames` frames after the start have
// passed, at `framesPerSecond` (already multiplied by the pace). Deadlines are absolute, so
// sleeping late once does not make the device fall behind for good.
class FrameClock {
  public:
    void restart(double framesPerSecond) {
        m_start = Clock::now();
        m_framesPerSecond = framesPerSecond;
        m_frames = 0;
    }
    Clock::time_point deadlineAfter(double frames) const {
        std::chrono::duration<double> seconds((m_frames + frames) / m_framesPerSecond);
        return m_start + std::chrono::duration_cast<Clock::duration>(seconds);
    }
    void advance(double frames) { m_frames += frames; }

  private:
    Clock::time_point m_start;
    double m_framesPerSecond = 1;
    double m_frames = 0;
};

class NullOutput final : public AudioOutput {
  public:
    explicit NullOutput(NullOutputOptions options) : m_options(std::move(options)) {}
    ~NullOutput() override { close(); }

    bool open(const PcmFormat& format, OutputClient& client) override {
        close();
        if (format.channels < 1 || format.channels > 0xFFFF || format.sampleRate < 1) {
            return false;
        }
        if (!m_options.captureFile.empty()) {
            if (!m_capture.create(m_options.captureFile, uint16_t(format.channels),
                                  uint32_t(format.sampleRate))) {
                return false;
            }
            // Room for the largest step plus a partial frame carried over from a buffer.
            m_stage.assign(size_t(stepBytes(format, m_options.pace) / 2 + format.channels), 0);
            m_staged = 0;
        }
        m_format = format;
        m_client = &client;
        m_paused = true;
        m_quit = false;
        m_position = 0;
        m_queue.clear();
        m_thread = std::thread([this] { run(); });
        return true;
    }

    void queue(DeviceBuffer& buffer) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_thread.joinable()) {
            return;
        }
        m_queue.push(&buffer);
        m_wake.notify_all();
    }

    void pause() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_paused = true;
        m_wake.notify_all();
    }

    void restart() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_paused = false;
        m_wake.notify_all();
    }

    void reset() override {
        std::unique_lock<std::mutex> lock(m_mutex);
        forgetQueue(lock);
    }

    void close() override {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_thread.joinable()) {
            return;
        }
        forgetQueue(lock);
        m_quit = true;
        m_wake.notify_all();
        lock.unlock();
        m_thread.join();
        if (m_capture.isOpen()) {
            flushCapture(true);
            if (!m_capture.close()) {
                std::fprintf(stderr, "null audio: could not finish %s\n",
                             m_options.captureFile.c_str());
            }
        }
        m_client = nullptr;
    }

  private:
    // Empties the queue and waits for a callback in progress on another thread, so the caller
    // may free every buffer it had queued once this returns.
    void forgetQueue(std::unique_lock<std::mutex>& lock) {
        if (std::this_thread::get_id() != m_thread.get_id()) {
            m_idle.wait(lock, [this] { return !m_inCallback; });
        }
        m_queue.clear();
        m_position = 0;
        ++m_generation;
        m_wake.notify_all();
    }

    void run() {
        const double framesPerSecond = m_format.sampleRate * validPace(m_options.pace);
        const uint32_t frameBytes = uint32_t(m_format.bytesPerFrame());
        const uint32_t maxStep = stepBytes(m_format, m_options.pace);
        FrameClock clock;
        bool clockRunning = false;

        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_quit) {
            if (m_paused || m_queue.empty()) {
                clockRunning = false;  // after a pause or running dry the clock starts afresh
                m_wake.wait(lock);
                continue;
            }
            if (!clockRunning) {
                clock.restart(framesPerSecond);
                clockRunning = true;
            }
            DeviceBuffer* buffer = m_queue.front();
            const uint32_t step = std::min(buffer->length - m_position, maxStep);
            if (step > 0) {
                const double frames = double(step) / frameBytes;
                const uint64_t generation = m_generation;
                const Clock::time_point deadline = clock.deadlineAfter(frames);
                bool interrupted = false;
                while (Clock::now() < deadline) {
                    m_wake.wait_until(lock, deadline);
                    if (m_quit || m_paused || m_generation != generation) {
                        interrupted = true;
                        break;
                    }
                }
                if (interrupted) {
                    continue;  // the step is not played; after a pause it plays again whole
                }
                clock.advance(frames);
                if (m_capture.isOpen()) {
                    stageCapture(buffer->data + m_position, step);
                }
                m_position += step;
            }
            if (m_position >= buffer->length) {
                m_queue.pop();
                m_position = 0;
                m_inCallback = true;
                lock.unlock();
                m_client->bufferDone(*buffer);
                lock.lock();
                m_inCallback = false;
                m_idle.notify_all();
            }
        }
    }

    // Copies played bytes into the staging samples (alignment-safe) and writes the whole frames
    // among them; a partial frame waits for the next buffer.
    void stageCapture(const uint8_t* bytes, uint32_t count) {
        std::memcpy(reinterpret_cast<uint8_t*>(m_stage.data()) + m_staged, bytes, count);
        m_staged += count;
        flushCapture(false);
    }

    void flushCapture(bool all) {
        const size_t frameBytes = size_t(m_format.bytesPerFrame());
        const size_t frames = m_staged / frameBytes;
        if (frames > 0) {
            m_capture.appendFrames(m_stage.data(), frames);
        }
        const size_t rest = m_staged - frames * frameBytes;
        auto* stage = reinterpret_cast<uint8_t*>(m_stage.data());
        std::memmove(stage, stage + frames * frameBytes, rest);
        m_staged = all ? 0 : rest;
    }

    const NullOutputOptions m_options;
    PcmFormat m_format;
    OutputClient* m_client = nullptr;
    wave::WaveWriter m_capture;
    std::vector<int16_t> m_stage;  // capture staging, touched by the device thread only
    size_t m_staged = 0;           // bytes in m_stage

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;  // state changed: the device thread looks again
    std::condition_variable m_idle;  // a callback has returned
    BufferQueue m_queue;
    uint32_t m_position = 0;  // bytes of the front buffer already played
    uint64_t m_generation = 0;
    bool m_paused = true;
    bool m_quit = false;
    bool m_inCallback = false;
};

// The microphone file converted to the opened format, in host order.
bool loadMicrophone(const std::string& path, const PcmFormat& format,
                    std::vector<int16_t>& samples) {
    wave::WaveError error = wave::WaveError::None;
    std::optional<wave::WaveInfo> info = wave::readWaveHeader(path, &error);
    if (!info) {
        std::fprintf(stderr, "null audio: microphone file %s: %s\n", path.c_str(),
                     wave::waveErrorText(error));
        return false;
    }
    const wave::WaveFormat& wf = info->format;
    const int fileChannels = wf.channels;
    const bool mappable = fileChannels == format.channels || fileChannels == 1 ||
                          (fileChannels == 2 && format.channels == 1);
    if (wf.formatTag != wave::WaveFormat::kPcm || wf.bitsPerSample != 16 ||
        int64_t(wf.sampleRate) != format.sampleRate || !mappable) {
        std::fprintf(stderr,
                     "null audio: microphone file %s does not fit %d Hz, %d channels (it must be "
                     "16-bit PCM at that rate, mono or stereo)\n",
                     path.c_str(), format.sampleRate, format.channels);
        return false;
    }
    std::vector<uint8_t> bytes(info->dataBytes);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    bool read = file && std::fseek(file, long(info->dataOffset), SEEK_SET) == 0 &&
                std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file) {
        std::fclose(file);
    }
    if (!read) {
        return false;
    }
    const size_t frames = size_t(info->frameCount);
    samples.resize(frames * size_t(format.channels));
    for (size_t f = 0; f < frames; ++f) {
        const uint8_t* in = bytes.data() + f * size_t(wf.frameBytes());
        int16_t* out = samples.data() + f * size_t(format.channels);
        if (fileChannels == format.channels) {
            for (int c = 0; c < fileChannels; ++c) {
                out[c] = int16_t(wave::readLE16(in + 2 * c));
            }
        } else if (fileChannels == 1) {
            std::fill(out, out + format.channels, int16_t(wave::readLE16(in)));
        } else {
            // Stereo into mono: the mean of both sides, rounded towards zero.
            out[0] = int16_t((int16_t(wave::readLE16(in)) + int16_t(wave::readLE16(in + 2))) / 2);
        }
    }
    return true;
}

class NullInput final : public AudioInput {
  public:
    explicit NullInput(NullInputOptions options) : m_options(std::move(options)) {}
    ~NullInput() override { close(); }

    bool open(const PcmFormat& format, InputClient& client) override {
        close();
        if (format.channels < 1 || format.sampleRate < 1 ||
            (m_options.stereoOnly && format.channels == 1)) {
            return false;
        }
        m_source.clear();
        if (!m_options.microphoneFile.empty() &&
            !loadMicrophone(m_options.microphoneFile, format, m_source)) {
            return false;
        }
        m_sourceAt = 0;
        m_format = format;
        m_client = &client;
        m_started = false;
        m_quit = false;
        m_position = 0;
        m_lent.clear();
        m_thread = std::thread([this] { run(); });
        return true;
    }

    void addBuffer(DeviceBuffer& buffer) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_thread.joinable()) {
            return;
        }
        m_lent.push(&buffer);
        m_wake.notify_all();
    }

    void start() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_started = true;
        m_wake.notify_all();
    }

    void stop() override {
        std::unique_lock<std::mutex> lock(m_mutex);
        stopLocked(lock);
    }

    void close() override {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_thread.joinable()) {
            return;
        }
        stopLocked(lock);
        m_quit = true;
        m_wake.notify_all();
        lock.unlock();
        m_thread.join();
        m_client = nullptr;
    }

  private:
    void stopLocked(std::unique_lock<std::mutex>& lock) {
        if (std::this_thread::get_id() != m_thread.get_id()) {
            m_idle.wait(lock, [this] { return !m_inCallback; });
        }
        m_started = false;
        m_lent.clear();
        m_position = 0;
        ++m_generation;
        m_wake.notify_all();
    }

    void run() {
        const double framesPerSecond = m_format.sampleRate * validPace(m_options.pace);
        const uint32_t frameBytes = uint32_t(m_format.bytesPerFrame());
        const uint32_t maxStep = stepBytes(m_format, m_options.pace);
        FrameClock clock;
        bool clockRunning = false;

        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_quit) {
            // Without a lent buffer the microphone waits too, so no sound is lost between
            // buffers however late the client gives them back.
            if (!m_started || m_lent.empty()) {
                clockRunning = false;
                m_wake.wait(lock);
                continue;
            }
            if (!clockRunning) {
                clock.restart(framesPerSecond);
                clockRunning = true;
            }
            DeviceBuffer* buffer = m_lent.front();
            const uint32_t usable = buffer->capacity - buffer->capacity % frameBytes;
            const uint32_t step = std::min(usable - m_position, maxStep);
            if (step > 0) {
                const double frames = double(step) / frameBytes;
                const uint64_t generation = m_generation;
                const Clock::time_point deadline = clock.deadlineAfter(frames);
                bool interrupted = false;
                while (Clock::now() < deadline) {
                    m_wake.wait_until(lock, deadline);
                    if (m_quit || !m_started || m_generation != generation) {
                        interrupted = true;
                        break;
                    }
                }
                if (interrupted) {
                    continue;
                }
                clock.advance(frames);
                record(buffer->data + m_position, step);
                m_position += step;
            }
            if (m_position >= usable) {
                m_lent.pop();
                m_position = 0;
                buffer->length = usable;
                m_inCallback = true;
                lock.unlock();
                m_client->bufferFilled(*buffer);
                lock.lock();
                m_inCallback = false;
                m_idle.notify_all();
            }
        }
    }

    // The next `count` bytes of the microphone: the file's samples, then silence.
    void record(uint8_t* out, uint32_t count) {
        const size_t available = (m_source.size() - m_sourceAt) * 2;
        const size_t fromFile = std::min<size_t>(count, available);
        if (fromFile > 0) {
            std::memcpy(out, m_source.data() + m_sourceAt, fromFile);
        }
        std::memset(out + fromFile, 0, count - fromFile);
        m_sourceAt += fromFile / 2;
    }

    const NullInputOptions m_options;
    PcmFormat m_format;
    InputClient* m_client = nullptr;
    std::vector<int16_t> m_source;  // the microphone in the opened format
    size_t m_sourceAt = 0;          // next sample of m_source

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    BufferQueue m_lent;
    uint32_t m_position = 0;  // bytes of the front buffer already filled
    uint64_t m_generation = 0;
    bool m_started = false;
    bool m_quit = false;
    bool m_inCallback = false;
};

}  // namespace

std::unique_ptr<AudioOutput> createNullOutput(const NullOutputOptions& options) {
    return std::make_unique<NullOutput>(options);
}

std::unique_ptr<AudioInput> createNullInput(const NullInputOptions& options) {
    return std::make_unique<NullInput>(options);
}

}  // namespace mirelva::audio
