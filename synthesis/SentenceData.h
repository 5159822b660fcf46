#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace mirelva::platform {
class TempFolder;
}

namespace mirelva::synthesis {

// The synthesis state a sentence row keeps outside the pitch editor: its private state stream
// (a "P" file in the temporary folder) and its synthesized wave file. Shared by the row and the
// row-list undo snapshots, and counted; the last release deletes both files.
// Used on the user-interface thread only.
struct SentenceData {
    std::FILE* stateFile = nullptr;  // open for binary read and write
    std::string stateFilePath;
    std::string waveFilePath;  // empty = never synthesized
    int32_t refCount = 0;
};

// A new record with an empty "P" state file, its count taken by the caller (1). Null when the
// state file cannot be created: the row then cannot hold synthesis state and must be refused.
SentenceData* newSentenceData(const platform::TempFolder& temp);

void retainSentenceData(SentenceData* data);

// Drops one count; at zero closes the stream, deletes the state file and the wave file and
// frees the record.
void releaseSentenceData(SentenceData* data);

// A counted reference to a SentenceData, for rows and snapshots.
class SentenceDataRef {
  public:
    SentenceDataRef() = default;
    // Adopts a count already taken (as newSentenceData returns it).
    static SentenceDataRef adopt(SentenceData* data) {
        SentenceDataRef r;
        r.m_data = data;
        return r;
    }
    SentenceDataRef(const SentenceDataRef& o) : m_data(o.m_data) { retainSentenceData(m_data); }
    SentenceDataRef(SentenceDataRef&& o) noexcept : m_data(std::exchange(o.m_data, nullptr)) {}
    SentenceDataRef& operator=(SentenceDataRef o) noexcept {
        std::swap(m_data, o.m_data);
        return *this;
    }
    ~SentenceDataRef() { releaseSentenceData(m_data); }

    SentenceData* get() const { return m_data; }
    SentenceData* operator->() const { return m_data; }
    explicit operator bool() const { return m_data != nullptr; }

  private:
    SentenceData* m_data = nullptr;
};

}  // namespace mirelva::synthesis
