/*
 * Creates, shares and frees the reference-counted record behind a row's synthesis state. The
 * record starts with a count of 1, and each retain adds one. The release that brings the count to
 * zero closes the stream, removes the state and wave files, and deletes the record.
 */
#include "synthesis/SentenceData.h"

#include "platform/TempFolder.h"

#include <unistd.h>

namespace mirelva::synthesis {

SentenceData* newSentenceData(const platform::TempFolder& temp) {
    int fd = -1;
    std::string path = temp.createFile('P', &fd);
    if (path.empty()) {
        return nullptr;
    }
    // If the stream cannot be opened, the descriptor is closed and the file removed, so a failure
    // leaves nothing in the temporary folder.
    std::FILE* f = ::fdopen(fd, "w+b");
    if (!f) {
        ::close(fd);
        ::unlink(path.c_str());
        return nullptr;
    }
    auto* data = new SentenceData;
    data->stateFile = f;
    data->stateFilePath = std::move(path);
    data->refCount = 1;
    return data;
}

void retainSentenceData(SentenceData* data) {
    if (data) {
        ++data->refCount;
    }
}

void releaseSentenceData(SentenceData* data) {
    // The count is decremented before it is tested, so only the release that reaches zero goes on
    // to clean up.
    if (!data || --data->refCount > 0) {
        return;
    }
    if (data->stateFile) {
        std::fclose(data->stateFile);
    }
    if (!data->stateFilePath.empty()) {
        ::unlink(data->stateFilePath.c_str());
    }
    if (!data->waveFilePath.empty()) {
        ::unlink(data->waveFilePath.c_str());
    }
    delete data;
}

}  // namespace mirelva::synthesis
