/*
 * Streams the play-list files, block by block, through the effect pass into the playback ring. The
 * constructor does its work on the caller's thread: it scans every header, opens file 0, runs the
 * latency preroll and fills every slot. After that, run() on its own thread waits on ReaderSignals
 * and refills the next slot in ring order for each consumed block. refill() takes audio from
 * readBlock(), which runs across file boundaries, or takes silence once the files are used up. It
 * shifts the processed audio by the carried latency remainder before storing it. Event and
 * ReaderSignals are mutex and condition-variable flags shared with the player.
 */
#include "audio/WaveReaderThread.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstring>

#include "vsthost/EffectHost.h"
#include "wave/WaveFile.h"

namespace mirelva::audio {

namespace {

constexpr std::size_t kBytesPerFrame = 4;
constexpr std::size_t kPieceFrames = vsthost::kProcessFrames;
constexpr std::size_t kPieceBytes = kPieceFrames * kBytesPerFrame;
static_assert(kPlayBlockBytes == kPlayBlockFrames * kBytesPerFrame);
// Each block splits into whole pieces, so the loop in EffectPass::run never copies past the
// block's end.
static_assert(kPlayBlockBytes % kPieceBytes == 0);

}  // namespace

void Event::set() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_set = true;
    }
    // Notifying after the lock is released lets woken waiters take the mutex at once.
    m_changed.notify_all();
}

void Event::reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = false;
}

bool Event::isSet() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_set;
}

void Event::wait() const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate guards against spurious wakeups, and the event stays set until reset() is
    // called.
    m_changed.wait(lock, [this] { return m_set; });
}

void ReaderSignals::blockConsumed() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_consumed;
    }
    m_changed.notify_all();
}

void ReaderSignals::stopReading() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_exit = true;
    }
    m_changed.notify_all();
}

bool ReaderSignals::stopRequested() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_exit;
}

void ReaderSignals::abort() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_abort = true;
    }
    m_changed.notify_all();
}

ReaderSignals::Wake ReaderSignals::wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_abort || m_consumed > 0; });
    // Abort is checked first, so it wins over a pending consumed block or stop request.
    if (m_abort)
        return Wake::Abort;
    return m_exit ? Wake::Exit : Wake::Consumed;
}

void ReaderSignals::takeConsumed() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The guard keeps the count from going below zero if takeConsumed() is called more often than
    // blockConsumed().
    if (m_consumed > 0)
        --m_consumed;
}

int EffectPass::latency() const {
    return active() ? host->totalLatency() : 0;
}

void EffectPass::run(std::uint8_t* block) const {
    if (!active())
        return;
    const double volume = mixer->masterVolume();
    // The copy into an int16 array lets the plug-ins work on aligned samples rather than the byte
    // block.
    std::int16_t piece[2 * kPieceFrames];
    for (std::size_t at = 0; at < kPlayBlockBytes; at += kPieceBytes) {
        std::memcpy(piece, block + at, kPieceBytes);
        host->processBlock(piece, volume);
        std::memcpy(block + at, piece, kPieceBytes);
    }
}

WaveReaderThread::WaveReaderThread(std::vector<std::string> playList, std::int64_t startFrame,
                                   EffectPass effects, PlayRing& slots,
                                   ReaderSignals& readerSignals)
    : m_playList(std::move(playList)),
      m_slots(slots),
      m_signals(readerSignals),
      m_effects(effects),
      m_carry(kPlayBlockBytes),
      m_work(kPlayBlockBytes) {
    // Header scan: where each file's samples start and end. A file without a readable header
    // keeps offset 0 and end 0 and ends the stream when it is reached.
    m_startOffsets.assign(m_playList.size(), 0);
    m_dataEnds.assign(m_playList.size(), 0);
    for (std::size_t i = 0; i < m_playList.size(); ++i) {
        const std::optional<wave::WaveInfo> info = wave::readWaveHeader(m_playList[i]);
        if (!info)
            continue;
        const std::uint64_t frameBytes = info->format.frameBytes();
        m_startOffsets[i] = info->dataOffset;
        // The data length is rounded down to whole frames: 10 data bytes with 4-byte frames end 8
        // bytes after the offset.
        m_dataEnds[i] = info->dataOffset + info->dataBytes / frameBytes * frameBytes;
        if (i == 0) {
            const std::uint64_t skip =
                static_cast<std::uint64_t>(std::max<std::int64_t>(0, startFrame));
            // A negative startFrame starts at the data offset, and a start past the end clamps to
            // the data end, so the first file then gives no audio.
            m_startOffsets[0] = std::min(m_dataEnds[0], m_startOffsets[0] + skip * frameBytes);
        }
    }
    openFile(0);

    // The first latency frames of processed output are thrown away. With a latency of 6000, two
    // blocks run (880, then -4240 remain), and the last 4240 frames (16960 bytes) are kept as the
    // carry for slot 0. The tail later feeds the same latency in silence.
    m_prerollFrames = m_tailFrames = m_effects.latency();
    while (m_prerollFrames > 0) {
        readBlock();
        m_effects.run(m_work.data());
        m_prerollFrames -= kPlayBlockFrames;
    }
    if (m_prerollFrames < 0) {
        m_carryBytes = static_cast<std::size_t>(-m_prerollFrames) * kBytesPerFrame;
        std::memcpy(m_carry.data(), m_work.data() + kPlayBlockBytes - m_carryBytes, m_carryBytes);
    }
    for (PlayBlock& slot : m_slots)
        refill(slot);
    m_nextSlot = 0;
}

