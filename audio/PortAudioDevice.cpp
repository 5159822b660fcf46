// PortAudio backends: the default output and input devices, 16-bit interleaved, callback driven.
//
// PortAudio calls its stream callback on a real-time thread, so the callback takes no lock and
// allocates nothing: buffers reach it through a lock-free single-producer ring (fed by queue() /
// addBuffer() under a mutex the callback never touches) and leave it through a second ring to a
// notifier thread, which the callback wakes with a semaphore and which calls the client. The
// client's callbacks therefore never run on PortAudio's thread and may take their time.
#include "audio/AudioDevice.h"

#include <portaudio.h>
#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mirelva::audio {
namespace {

// Pa_Initialize and Pa_Terminate for the whole process: the first device opened initialises
// PortAudio and the last one closed terminates it.
class PortAudioLibrary {
  public:
    static bool acquire() {
        std::lock_guard<std::mutex> lock(mutex());
        if (users() == 0) {
            const PaError error = Pa_Initialize();
            if (error != paNoError) {
                std::fprintf(stderr, "PortAudio: %s\n", Pa_GetErrorText(error));
                return false;
            }
        }
        ++users();
        return true;
    }
    static void release() {
        std::lock_guard<std::mutex> lock(mutex());
        if (--users() == 0) {
            Pa_Terminate();
        }
    }

  private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static int& users() {
        static int n = 0;
        return n;
    }
};

// A lock-free ring of buffer pointers for one producer thread and one consumer thread.
class PointerRing {
  public:
    static constexpr size_t kCapacity = 1024;  // a power of two

    bool push(DeviceBuffer* buffer) {
        const size_t tail = m_tail.load(std::memory_order_relaxed);
        if (tail - m_head.load(std::memory_order_acquire) == kCapacity) {
            return false;
        }
        m_slots[tail & (kCapacity - 1)] = buffer;
        m_tail.store(tail + 1, std::memory_order_release);
        return true;
    }
    bool pop(DeviceBuffer*& buffer) {
        const size_t head = m_head.load(std::memory_order_relaxed);
        if (head == m_tail.load(std::memory_order_acquire)) {
            return false;
        }
        buffer = m_slots[head & (kCapacity - 1)];
        m_head.store(head + 1, std::memory_order_release);
        return true;
    }

  private:
    std::vector<DeviceBuffer*> m_slots = std::vector<DeviceBuffer*>(kCapacity);
    std::atomic<size_t> m_head{0};
    std::atomic<size_t> m_tail{0};
};

// Buffers on their way to the stream callback. Any thread may push (a mutex makes them one
// producer); the callback pops without locking. Buffers beyond the ring's capacity wait in an
// overflow list, moved on by refill() as the ring drains.
class LentBuffers {
  public:
    void push(DeviceBuffer* buffer) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_overflow.empty() || !m_ring.push(buffer)) {
            m_overflow.push_back(buffer);
        }
    }
    bool pop(DeviceBuffer*& buffer) { return m_ring.pop(buffer); }
    void refill() {
        std::lock_guard<std::mutex> lock(m_mutex);
        while (!m_overflow.empty() && m_ring.push(m_overflow.front())) {
            m_overflow.pop_front();
        }
    }
    // Only while the stream callback cannot run.
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        DeviceBuffer* buffer = nullptr;
        while (m_ring.pop(buffer)) {
        }
        m_overflow.clear();
    }

  private:
    std::mutex m_mutex;
    PointerRing m_ring;
    std::deque<DeviceBuffer*> m_overflow;
};

// The thread that hands finished buffers to the client. wake() is safe on a real-time thread.
class Notifier {
  public:
    void start(std::function<void()> deliver) {
        sem_init(&m_semaphore, 0, 0);
        m_quit.store(false);
        m_thread = std::thread([this, deliver = std::move(deliver)] {
            for (;;) {
                while (sem_wait(&m_semaphore) != 0 && errno == EINTR) {
                }
                if (m_quit.load()) {
                    return;
                }
                deliver();
            }
        });
    }
    void wake() { sem_post(&m_semaphore); }
    void stop() {
        if (!m_thread.joinable()) {
            return;
        }
        m_quit.store(true);
        sem_post(&m_semaphore);
        m_thread.join();
        sem_destroy(&m_semaphore);
    }
    bool running() const { return m_thread.joinable(); }
    bool onThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

  private:
    sem_t m_semaphore{};
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};

// Locks the delivery mutex unless the caller is the notifier thread itself (a client calling
// back from inside its callback, where the notifier already holds it).
std::unique_lock<std::mutex> lockDelivery(std::mutex& mutex, const Notifier& notifier) {
    if (notifier.onThread()) {
        return std::unique_lock<std::mutex>(mutex, std::defer_lock);
    }
    return std::unique_lock<std::mutex>(mutex);
}

