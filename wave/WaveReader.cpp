#include "wave/ByteOrder.h"
#include "wave/WaveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace mirelva::wave {

namespace {

// Random-access bytes with a known end. readAt() fills `out` completely or fails; it never
// touches anything past size().
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    virtual bool readAt(uint64_t offset, uint8_t* out, size_t count) const = 0;
};

class MemorySource : public ByteSource {
  public:
    MemorySource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint64_t size() const override { return m_size; }
    bool readAt(uint64_t offset, uint8_t* out, size_t count) const override {
        if (offset > m_size || count > m_size - offset) {
            return false;
        }
        std::memcpy(out, m_data + offset, count);
        return true;
    }

  private:
    const uint8_t* m_data;
    size_t m_size;
};

class FileSource : public ByteSource {
  public:
    FileSource(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    uint64_t size() const override { return m_size; }
    bool readAt(uint64_t offset, uint8_t* out, size_t count) const override {
        if (offset > m_size || count > m_size - offset) {
            return false;
        }
        while (count > 0) {
            const ssize_t got = ::pread(m_fd, out, count, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return false;  // read error, or the file shrank since it was measured
            }
            out += got;
            offset += static_cast<uint64_t>(got);
            count -= static_cast<size_t>(got);
        }
        return true;
    }

  private:
    int m_fd;
    uint64_t m_size;
};

struct Chunk {
    uint64_t dataStart;  // position of the chunk's first content byte
    uint32_t size;       // declared size, not checked against the file
};

// Finds the first chunk named `id` whose 8-byte header lies within [begin, end). Chunks are
// padded to even sizes. Every step moves forward by at least 8 bytes and positions stay below
// 2^34, so damaged sizes can neither loop nor overflow.
std::optional<Chunk> findChunk(const ByteSource& source, const char* id, uint64_t begin,
                               uint64_t end) {
    uint64_t pos = begin;
    while (pos + 8 <= end) {
        uint8_t header[8];
        if (!source.readAt(pos, header, sizeof header)) {
            return std::nullopt;
        }
        const uint32_t size = readLE32(&header[4]);
        if (std::memcmp(header, id, 4) == 0) {
            return Chunk{pos + 8, size};
        }
        pos += 8 + uint64_t{size} + (size & 1u);
    }
    return std::nullopt;
}

std::optional<WaveInfo> fail(WaveError* error, WaveError what) {
    if (error != nullptr) {
        *error = what;
    }
    return std::nullopt;
}

std::optional<WaveInfo> parse(const ByteSource& source, WaveError* error) {
    const uint64_t fileSize = source.size();

    // The RIFF chunk header and its form type, which is not checked.
    uint8_t riff[12];
    if (!source.readAt(0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0) {
        return fail(error, WaveError::NotRiff);
    }
    // A RIFF size past the end of the file (unpatched or streamed) ends at the file's end.
    const uint64_t riffEnd = std::min<uint64_t>(8 + uint64_t{readLE32(&riff[4])}, fileSize);

    const auto fmt = findChunk(source, "fmt ", sizeof riff, riffEnd);
    if (!fmt) {
        return fail(error, WaveError::NoFormat);
    }
    if (fmt->size > fileSize - fmt->dataStart) {
        return fail(error, WaveError::TruncatedFormat);
    }
    if (fmt->size < 16) {
        return fail(error, WaveError::BadFormat);
    }
    uint8_t record[WaveFormat::kSize];
    const size_t kept = std::min<size_t>(fmt->size, sizeof record);
    if (!source.readAt(fmt->dataStart, record, kept)) {
        return fail(error, WaveError::TruncatedFormat);
    }
    WaveInfo info;
    info.format = WaveFormat::fromBytes(record, kept);
    const uint32_t frameBytes = info.format.frameBytes();
    if (frameBytes == 0) {
        return fail(error, WaveError::BadFormat);
    }

    const uint64_t afterFmt = fmt->dataStart + fmt->size + (fmt->size & 1u);
    const auto data = findChunk(source, "data", afterFmt, riffEnd);
    if (!data || data->dataStart > std::numeric_limits<uint32_t>::max()) {
        return fail(error, WaveError::NoData);
    }
    info.dataOffset = static_cast<uint32_t>(data->dataStart);
    // Writers that crash or stream leave a size past the end; keep the samples that exist.
    info.dataBytes =
        static_cast<uint32_t>(std::min<uint64_t>(data->size, fileSize - data->dataStart));
    info.frameCount = info.dataBytes / frameBytes;
    if (error != nullptr) {
        *error = WaveError::None;
    }
    return info;
}

}  // namespace

const char* waveErrorText(WaveError error) {
    switch (error) {
        case WaveError::None:
            return "no error";
        case WaveError::CannotOpen:
            return "the file cannot be opened";
        case WaveError::NotRiff:
            return "not a RIFF file";
        case WaveError::NoFormat:
            return "no format chunk";
        case WaveError::TruncatedFormat:
            return "the format chunk is cut short";
        case WaveError::BadFormat:
            return "unusable format chunk";
        case WaveError::NoData:
            return "no data chunk after the format chunk";
    }
    return "unknown wave error";
}

std::optional<WaveInfo> readWaveHeader(const std::string& path, WaveError* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail(error, WaveError::CannotOpen);
    }
    // Only a regular file has a size to check chunks against (a directory opens, too).
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return fail(error, WaveError::CannotOpen);
    }
    const FileSource source(fd, static_cast<uint64_t>(status.st_size));
    auto info = parse(source, error);
    ::close(fd);
    return info;
}

std::optional<WaveInfo> parseWaveHeader(const uint8_t* data, size_t size, WaveError* error) {
    const MemorySource source(data, size);
    return parse(source, error);
}

}  // namespace mirelva::wave
