#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "synthesis/PhoneNode.h"

namespace mirelva::prosody {

// A phoneme label: its name from the label name table and its duration.
struct Label {
    char name[4] = {};
    int32_t durationMs = 0;
};

// Aligns the reference (the engine's synthesis of the sentence, with known label starts) to the
// recording by dynamic time warping of cepstral features, and carries the label starts over.
class CSegmentLabel {
  public:
    // Label starts in reference samples → label starts in recording samples (`out`, labelCount
    // values). Non-negative on success, negative on failure.
    static int segmentation(std::size_t referenceLength, const int16_t* reference, int labelCount,
                            const std::size_t* referenceStarts, const char* const* names,
                            bool noiseReduction, std::size_t recordingLength,
                            const int16_t* recording, int step, std::size_t* out);
};

// Builds the label list from the reference phone list (a final "QQ" of 800 ms appended when
// missing) and times it on the recording section. 0, or 2 (memory), 6 (more than 256 labels),
// 7 (alignment failed).
int extractLabel(const int16_t* recording, std::size_t recordingLength, int rate,
                 const PhoneNode* referenceList, const int16_t* reference,
                 std::size_t referenceLength, std::vector<Label>* labels);

}  // namespace mirelva::prosody
