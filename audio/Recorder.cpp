#include "audio/Recorder.h"

#include "audio/TimeText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace mirelva::audio {

namespace {

constexpr std::size_t kSlotSamples = Recorder::kBufferBytes / 2;
// Room for the converter's output of one slot (about half of it) with plenty to spare, so that
// process() never refuses the slot.
constexpr std::size_t kConvertedCapacity = 2 * kSlotSamples;

std::int16_t readSample(const std::uint8_t* bytes) {
    std::int16_t sample;
    std::memcpy(&sample, bytes, 2);  // device data is native (little-endian) 16-bit
    return sample;
}

// floor(v / 2), also for negative v.
int floorHalf(int v) {
    return v >= 0 ? v / 2 : -((1 - v) / 2);
}

// × 32768 truncated, held to the 16-bit range: the converter may overshoot full scale a little,
// and a wrapped sample would be a loud click.
std::int16_t toSample(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    const double x = std::clamp(double(value) * 32768.0, -32768.0, 32767.0);
    return std::int16_t(x);
}

}  // namespace

bool CountingSemaphore::release() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_count >= m_maximum) {
            return false;
        }
        ++m_count;
    }
    m_changed.notify_one();
    return true;
}

bool CountingSemaphore::acquire() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_interrupted || m_count > 0; });
    if (m_interrupted) {
        return false;
    }
    --m_count;
    return true;
}

void CountingSemaphore::interrupt() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_interrupted = true;
    }
    m_changed.notify_all();
}

Recorder::Recorder(std::unique_ptr<AudioInput> input, std::string filePath)
    : m_input(std::move(input)),
      m_filePath(std::move(filePath)),
      m_ring(kRingSlots),
      m_mono(kSlotSamples),
      m_converted(kConvertedCapacity),
      m_samples(kConvertedCapacity) {
    m_meter.reset();
    // Everything the device callback and the writer touch is ready before the device starts.
    m_writer = std::thread([this] { writerLoop(); });
    openDevice();
}

Recorder::~Recorder() {
    // No callback runs once the device is stopped; what it delivered is still in the ring.
    if (m_inputChannels != 0) {
        m_input->stop();
    }
    if (isRecording()) {
        stop();
    }
    m_slotsReady.interrupt();
    m_writer.join();
    if (m_inputChannels != 0) {
        m_input->close();
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_converter.close();
}

void Recorder::openDevice() {
    if (!m_input) {
        return;
    }
    for (int channels : {1, 2}) {
        PcmFormat format;
        format.channels = channels;
        format.sampleRate = kInputRate;
        if (m_input->open(format, *this)) {
            m_inputChannels = channels;
            break;
        }
    }
    if (m_inputChannels == 0) {
        return;
    }
    m_bufferMemory.assign(std::size_t(kDeviceBuffers) * kBufferBytes, 0);
    for (int i = 0; i < kDeviceBuffers; ++i) {
        DeviceBuffer& buffer = m_buffers[std::size_t(i)];
        buffer.data = m_bufferMemory.data() + std::size_t(i) * kBufferBytes;
        buffer.capacity = kBufferBytes;
        buffer.length = kBufferBytes;
        buffer.user = i;
        m_input->addBuffer(buffer);
    }
    m_input->start();
}

void Recorder::bufferFilled(DeviceBuffer& buffer) {
    // Whole frames only; a device may hand back less than a full buffer.
    const std::uint32_t frameBytes = std::uint32_t(m_inputChannels) * 2;
    const std::uint32_t bytes = std::min(buffer.length, buffer.capacity) / frameBytes * frameBytes;
    if (bytes > 0) {
        const std::uint8_t* data = buffer.data;
        for (std::uint32_t i = 0; i < bytes; i += frameBytes) {
            float a = m_inputChannels == 1
                          ? readSample(data + i) / 32768.0f
                          : (readSample(data + i) + readSample(data + i + 2)) / 2.0f / 32768.0f;
            m_meter.feed(a, 0.0f);
        }
        m_meterCount.fetch_add(bytes / frameBytes);

        // A full ring means the writer has fallen 32 slots behind: the buffer is left out rather
        // than written over a slot the writer has yet to read.
        const std::uint64_t write = m_writeIndex.load(std::memory_order_relaxed);
        if (write - m_readIndex.load(std::memory_order_acquire) < std::uint64_t(kRingSlots)) {
            Slot& slot = m_ring[write % kRingSlots];
            std::memcpy(slot.data.data(), data, bytes);
            slot.bytes = bytes;
            m_writeIndex.store(write + 1, std::memory_order_release);
            m_slotsReady.release();
        } else {
            m_droppedBuffers.fetch_add(1);
        }
    }
    buffer.length = kBufferBytes;
    m_input->addBuffer(buffer);
}

void Recorder::writerLoop() {
    while (m_slotsReady.acquire()) {
        std::lock_guard<std::mutex> lock(m_lock);
        takePending();
    }
}

void Recorder::takePending() {
    while (m_readIndex.load(std::memory_order_relaxed) <
           m_writeIndex.load(std::memory_order_acquire)) {
        takeSlot();
    }
}

void Recorder::takeSlot() {
    const std::uint64_t read = m_readIndex.load(std::memory_order_relaxed);
    const Slot& slot = m_ring[read % kRingSlots];
    if (m_recording.load(std::memory_order_relaxed)) {
        std::size_t count = 0;
        if (m_inputChannels == 1) {
            count = slot.bytes / 2;
            for (std::size_t i = 0; i < count; ++i) {
                m_mono[i] = readSample(&slot.data[2 * i]) / 32768.0f;
            }
        } else {
            count = slot.bytes / 4;
            for (std::size_t i = 0; i < count; ++i) {
                const int left = readSample(&slot.data[4 * i]);
                const int right = readSample(&slot.data[4 * i + 2]);
                m_mono[i] = float(floorHalf(left + right + 1)) / 32768.0f;
            }
        }
        std::size_t produced = 0;
        if (m_converter.process(m_mono.data(), count, m_converted.data(), m_converted.size(),
                                &produced) != dsp::SampleRateConverter::kOk) {
            m_converterFailed = true;
        }
        appendConverted(produced);
        m_recordedSamples.fetch_add(slot.bytes / 2);
    }
    m_readIndex.store(read + 1, std::memory_order_release);
}

void Recorder::appendConverted(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        m_samples[i] = toSample(m_converted[i]);
    }
    // A failed write is remembered by the writer and makes close() fail.
    m_file.appendFrames(m_samples.data(), count);
}

