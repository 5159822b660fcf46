#include "prosody/RecordingReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace mirelva::prosody {

namespace {

uint32_t readLe32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

// Opens `path` for reading only when it is a regular file, and gives its size. The open does not
// block, so a FIFO (or a device) named as the recording is refused instead of waited on.
std::FILE* openRegularFile(const std::string& path, uint64_t* size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    const int flags = ::fcntl(fd, F_GETFL);
    std::FILE* file = nullptr;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && flags >= 0 &&
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
        file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    *size = uint64_t(status.st_size);
    return file;
}

// Walks the chunks after "RIFF" and "WAVE" up to the data chunk's header: the first "fmt "
// chunk gives the format record (at most its first 18 bytes); every other chunk before "data"
// is skipped with its pad byte. A chunk that would end past the file, a "data" chunk before
// "fmt " or a file that ends before "data" fails. Every step moves at least 8 bytes forward
// within the file, so damaged sizes can neither loop nor overflow.
bool findData(std::FILE* file, uint64_t fileSize, uint8_t* record, size_t* recordBytes,
              uint32_t* dataSize) {
    uint64_t position = 12;
    bool haveFormat = false;
    for (;;) {
        uint8_t header[8];
        if (std::fread(header, 1, sizeof header, file) != sizeof header)
            return false;
        position += sizeof header;
        const uint32_t size = readLe32(header + 4);
        if (std::memcmp(header, "data", 4) == 0) {
            *dataSize = size;
            return haveFormat;
        }
        const uint64_t padded = uint64_t{size} + (size & 1u);
        if (position > fileSize || padded > fileSize - position)
            return false;
        uint64_t skip = padded;
        if (!haveFormat && std::memcmp(header, "fmt ", 4) == 0) {
            *recordBytes = std::min<size_t>(size, wave::WaveFormat::kSize);
            if (std::fread(record, 1, *recordBytes, file) != *recordBytes)
                return false;
            skip -= *recordBytes;
            haveFormat = true;
        }
        if (skip != 0 && std::fseek(file, long(skip), SEEK_CUR) != 0)
            return false;
        position += padded;
    }
}

}  // namespace

RecordingReader::~RecordingReader() {
    close();
}

bool RecordingReader::open(const std::string& path, wave::WaveFormat* format) {
    close();
    uint64_t fileSize = 0;
    m_file = openRegularFile(path, &fileSize);
    if (!m_file)
        return false;

    uint8_t riff[12];
    bool ok = std::fread(riff, 1, sizeof riff, m_file) == sizeof riff &&
              std::memcmp(riff, "RIFF", 4) == 0 && std::memcmp(riff + 8, "WAVE", 4) == 0;
    uint8_t record[wave::WaveFormat::kSize] = {};
    size_t recordBytes = 0;
    uint32_t dataSize = 0;
    ok = ok && findData(m_file, fileSize, record, &recordBytes, &dataSize);
    if (!ok) {
        close();
        return false;
    }
    if (format)
        *format = wave::WaveFormat::fromBytes(record, recordBytes);
    m_dataSize = dataSize;
    m_left = dataSize;
    return true;
}

void RecordingReader::close() {
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_dataSize = 0;
    m_left = 0;
}

bool RecordingReader::readChunk(void* buffer, uint32_t capacity, uint32_t* bytesRead, bool* last) {
    const bool ok = read(buffer, capacity, bytesRead);
    if (last)
        *last = m_left == 0;
    return ok;
}

bool RecordingReader::read(void* buffer, uint32_t capacity, uint32_t* bytesRead) {
    if (bytesRead)
        *bytesRead = 0;
    if (!m_file || (!buffer && capacity != 0))
        return false;
    const uint32_t wanted = std::min(capacity, m_left);
    const auto got = static_cast<uint32_t>(std::fread(buffer, 1, wanted, m_file));
    m_left -= got;
    if (bytesRead)
        *bytesRead = got;
    return got == wanted;
}

}  // namespace mirelva::prosody
