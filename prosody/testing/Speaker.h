#pragma once

// The speech engine as a speaker with known prosody, for tests and benchmarks of the prosody
// library: sentences rendered from phone lists whose durations and pitch are changed on
// purpose, with leading silence and noise, so every boundary and pitch value is known.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/include/sabrel3.h"

namespace mirelva::prosody::testing {

struct KnownNode {
    int32_t code = 0;
    int durationMs = 0;
};

// A rendition and its truth: label start times (ms from the recording's start) of the nodes
// with a label name, and the rendered pitch contour (Hz per 8 ms from the start of the speech,
// 0 where unvoiced).
struct Recording {
    std::vector<int16_t> samples;
    int rate = 0;
    std::vector<KnownNode> nodes;       // the rendered list
    std::vector<double> labelStartsMs;  // one per timed node, in order
    std::vector<double> contour;
    int speechStartMs = 0;

    // The true pitch at a time from the recording's start (0: unvoiced or outside the speech).
    double pitchAt(double ms) const;
};

class Speaker {
  public:
    // The engine with the dictionaries in `dicFolder` (the program's dic/ folder).
    explicit Speaker(const std::string& dicFolder);
    ~Speaker();
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    const std::string& waveDictionary() const { return m_wave; }
    // The analysed string (CP932) of a sentence; empty on failure.
    std::string analyse(const std::u16string& sentence);
    // The sentence's neutral phone list rendered with durations × 1/speed and voiced pitch ×
    // pitchFactor, after leadMs of silence; white noise at snrDb below the speech's power is
    // added over everything (no noise when snrDb is 0).
    Recording render(const std::string& analysed, double speed, double pitchFactor, int leadMs,
                     double snrDb, unsigned seed);

  private:
    SABREL3_HANDLE m_engine = nullptr;
    std::string m_wave;
};

// Writes 16-bit mono samples as a WAV file.
bool writeMonoWave(const std::string& path, const std::vector<int16_t>& samples, int rate);

}  // namespace mirelva::prosody::testing
