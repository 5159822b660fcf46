#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "wave/WaveFile.h"

namespace mirelva::prosody {

// Reads a recording: "RIFF", "WAVE", a "fmt " chunk and, after it, the "data" chunk; other
// chunks before "data" (LIST, fact, cue …) are skipped. A file without that order, or with a
// chunk before "data" that runs past its end, fails. The format is handed back unchecked (the
// caller compares the rate); the data size is the declared one, so reads past the file's end
// fail.
class RecordingReader {
  public:
    RecordingReader() = default;
    virtual ~RecordingReader();
    RecordingReader(const RecordingReader&) = delete;
    RecordingReader& operator=(const RecordingReader&) = delete;

    virtual bool open(const std::string& path, wave::WaveFormat* format);
    virtual void close();
    // Reads min(capacity, bytes left); fails when fewer bytes arrive. `last` tells whether the
    // data chunk is now read to its end.
    virtual bool readChunk(void* buffer, uint32_t capacity, uint32_t* bytesRead, bool* last);
    virtual bool read(void* buffer, uint32_t capacity, uint32_t* bytesRead);
    virtual uint32_t dataSize() const { return m_dataSize; }

  private:
    std::FILE* m_file = nullptr;
    uint32_t m_dataSize = 0;
    uint32_t m_left = 0;
};

}  // namespace mirelva::prosody
