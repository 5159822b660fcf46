#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace mirelva::prosody {

// Fundamental-frequency extraction every 12.8 ms. The base variant scores lags by the
// autocorrelation of the linear-prediction residual; Cepstrum and ShortWindow by the real cepstrum
// of a 1024-point spectrum (ShortWindow with a shorter window and a low-pass at twice the upper
// bound). All three track the lag with dynamic programming.
class PitchExtractor {
  public:
    PitchExtractor();
    virtual ~PitchExtractor();
    virtual void setInput(const int16_t* samples, std::size_t count, int rate);
    virtual bool extract(int low, int high, int threshold);
    // Hz per frame (0 unvoiced), false before a successful extract().
    virtual bool getResult(std::vector<int32_t>* pitch, int* frameCount, int* maxPitch,
                           int* minPitch) const;

  protected:
    enum class Kind { Lpc, Cepstrum, ShortWindow };
    explicit PitchExtractor(Kind kind);

  private:
    bool run();

    Kind m_kind;
    const int16_t* m_samples = nullptr;
    std::size_t m_count = 0;
    int m_rate = 11025;
    int m_low = 50;
    int m_high = 600;
    int m_threshold = 10;
    std::vector<int32_t> m_pitch;
    std::vector<double> m_times;
    int m_frameCount = 0;
    int m_minPitch = 0;
    int m_maxPitch = 400;
    bool m_done = false;
};

class CepstrumPitchExtractor : public PitchExtractor {
  public:
    CepstrumPitchExtractor();
};

class ShortWindowPitchExtractor : public PitchExtractor {
  public:
    ShortWindowPitchExtractor();
};

// The lag tracking shared by the extractors: one lag index per frame maximizing the summed
// scores, where the index may move by at most limits[j] between consecutive frames into index j.
// A predecessor with an equal total loses to the same index and otherwise the smallest index wins;
// the path ends at the largest final total (smallest index on ties). Storage for `frames` frames
// is allocated up front; at most 32767 lags.
class LagTracker {
  public:
    LagTracker(std::vector<int> limits, std::size_t frames);
    // limits.size() scores of the next frame; frames beyond the preallocated count are ignored.
    void addFrame(const double* scores);
    // One lag index per added frame.
    std::vector<int> path() const;

  private:
    std::vector<int> m_limits;
    std::vector<double> m_total;
    std::vector<double> m_next;
    std::vector<int16_t> m_back;  // frames × lags predecessor indices
    std::size_t m_capacity;
    std::size_t m_frames = 0;
};

// Octave correction of one value: halved while above high, doubled while positive and below low.
int correctOctave(int hz, int low, int high);

// The range and variant chosen from the speaker's base pitch.
struct PitchSelection {
    int low = 50;
    int high = 800;
    bool shortWindow = false;  // ShortWindow when high exceeds 800 Hz, else Cepstrum
};
PitchSelection selectPitchVariant(int basePitch);

// The base pitch: the smallest positive value of the base variant over the speech section
// (threshold 10, then 2); nullopt when there is none.
std::optional<int> extractPitchWithBase(const int16_t* samples, std::size_t count, int rate);

// The main extraction with the variant selected from basePitch over the given samples (the caller
// has already skipped a leading "Q" label): 12.8 ms values, values outside 1 … 999 set to 0.
// False when the extractor fails.
bool extractPitchWithSelector(const int16_t* samples, std::size_t count, int rate, int basePitch,
                              std::vector<int32_t>* pitch);

// 12.8 ms values onto the 8 ms grid (10 frames give 15 values).
std::vector<int32_t> resampleTo8ms(const std::vector<int32_t>& pitch);

}  // namespace mirelva::prosody
