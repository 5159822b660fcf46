#pragma once

#include <cstddef>
#include <cstdint>

namespace mirelva::prosody {

// Finds where speech begins and ends in a whole recording.
class SpeechSectionFinder {
  public:
    virtual ~SpeechSectionFinder() = default;
    // start and end in samples; false when no speech section can be searched for.
    virtual bool detect(int rate, const int16_t* samples, std::size_t count, std::size_t* start,
                        std::size_t* end) = 0;
};

// Energy-based detection with onset repair, offset removal, a noise-floor histogram and a
// second search on the time-reversed signal for slow fades.
class VoiceActivityDetector : public SpeechSectionFinder {
  public:
    bool detect(int rate, const int16_t* samples, std::size_t count, std::size_t* start,
                std::size_t* end) override;
};

namespace vad {
// The energy segment search alone: first segment start s0 and length L in samples (0 and 0
// without a segment); false when it cannot run.
bool searchSegments(int rate, const int16_t* samples, std::size_t count, std::size_t* s0,
                    std::size_t* length);
}  // namespace vad

}  // namespace mirelva::prosody