// Frames per callback: 0 lets PortAudio choose what suits the device.
constexpr unsigned long kAnyBlockSize = 0;

void reportError(const char* what, PaError error) {
    std::fprintf(stderr, "PortAudio: %s: %s\n", what, Pa_GetErrorText(error));
}

class PortAudioOutput final : public AudioOutput {
  public:
    ~PortAudioOutput() override { close(); }

    bool open(const PcmFormat& format, OutputClient& client) override {
        close();
        if (format.channels < 1 || format.sampleRate < 1 || !PortAudioLibrary::acquire()) {
            return false;
        }
        PaError error =
            Pa_OpenDefaultStream(&m_stream, 0, format.channels, paInt16, format.sampleRate,
                                 kAnyBlockSize, &PortAudioOutput::streamCallback, this);
        if (error != paNoError) {
            reportError("cannot open the output", error);
            m_stream = nullptr;
            PortAudioLibrary::release();
            return false;
        }
        m_frameBytes = size_t(format.bytesPerFrame());
        m_client = &client;
        m_paused.store(true);
        m_current = nullptr;
        m_notifier.start([this] { deliver(); });
        // The stream runs from now on, playing silence while paused or starved.
        error = Pa_StartStream(m_stream);
        if (error != paNoError) {
            reportError("cannot start the output", error);
            close();
            return false;
        }
        return true;
    }

    void queue(DeviceBuffer& buffer) override {
        if (m_stream) {
            m_pending.push(&buffer);
        }
    }

    void pause() override { m_paused.store(true); }
    void restart() override { m_paused.store(false); }

    void reset() override {
        std::unique_lock<std::mutex> lock = lockDelivery(m_deliveryMutex, m_notifier);
        if (!m_stream) {
            return;
        }
        // Aborting stops the callback at once; with it stopped this thread may empty the rings.
        Pa_AbortStream(m_stream);
        forgetBuffers();
        const PaError error = Pa_StartStream(m_stream);
        if (error != paNoError) {
            reportError("cannot restart the output", error);
        }
    }

    void close() override {
        {
            std::unique_lock<std::mutex> lock = lockDelivery(m_deliveryMutex, m_notifier);
            if (!m_stream) {
                return;
            }
            Pa_AbortStream(m_stream);
            Pa_CloseStream(m_stream);
            m_stream = nullptr;
            forgetBuffers();
        }
        m_notifier.stop();
        m_client = nullptr;
        PortAudioLibrary::release();
    }

  private:
    static int streamCallback(const void*, void* output, unsigned long frames,
                              const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* self) {
        static_cast<PortAudioOutput*>(self)->render(
            static_cast<uint8_t*>(output),
            frames * static_cast<PortAudioOutput*>(self)->m_frameBytes);
        return paContinue;
    }

    // Runs on PortAudio's thread: copies queued bytes into `out`, silence for the rest.
    void render(uint8_t* out, size_t bytes) {
        bool finished = false;
        while (!m_paused.load(std::memory_order_acquire)) {
            if (!m_current) {
                if (!m_pending.pop(m_current)) {
                    break;
                }
                m_position = 0;
            }
            const size_t n = std::min<size_t>(bytes, m_current->length - m_position);
            if (n > 0) {
                std::memcpy(out, m_current->data + m_position, n);
                out += n;
                bytes -= n;
                m_position += n;
            }
            if (m_position < m_current->length) {
                break;  // the output is full
            }
            if (!m_done.push(m_current)) {
                break;  // the notifier is far behind; hold the buffer until it catches up
            }
            m_current = nullptr;
            finished = true;
        }
        std::memset(out, 0, bytes);
        if (finished) {
            m_notifier.wake();
        }
    }

    // Runs on the notifier thread.
    void deliver() {
        std::lock_guard<std::mutex> lock(m_deliveryMutex);
        DeviceBuffer* buffer = nullptr;
        while (m_client && m_done.pop(buffer)) {
            m_client->bufferDone(*buffer);
        }
        m_pending.refill();
    }

    // With the delivery mutex held and the callback stopped.
    void forgetBuffers() {
        m_current = nullptr;
        m_pending.clear();
        DeviceBuffer* buffer = nullptr;
        while (m_done.pop(buffer)) {
        }
    }

    PaStream* m_stream = nullptr;
    OutputClient* m_client = nullptr;
    size_t m_frameBytes = 4;
    std::atomic<bool> m_paused{true};

    LentBuffers m_pending;              // queue() → callback
    PointerRing m_done;                 // callback → notifier
    DeviceBuffer* m_current = nullptr;  // the callback's buffer in play
    size_t m_position = 0;              // bytes of it played

