// The wave reader thread of playback: streams the sentence wave files of a play list gaplessly
// through the effect chains into the player's ring of 8 blocks, compensating the plug-ins'
// latency at the start and flushing their delayed output at the end.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mirelva::vsthost {
class EffectHost;
}

namespace mirelva::audio {

// Frames and bytes of one playback block: 5120 stereo 16-bit frames at 44100 Hz.
inline constexpr std::int32_t kPlayBlockFrames = 5120;
inline constexpr std::size_t kPlayBlockBytes = 20480;
inline constexpr int kPlayRingSlots = 8;

// One slot of the playback ring.
struct PlayBlock {
    std::array<std::uint8_t, kPlayBlockBytes> data{};
    std::atomic<std::int32_t> isLast{0};     // the final block of the playback
    std::atomic<std::int32_t> fileIndex{0};  // play-list index of the file the block ended in
};

using PlayRing = std::array<PlayBlock, kPlayRingSlots>;

// A manual-reset event.
class Event {
  public:
    void set();
    void reset();
    bool isSet() const;
    void wait() const;

  private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_set = false;
};

// The signals the player gives the reader: a block was consumed ("DoneEvent", counted so that
// no refill is lost when two blocks are consumed before the reader wakes), stop reading
// ("ReadExitEvent", manual-reset), and the end of the reader's life.
class ReaderSignals {
  public:
    void blockConsumed();
    void stopReading();
    bool stopRequested() const;
    // Ends the reader at once, with no further refill.
    void abort();

    enum class Wake { Consumed, Exit, Abort };
    // Waits until a consumed block frees a slot (or for abort). With a stop request pending the
    // freed slot is to become the final block (Exit). A stop request alone does not wake the
    // reader: every slot then still holds a block the device has yet to play, and refilling
    // one would overwrite audio being copied out. The consumed block is counted off by
    // takeConsumed() after its refill.
    Wake wait();
    void takeConsumed();

  private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_consumed = 0;
    bool m_exit = false;
    bool m_abort = false;
};

// The master volume of the mixer panel, read for every processed piece.
class MasterVolume {
  public:
    virtual ~MasterVolume() = default;
    virtual double masterVolume() const = 0;
};

// The effect processing of a run: the host's chains and the mixer's master volume. Without
// either, audio passes unchanged.
struct EffectPass {
    vsthost::EffectHost* host = nullptr;
    const MasterVolume* mixer = nullptr;

    bool active() const { return host != nullptr && mixer != nullptr; }
    // Total latency of the chains in frames (0 when inactive).
    int latency() const;
    // Processes one block of kPlayBlockFrames stereo frames in place, 512 frames at a time.
    void run(std::uint8_t* block) const;
};

class WaveReaderThread {
  public:
    // Scans every file's header, opens file 0 at `startFrame`, runs the latency preroll and
    // fills all 8 slots, in the caller's thread.
    WaveReaderThread(std::vector<std::string> playList, std::int64_t startFrame, EffectPass effects,
                     PlayRing& slots, ReaderSignals& readerSignals);
    ~WaveReaderThread();
    WaveReaderThread(const WaveReaderThread&) = delete;
    WaveReaderThread& operator=(const WaveReaderThread&) = delete;

    // Starts the thread that refills one slot per consumed block; joined by the destructor.
    void start();
    // Waits for the thread to end (it ends after the final block or a stop request).
    void join();

    bool stopped() const { return m_stopped; }
    int currentFile() const { return m_currentFile; }

  private:
    void run();
    void refill(PlayBlock& slot);
    void readBlock();
    bool openFile(int index);
    void closeFile();

    std::vector<std::string> m_playList;
    std::vector<std::uint64_t> m_startOffsets;
    std::vector<std::uint64_t> m_dataEnds;  // whole frames only
    int m_currentFile = 0;
    std::FILE* m_file = nullptr;
    std::uint64_t m_filePos = 0;
    std::uint64_t m_fileEnd = 0;

    PlayRing& m_slots;
    ReaderSignals& m_signals;
    EffectPass m_effects;
    int m_nextSlot = 0;
    std::atomic<bool> m_stopped{false};
    std::int64_t m_prerollFrames = 0;
    std::int64_t m_tailFrames = 0;
    std::size_t m_carryBytes = 0;
    std::vector<std::uint8_t> m_carry;
    std::vector<std::uint8_t> m_work;
    std::mutex m_lock;
    std::thread m_thread;
};

// Raises a playback thread to real-time priority where the system allows it.
void raiseToRealTimePriority(std::thread& thread);

}  // namespace mirelva::audio
