/*
 * Reads a WAVE file laid out as "RIFF"/"WAVE", then a "fmt " chunk, then directly the "data"
 * chunk. open() parses the headers and leaves the stream at the first data byte. read() and
 * readChunk() then consume the data chunk, counting down m_left from the declared size.
 */
#include "prosody/WaveFileReader.h"

#include <algorithm>
#include <cstring>

namespace mirelva::prosody {

namespace {

uint32_t readLe32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

// Reads an 8-byte chunk header; true when it is there and carries `tag`.
bool readChunkHeader(std::FILE* file, const char* tag, uint32_t* size) {
    uint8_t header[8];
    if (std::fread(header, 1, sizeof header, file) != sizeof header)
        return false;
    // Any other chunk in that position, such as LIST between "fmt " and "data", makes open fail.
    if (std::memcmp(header, tag, 4) != 0)
        return false;
    *size = readLe32(header + 4);
    return true;
}

}  // namespace

CWaveFileReader::~CWaveFileReader() {
    close();
}

bool CWaveFileReader::open(const std::string& path, audio::WaveFormat* format) {
    // Closing first releases a previously opened file and resets the counters.
    close();
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file)
        return false;

    uint8_t riff[12];
    bool ok = std::fread(riff, 1, sizeof riff, m_file) == sizeof riff &&
              std::memcmp(riff, "RIFF", 4) == 0 && std::memcmp(riff + 8, "WAVE", 4) == 0;

    // The "fmt " chunk: its first 18 bytes are the format record; a longer chunk (the
    // extensible format's 40 bytes) is skipped to its end, padded to an even size.
    uint32_t fmtSize = 0;
    ok = ok && readChunkHeader(m_file, "fmt ", &fmtSize);
    uint8_t record[audio::WaveFormat::kSize] = {};
    // For example, a 40-byte chunk has the record's bytes read and the rest skipped, while a
    // 16-byte chunk is read whole and its record stays zero-filled beyond that.
    const size_t recordBytes = std::min<size_t>(fmtSize, sizeof record);
    ok = ok && std::fread(record, 1, recordBytes, m_file) == recordBytes;
    // The odd-size pad: a 17-byte chunk reads 17 bytes and skips 1.
    const uint64_t rest = uint64_t{fmtSize} - recordBytes + (fmtSize & 1u);
    ok = ok && (rest == 0 || std::fseek(m_file, long(rest), SEEK_CUR) == 0);

    uint32_t dataSize = 0;
    ok = ok && readChunkHeader(m_file, "data", &dataSize);
    if (!ok) {
        close();
        return false;
    }
    if (format)
        *format = audio::WaveFormat::fromBytes(record, recordBytes);
    // The declared size is not checked against the file's length, so a truncated file shows up
    // later as a short read.
    m_dataSize = dataSize;
    m_left = dataSize;
    return true;
}

void CWaveFileReader::close() {
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_dataSize = 0;
    m_left = 0;
}

bool CWaveFileReader::readChunk(void* buffer, uint32_t capacity, uint32_t* bytesRead, bool* last) {
    const bool ok = read(buffer, capacity, bytesRead);
    if (last)
        *last = m_left == 0;
    return ok;
}

bool CWaveFileReader::read(void* buffer, uint32_t capacity, uint32_t* bytesRead) {
    if (bytesRead)
        *bytesRead = 0;
    if (!m_file || (!buffer && capacity != 0))
        return false;
    // With capacity 0, or the data used up, nothing is read and the call succeeds.
    const uint32_t wanted = std::min(capacity, m_left);
    const auto got = static_cast<uint32_t>(std::fread(buffer, 1, wanted, m_file));
    m_left -= got;
    if (bytesRead)
        *bytesRead = got;
    return got == wanted;
}

}  // namespace mirelva::prosody