    std::mutex m_deliveryMutex;  // held while the client is called and while buffers are forgotten
    Notifier m_notifier;
};

class PortAudioInput final : public AudioInput {
  public:
    ~PortAudioInput() override { close(); }

    bool open(const PcmFormat& format, InputClient& client) override {
        close();
        if (format.channels < 1 || format.sampleRate < 1 || !PortAudioLibrary::acquire()) {
            return false;
        }
        const PaError error =
            Pa_OpenDefaultStream(&m_stream, format.channels, 0, paInt16, format.sampleRate,
                                 kAnyBlockSize, &PortAudioInput::streamCallback, this);
        if (error != paNoError) {
            reportError("cannot open the input", error);
            m_stream = nullptr;
            PortAudioLibrary::release();
            return false;
        }
        m_frameBytes = size_t(format.bytesPerFrame());
        m_client = &client;
        m_current = nullptr;
        m_running = false;
        m_notifier.start([this] { deliver(); });
        return true;
    }

    void addBuffer(DeviceBuffer& buffer) override {
        if (m_stream) {
            m_free.push(&buffer);
        }
    }

    void start() override {
        std::unique_lock<std::mutex> lock = lockDelivery(m_deliveryMutex, m_notifier);
        if (!m_stream || m_running) {
            return;
        }
        const PaError error = Pa_StartStream(m_stream);
        if (error != paNoError) {
            reportError("cannot start the input", error);
            return;
        }
        m_running = true;
    }

    void stop() override {
        std::unique_lock<std::mutex> lock = lockDelivery(m_deliveryMutex, m_notifier);
        stopLocked();
    }

    void close() override {
        {
            std::unique_lock<std::mutex> lock = lockDelivery(m_deliveryMutex, m_notifier);
            if (!m_stream) {
                return;
            }
            stopLocked();
            Pa_CloseStream(m_stream);
            m_stream = nullptr;
        }
        m_notifier.stop();
        m_client = nullptr;
        PortAudioLibrary::release();
    }

  private:
    // With the delivery mutex held: stops the stream (the callback with it) and forgets every
    // lent buffer.
    void stopLocked() {
        if (!m_stream) {
            return;
        }
        if (m_running) {
            Pa_AbortStream(m_stream);
            m_running = false;
        }
        m_current = nullptr;
        m_free.clear();
        DeviceBuffer* buffer = nullptr;
        while (m_filled.pop(buffer)) {
        }
    }

    static int streamCallback(const void* input, void*, unsigned long frames,
                              const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* self) {
        auto* device = static_cast<PortAudioInput*>(self);
        device->capture(static_cast<const uint8_t*>(input), frames * device->m_frameBytes);
        return paContinue;
    }

    // Runs on PortAudio's thread: fills lent buffers from `in`; with none lent the sound is lost.
    void capture(const uint8_t* in, size_t bytes) {
        bool handed = false;
        for (;;) {
            if (!m_current) {
                if (!m_free.pop(m_current)) {
                    break;
                }
                m_position = 0;
            }
            const size_t usable = m_current->capacity - m_current->capacity % m_frameBytes;
            const size_t n = std::min(bytes, usable - m_position);
            if (n > 0) {
                if (in) {
                    std::memcpy(m_current->data + m_position, in, n);
                    in += n;
                } else {
                    std::memset(m_current->data + m_position, 0, n);
                }
                bytes -= n;
                m_position += n;
            }
            if (m_position < usable) {
                break;  // the input is used up
            }
            m_current->length = uint32_t(usable);
            if (!m_filled.push(m_current)) {
                break;  // the notifier is far behind; the rest of this input is lost
            }
            m_current = nullptr;
            handed = true;
            if (bytes == 0) {
                break;
            }
        }
        if (handed) {
            m_notifier.wake();
        }
    }

    // Runs on the notifier thread.
    void deliver() {
        std::lock_guard<std::mutex> lock(m_deliveryMutex);
        DeviceBuffer* buffer = nullptr;
        while (m_client && m_filled.pop(buffer)) {
            m_client->bufferFilled(*buffer);
        }
        m_free.refill();
    }

    PaStream* m_stream = nullptr;
    InputClient* m_client = nullptr;
    size_t m_frameBytes = 4;
    bool m_running = false;

    LentBuffers m_free;    // addBuffer() → callback
    PointerRing m_filled;  // callback → notifier
    DeviceBuffer* m_current = nullptr;
    size_t m_position = 0;

    std::mutex m_deliveryMutex;
    Notifier m_notifier;
};

}  // namespace

std::unique_ptr<AudioOutput> createPortAudioOutput() {
    return std::make_unique<PortAudioOutput>();
}

std::unique_ptr<AudioInput> createPortAudioInput() {
    return std::make_unique<PortAudioInput>();
}

}  // namespace mirelva::audio
