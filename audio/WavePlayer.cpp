#include "audio/WavePlayer.h"

#include <chrono>
#include <cstring>

namespace mirelva::audio {

namespace {

// Time the device gets to let the final block fade out before it is reset.
constexpr auto kSettleTime = std::chrono::milliseconds(100);
// Bit 0 of a buffer's user word: the buffer carries no audio and is not queued again.
constexpr std::intptr_t kNoRequeue = 1;

}  // namespace

RowSequencePlayer::RowSequencePlayer(std::vector<std::string> playList, PlaybackListener* listener,
                                     EffectPass effects, std::int64_t startFrame,
                                     std::unique_ptr<AudioOutput> device)
    : m_device(std::move(device)), m_listener(listener), m_position(startFrame) {
    m_reader = std::make_unique<WaveReaderThread>(std::move(playList), startFrame, effects, m_slots,
                                                  m_signals);
    m_reader->start();
    m_deviceThread = std::thread([this] { deviceThread(); });
}

RowSequencePlayer::~RowSequencePlayer() {
    {
        std::lock_guard<std::mutex> lock(m_ringLock);
        m_slots[static_cast<std::size_t>(m_readSlot)].isLast = 1;
    }
    m_signals.stopReading();
    if (m_deviceThread.joinable())
        m_deviceThread.join();
    m_reader.reset();
}

void RowSequencePlayer::deviceThread() {
    if (m_device && m_device->open(PcmFormat{2, 44100}, *this)) {
        for (Buffer& buffer : m_buffers) {
            buffer.header.data = buffer.data.data();
            buffer.header.capacity = static_cast<std::uint32_t>(kPlayBlockBytes);
            buffer.header.user = 0;
            buffer.header.length = fillBuffer(buffer.header);
        }
        // Queued while paused, so that the four start together.
        m_device->pause();
        for (Buffer& buffer : m_buffers)
            m_device->queue(buffer.header);
        m_device->restart();
        m_endEvent.wait();
        std::this_thread::sleep_for(kSettleTime);
        m_device->close();
    }
    // Without a device the playback ends at once, so that stopping never waits for buffers
    // that cannot come back.
    m_finished = true;
    if (!m_suppressEndNotice && m_listener)
        m_listener->playbackEnded();
}

std::uint32_t RowSequencePlayer::fillBuffer(DeviceBuffer& buffer) {
    std::lock_guard<std::mutex> lock(m_ringLock);
    if (&buffer == m_finalBuffer) {
        // The final block has been played.
        buffer.user = kNoRequeue;
        m_endEvent.set();
        return 0;
    }
    if (m_endReached) {
        buffer.user = kNoRequeue;
        return 0;
    }
    PlayBlock& slot = m_slots[static_cast<std::size_t>(m_readSlot)];
    // The reader stores the file index last in a refill; loading it first makes the block's
    // data visible here.
    const std::int32_t fileIndex = slot.fileIndex.load(std::memory_order_acquire);
    if (slot.isLast) {
        m_finalBuffer = &buffer;
        m_endReached = true;
    }
    std::memcpy(buffer.data, slot.data.data(), kPlayBlockBytes);
    buffer.user = 2 * static_cast<std::intptr_t>(fileIndex);
    m_readSlot = (m_readSlot + 1) % kPlayRingSlots;
    return static_cast<std::uint32_t>(kPlayBlockBytes);
}

void RowSequencePlayer::bufferDone(DeviceBuffer& buffer) {
    m_signals.blockConsumed();
    // Buffers that carried no audio say nothing about the file being heard.
    if ((buffer.user & kNoRequeue) == 0)
        SetCurrentFile(static_cast<int>(buffer.user / 2));
    buffer.length = fillBuffer(buffer);
    {
        std::lock_guard<std::mutex> lock(m_positionLock);
        m_position += kPlayBlockFrames;
    }
    if ((buffer.user & kNoRequeue) == 0)
        m_device->queue(buffer);
}

int RowSequencePlayer::GetPosition(std::int64_t& frames) {
    std::lock_guard<std::mutex> lock(m_positionLock);
    frames = m_position;
    return 1;
}

void RowSequencePlayer::StopReading() {
    m_signals.stopReading();
}

int RowSequencePlayer::GetCurrentFile() {
    return m_currentFile;
}

void RowSequencePlayer::SetCurrentFile(int file) {
    m_currentFile = file;
}

}  // namespace mirelva::audio
