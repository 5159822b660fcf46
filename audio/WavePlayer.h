// Playback of a play list of sentence wave files on the output device: the 8-slot ring filled
// by the reader thread, 4 device buffers of 20480 bytes kept queued, the position in whole
// blocks and the end notification.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioDevice.h"
#include "audio/WaveReaderThread.h"

namespace mirelva::audio {

// Told once when a playback has ended (the device has played the final block), unless the
// player was told to keep quiet. Runs on the player's device thread.
class PlaybackListener {
  public:
    virtual ~PlaybackListener() = default;
    virtual void playbackEnded() = 0;
};

class WavePlayer {
  public:
    virtual ~WavePlayer() = default;
    // Frames played so far, counted from the start frame in whole blocks; always returns 1.
    virtual int GetPosition(std::int64_t& frames) = 0;
    // Makes the block the reader produces next the final one.
    virtual void StopReading() = 0;
    // Play-list index of the file heard in the buffer the device returned last.
    virtual int GetCurrentFile() = 0;
    virtual void SetCurrentFile(int file) = 0;
};

class RowSequencePlayer : public WavePlayer, private OutputClient {
  public:
    static constexpr int kDeviceBuffers = 4;

    // Starts playing `playList` (at least one file) from `startFrame` of its first file at
    // once, on `device`. `listener` may be null.
    RowSequencePlayer(std::vector<std::string> playList, PlaybackListener* listener,
                      EffectPass effects, std::int64_t startFrame,
                      std::unique_ptr<AudioOutput> device);
    // Ends the playback after the block the device takes next and waits until the device has
    // played it.
    ~RowSequencePlayer() override;

    int GetPosition(std::int64_t& frames) override;
    void StopReading() override;
    int GetCurrentFile() override;
    void SetCurrentFile(int file) override;

    // No end notification for this playback (when it is replaced by a new one).
    void suppressEndNotice() { m_suppressEndNotice = true; }
    // Whether the device thread has finished (the final block was played, or no device).
    bool finished() const { return m_finished; }

  private:
    struct Buffer {
        DeviceBuffer header;
        std::array<std::uint8_t, kPlayBlockBytes> data{};
    };

    void deviceThread();
    std::uint32_t fillBuffer(DeviceBuffer& buffer);
    void bufferDone(DeviceBuffer& buffer) override;

    PlayRing m_slots;
    ReaderSignals m_signals;
    std::unique_ptr<WaveReaderThread> m_reader;
    std::unique_ptr<AudioOutput> m_device;
    PlaybackListener* m_listener;
    std::array<Buffer, kDeviceBuffers> m_buffers;

    std::mutex m_ringLock;
    int m_readSlot = 0;
    bool m_endReached = false;
    const DeviceBuffer* m_finalBuffer = nullptr;
    std::atomic<bool> m_suppressEndNotice{false};
    std::atomic<bool> m_finished{false};

    std::mutex m_positionLock;
    std::int64_t m_position;
    std::atomic<int> m_currentFile{0};

    Event m_endEvent;
    std::thread m_deviceThread;
};

}  // namespace mirelva::audio
