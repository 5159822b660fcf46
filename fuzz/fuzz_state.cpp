// Loads arbitrary bytes as a pitch editor state stream and checks what a load promises: it
// never fails, every loaded point lies in 110-784 Hz, each segment has the point count of its
// durations and lies where the view can place it; the stored checksum reader agrees with the
// load. The loaded model must then
// save and turn into phrases.
#include "pitcheditor/PitchEditorState.h"
#include "pitcheditor/ViewMath.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using mirelva::pitcheditor::PitchEditorState;
using mirelva::pitcheditor::pitchPointCount;
using mirelva::pitcheditor::PitchSegment;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* stream = std::tmpfile();
    if (!stream) {
        return 0;
    }
    if (size > 0 && std::fwrite(data, 1, size, stream) != size) {
        std::fclose(stream);
        return 0;
    }
    std::rewind(stream);
    PitchEditorState state;
    state.loadState(stream);
    std::rewind(stream);
    const auto checksum = PitchEditorState::storedChecksum(stream);
    std::fclose(stream);

    for (const PitchSegment& segment : state.model().segments) {
        if (segment.pitchCount() != pitchPointCount(int64_t(segment.headMs) + segment.tailMs)) {
            std::abort();
        }
        // The view places every segment on its frame axis (UBSan watches the conversion).
        if (mirelva::pitcheditor::frameOfMs(segment.endMs()) < 0) {
            std::abort();
        }
        for (double hz : segment.pitchHz) {
            if (!(hz >= 110.0 && hz <= 784.0)) {
                std::abort();
            }
        }
    }
    // A load that got as far as the checksum read the same one (a load that stopped early
    // leaves 0).
    if (checksum && state.checksum() != 0 && *checksum != state.checksum()) {
        std::abort();
    }

    // Whatever was loaded saves and phrases without trouble.
    std::FILE* out = std::fopen("/dev/null", "wb");
    if (out) {
        state.saveState(out);
        std::fclose(out);
    }
    mirelva::pitcheditor::FixedSettingsFactors neutral;
    size_t cursor = 0;
    while (cursor < state.model().segments.size()) {
        const size_t before = cursor;
        state.nextPhrase(cursor, neutral);
        if (cursor <= before) {
            break;  // out of memory
        }
    }
    return 0;
}