WaveReaderThread::~WaveReaderThread() {
    if (m_thread.joinable()) {
        // The thread may be blocked in wait(), so abort() must wake it before join() can return.
        m_signals.abort();
        m_thread.join();
    }
    closeFile();
}

void WaveReaderThread::start() {
    m_thread = std::thread([this] { run(); });
    raiseToRealTimePriority(m_thread);
}

void WaveReaderThread::join() {
    if (m_thread.joinable())
        m_thread.join();
}

void WaveReaderThread::run() {
    // A short play list can reach its final block while the constructor is still filling the
    // slots, and then the thread has nothing left to do.
    if (m_stopped)
        return;
    for (;;) {
        const ReaderSignals::Wake wake = m_signals.wait();
        if (wake == ReaderSignals::Wake::Abort)
            return;
        if (m_nextSlot >= kPlayRingSlots)
            m_nextSlot = 0;
        PlayBlock& slot = m_slots[static_cast<std::size_t>(m_nextSlot)];
        refill(slot);
        // On Exit, the refilled slot becomes the final block and the thread ends without counting
        // it off.
        if (wake == ReaderSignals::Wake::Exit) {
            slot.isLast = 1;
            return;
        }
        if (m_stopped)
            return;
        ++m_nextSlot;
        // Each block is counted off only after its refill, so a second consumed block keeps the
        // count above zero and is not lost.
        m_signals.takeConsumed();
    }
}

void WaveReaderThread::refill(PlayBlock& slot) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_stopped)
        return;
    if (m_file) {
        readBlock();
    } else {
        // All files consumed: silence through the chains flushes the plug-ins' delayed output.
        m_tailFrames -= kPlayBlockFrames;
        std::fill(m_work.begin(), m_work.end(), 0);
        if (m_tailFrames < 0) {
            slot.isLast = 1;
            m_stopped = true;
        }
    }
    m_effects.run(m_work.data());
    // Output runs one carry behind: the slot starts with the previous block's tail, followed by
    // the head of this one.
    if (m_carryBytes > 0) {
        std::memcpy(slot.data.data(), m_carry.data(), m_carryBytes);
        std::memcpy(slot.data.data() + m_carryBytes, m_work.data(), kPlayBlockBytes - m_carryBytes);
        std::memcpy(m_carry.data(), m_work.data() + kPlayBlockBytes - m_carryBytes, m_carryBytes);
    } else {
        std::memcpy(slot.data.data(), m_work.data(), kPlayBlockBytes);
    }
    // Stored last: the player loads it before copying the block (release, then acquire).
    slot.fileIndex.store(m_currentFile, std::memory_order_release);
}

void WaveReaderThread::readBlock() {
    std::fill(m_work.begin(), m_work.end(), 0);
    std::size_t have = 0;
    while (have < kPlayBlockBytes && m_file) {
        const std::size_t wanted = kPlayBlockBytes - have;
        const std::size_t allowed =
            static_cast<std::size_t>(std::min<std::uint64_t>(wanted, m_fileEnd - m_filePos));
        const std::size_t got = allowed ? std::fread(m_work.data() + have, 1, allowed, m_file) : 0;
        have += got;
        m_filePos += got;
        // A short read means this file's data end was reached or fread failed; either way the next
        // file is opened.
        if (got < wanted) {
            // The end of this file: the next one continues the same block.
            closeFile();
            openFile(m_currentFile + 1);
        }
    }
}

// Opens play-list file `index` at its start offset. A file that cannot be opened ends the
// stream there, as if every file had been read.
bool WaveReaderThread::openFile(int index) {
    closeFile();
    // When the index runs past the list, m_currentFile equals the list size and m_file stays null,
    // which refill() treats as all files consumed.
    m_currentFile = std::min<int>(index, static_cast<int>(m_playList.size()));
    if (index >= static_cast<int>(m_playList.size()))
        return false;
    const auto i = static_cast<std::size_t>(index);
    // A data end of 0 marks a file whose header could not be read during the scan.
    if (m_dataEnds[i] == 0)
        return false;
    m_file = std::fopen(m_playList[i].c_str(), "rb");
    if (!m_file)
        return false;
    if (std::fseek(m_file, static_cast<long>(m_startOffsets[i]), SEEK_SET) != 0) {
        closeFile();
        return false;
    }
    m_filePos = m_startOffsets[i];
    m_fileEnd = m_dataEnds[i];
    return true;
}

void WaveReaderThread::closeFile() {
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

void raiseToRealTimePriority(std::thread& thread) {
    sched_param param{};
    // This asks for the highest SCHED_FIFO priority.
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    // Without the right to real-time scheduling the thread keeps its normal priority.
    (void)pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &param);
}

}  // namespace mirelva::audio