bool Recorder::start() {
    if (isRecording()) {
        return false;
    }
    m_hasRecording = false;  // the file is about to be replaced
    m_recordedSamples = 0;
    wave::WaveWriter file;
    const std::vector<std::int16_t> silence(kSilenceBytes / 2, 0);
    if (!file.create(m_filePath, 1, kFileRate) ||
        !file.appendFrames(silence.data(), silence.size())) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    // The recording starts now: input delivered before the press is left out.
    takePending();
    if (m_converter.open(kInputRate, kFileRate) != dsp::SampleRateConverter::kOk) {
        return false;
    }
    m_converterFailed = false;
    m_file = std::move(file);
    m_recording = true;
    return true;
}

bool Recorder::stop() {
    if (!isRecording()) {
        return false;
    }
    wave::WaveWriter file;
    bool converted = true;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Slots the device has already delivered belong to this recording.
        takePending();
        std::size_t produced = 0;
        do {
            if (m_converter.flush(m_converted.data(), m_converted.size(), &produced) !=
                dsp::SampleRateConverter::kOk) {
                m_converterFailed = true;
                break;
            }
            appendConverted(produced);
        } while (produced == m_converted.size());
        m_converter.close();
        converted = !m_converterFailed;
        file = std::move(m_file);
        m_recording = false;
    }
    const std::vector<std::int16_t> silence(kSilenceBytes / 2, 0);
    const bool appended = file.appendFrames(silence.data(), silence.size());
    const bool closed = file.close();
    m_hasRecording = converted && appended && closed;
    return m_hasRecording;
}

std::string Recorder::elapsedText() const {
    return timeText(std::int64_t(recordedSamples() / std::uint64_t(std::max(m_inputChannels, 1))),
                    kInputRate);
}

int Recorder::meterLevel() const {
    const std::uint64_t count = m_meterCount.load();
    return count == 0 ? 0 : m_meter.level(std::int64_t(count - 1)).levelA;
}

bool Recorder::cancel(platform::Prompter& prompter) {
    if (isRecording()) {
        prompter.message(kStopBeforeClosingMessage);
        return false;
    }
    std::remove(m_filePath.c_str());
    m_hasRecording = false;
    return true;
}

}  // namespace mirelva::audio
