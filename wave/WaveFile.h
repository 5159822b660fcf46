#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace mirelva::wave {

// The record of a "fmt " chunk in its 18-byte extended form. On disk it is packed and
// little-endian; toBytes() and fromBytes() convert field by field, so the host's struct layout
// never reaches a file.
struct WaveFormat {
    static constexpr size_t kSize = 18;
    static constexpr uint16_t kPcm = 1;

    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t bytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;

    // 16-bit PCM with block align and byte rate derived from the channels and rate. The caller
    // makes sure they fit their fields (see WaveWriter::create).
    static WaveFormat pcm16(uint16_t channels, uint32_t sampleRate);

    std::array<uint8_t, kSize> toBytes() const;

    // Takes the first min(size, 18) bytes; fields (or their high bytes) beyond them are zero.
    static WaveFormat fromBytes(const uint8_t* bytes, size_t size);

    // channels × bits ÷ 8: the frame size that frame counts are based on. 0 for a meaningless
    // format, which the header reader rejects.
    uint32_t frameBytes() const { return uint32_t{channels} * bitsPerSample / 8; }

    bool operator==(const WaveFormat& other) const;
    bool operator!=(const WaveFormat& other) const { return !(*this == other); }
};

// Writes a 16-bit PCM wave file in the one layout the editor produces: "RIFF", size, "WAVE",
// an 18-byte "fmt " chunk, "data", size, then interleaved samples, with no other chunks, so
// the samples always start at byte 46. Both size fields hold 0xFFFFFFFF until close() patches
// them; a file left unfinished by a crash then reads back with every sample that reached the
// disk, because the header reader clamps a data chunk to the bytes present.
//
// A writer may be used by one thread at a time. appendFrames() allocates nothing and makes one
// buffered write, so it suits the recording writer thread and the synthesis loop; it may block
// on the disk, so it does not belong in a device callback.
class WaveWriter {
  public:
    static constexpr uint32_t kHeaderSize = 46;

    WaveWriter() = default;
    // Closes an open file as close() does; its result is lost, so callers that report errors
    // call close() themselves.
    ~WaveWriter();
    WaveWriter(WaveWriter&& other) noexcept;
    WaveWriter& operator=(WaveWriter&& other) noexcept;
    WaveWriter(const WaveWriter&) = delete;
    WaveWriter& operator=(const WaveWriter&) = delete;

    // Creates `path` (replacing an existing file) and writes the header. Returns false, with no
    // file made, when the format cannot be represented (no channels, or a block align or byte
    // rate too large for its field) or this writer already has a file open; returns false when
    // the file cannot be created.
    bool create(const std::string& path, uint16_t channels, uint32_t sampleRate);

    // Appends `frames` frames of channels() interleaved samples. Returns false when no file is
    // open, an earlier write failed or the data would outgrow the 32-bit size fields; any such
    // failure on an open file also makes close() return false.
    bool appendFrames(const int16_t* interleaved, size_t frames);

    // Patches the size fields, flushes and closes. Returns true only when the file was open and
    // every write, the flush and the close succeeded, so a full disk is never reported as a
    // written file.
    bool close();

    bool isOpen() const { return m_file != nullptr; }
    uint16_t channels() const { return m_channels; }
    // Frames accepted since create(); kept after close().
    uint64_t framesWritten() const { return m_frames; }

  private:
    std::FILE* m_file = nullptr;
    uint16_t m_channels = 0;
    uint32_t m_dataBytes = 0;
    uint64_t m_frames = 0;
    bool m_failed = false;
};

enum class WaveError {
    None,
    CannotOpen,       // the file cannot be opened or is not a regular file
    NotRiff,          // the file does not start with a RIFF chunk
    NoFormat,         // no "fmt " chunk inside the RIFF chunk
    TruncatedFormat,  // the file ends inside the "fmt " chunk
    BadFormat,        // "fmt " shorter than 16 bytes, or channels × bits ÷ 8 is 0
    NoData,           // no "data" chunk after the "fmt " chunk
};

// A short English description of `error`, for logs and messages.
const char* waveErrorText(WaveError error);

// What a wave header says about the samples.
struct WaveInfo {
    WaveFormat format;        // first min(fmt size, 18) bytes of the fmt chunk, the rest zero
    uint32_t dataOffset = 0;  // file position of the first sample byte
    uint32_t dataBytes = 0;   // data chunk size, clamped to the bytes present in the file
    uint64_t frameCount = 0;  // dataBytes ÷ format.frameBytes()
};

// Reads the header of the wave file at `path`: the file must start with a RIFF chunk (its form
// type is not checked); the first "fmt " chunk inside it gives the format and the first "data"
// chunk after that gives the samples. On failure returns nothing and sets `error` when given.
// Accepted results always have dataOffset + dataBytes within the file and a non-zero frame size.
std::optional<WaveInfo> readWaveHeader(const std::string& path, WaveError* error = nullptr);

// The same reading over a whole file held in memory; the end of the buffer is the end of the file.
std::optional<WaveInfo> parseWaveHeader(const uint8_t* data, size_t size,
                                        WaveError* error = nullptr);

}  // namespace mirelva::wave
