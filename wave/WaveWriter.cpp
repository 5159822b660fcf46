#include "wave/ByteOrder.h"
#include "wave/WaveFile.h"

#include <cstring>
#include <limits>
#include <utility>

namespace mirelva::wave {

namespace {

constexpr uint32_t kRiffSizeOffset = 4;
constexpr uint32_t kDataSizeOffset = 42;
// The RIFF size counts everything after its own field: "WAVE", the fmt chunk and the data
// chunk header, 38 bytes, plus the samples.
constexpr uint32_t kRiffOverhead = WaveWriter::kHeaderSize - 8;
constexpr uint32_t kMaxDataBytes = std::numeric_limits<uint32_t>::max() - kRiffOverhead;
// Size written until close() knows the real one: "unknown", read as "up to the end of file".
constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;
constexpr size_t kFileBuffer = 64 * 1024;

// Samples go to the file as they lie in memory.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wave data is little-endian");

bool writeSizeAt(std::FILE* file, long offset, uint32_t value) {
    uint8_t bytes[4];
    writeLE32(bytes, value);
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fwrite(bytes, 1, 4, file) == 4;
}

}  // namespace

WaveWriter::~WaveWriter() {
    close();
}

WaveWriter::WaveWriter(WaveWriter&& other) noexcept
    : m_file(std::exchange(other.m_file, nullptr)),
      m_channels(other.m_channels),
      m_dataBytes(other.m_dataBytes),
      m_frames(other.m_frames),
      m_failed(other.m_failed) {}

WaveWriter& WaveWriter::operator=(WaveWriter&& other) noexcept {
    if (this != &other) {
        close();
        m_file = std::exchange(other.m_file, nullptr);
        m_channels = other.m_channels;
        m_dataBytes = other.m_dataBytes;
        m_frames = other.m_frames;
        m_failed = other.m_failed;
    }
    return *this;
}

bool WaveWriter::create(const std::string& path, uint16_t channels, uint32_t sampleRate) {
    const uint32_t blockAlign = channels * 2u;
    if (m_file != nullptr || channels == 0 || blockAlign > std::numeric_limits<uint16_t>::max() ||
        sampleRate > std::numeric_limits<uint32_t>::max() / blockAlign) {
        return false;
    }
    // "e": the descriptor must not leak into the plug-in scanner or other child processes.
    std::FILE* file = std::fopen(path.c_str(), "wbe");
    if (file == nullptr) {
        return false;
    }
    // A large buffer keeps per-call cost to a copy; the file system sees few, large writes.
    std::setvbuf(file, nullptr, _IOFBF, kFileBuffer);

    uint8_t header[kHeaderSize];
    std::memcpy(&header[0], "RIFF", 4);
    writeLE32(&header[4], kUnknownSize);
    std::memcpy(&header[8], "WAVEfmt ", 8);
    writeLE32(&header[16], WaveFormat::kSize);
    const auto format = WaveFormat::pcm16(channels, sampleRate).toBytes();
    std::memcpy(&header[20], format.data(), format.size());
    std::memcpy(&header[38], "data", 4);
    writeLE32(&header[42], kUnknownSize);

    m_file = file;
    m_channels = channels;
    m_dataBytes = 0;
    m_frames = 0;
    m_failed = std::fwrite(header, 1, sizeof header, file) != sizeof header;
    return true;
}

bool WaveWriter::appendFrames(const int16_t* interleaved, size_t frames) {
    if (m_file == nullptr || m_failed) {
        return false;
    }
    const size_t frameBytes = m_channels * 2u;
    if (frames > (kMaxDataBytes - m_dataBytes) / frameBytes) {
        // The sizes could no longer be stored; the file keeps what fitted and close() fails.
        m_failed = true;
        return false;
    }
    const size_t samples = frames * m_channels;
    m_failed = std::fwrite(interleaved, 2, samples, m_file) != samples;
    if (m_failed) {
        return false;
    }
    m_dataBytes += static_cast<uint32_t>(samples * 2);
    m_frames += frames;
    return true;
}

bool WaveWriter::close() {
    if (m_file == nullptr) {
        return false;
    }
    // The sizes are patched even after a failed write: the reader clamps the data chunk to
    // what is on disk, so whatever did get written stays readable.
    bool ok = !m_failed;
    ok = writeSizeAt(m_file, kRiffSizeOffset, kRiffOverhead + m_dataBytes) && ok;
    ok = writeSizeAt(m_file, kDataSizeOffset, m_dataBytes) && ok;
    ok = std::fflush(m_file) == 0 && ok;
    ok = std::ferror(m_file) == 0 && ok;
    ok = std::fclose(m_file) == 0 && ok;
    m_file = nullptr;
    m_failed = false;
    return ok;
}

}  // namespace mirelva::wave
