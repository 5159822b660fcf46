// The pitch/time core behind libVtPT.so: a Rubber Band stretcher in real-time mode that keeps
// time and pitch and scales the spectral envelope (the formants) by a ratio.
#pragma once

#include "formantfx/vtpt/VtPT.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

namespace vtpt {

// Streaming model: the caller asks process() for N frames; the core pulls input through the
// read callback until the stretcher has N frames of output and hands them back. The start of
// the stretcher's output is trimmed by its own delay (after padding its input with silence),
// so output frame n corresponds to input frame n: the core adds no latency of its own. To do
// that it reads ahead of its output by the stretcher's delay plus one analysis hop, at most
// kMaxReadAhead frames beyond the total it was asked for.
//
// Threading: process(), reset() and destruction run on one thread at a time (the plug-in's
// processing lock). setProperty() may also come from another thread: the pitch scale and the
// formant ratio are stored atomically and handed to the stretcher at the start of the next
// process(), on the processing thread. The chunk limit (104) is read by process() only.
//
// Memory: everything process() uses is allocated at creation; process() allocates nothing
// of its own (the stretcher's internals aside).
class PitchTimeCore {
  public:
    static constexpr int kChannels = 2;
    // The largest input chunk handed to the stretcher at once, and the largest chunk the core
    // ever pulls through the callback.
    static constexpr int kMaxChunk = 16384;
    // The core never reads more than this many frames beyond the total frames it was asked
    // for. The plug-in delays its input by at least this much, so the read callback never
    // overtakes the plug-in's writer.
    static constexpr int64_t kMaxReadAhead = 16384;
    static constexpr double kMinScale = 0.5;
    static constexpr double kMaxScale = 2.0;

    // Null when the arguments are unusable (channels other than 2, a sample rate outside
    // 8000..768000 Hz, no callback) or the stretcher cannot be made.
    static std::unique_ptr<PitchTimeCore> create(int channels, float sampleRate,
                                                 PitchTimeReadCallback read, void* user);
    ~PitchTimeCore();

    void setProperty(int id, double value);
    double property(int id) const;
    void reset();
    int process(float** channels, int frames);

  private:
    PitchTimeCore(PitchTimeReadCallback read, void* user);
    void applyScales();
    void prime();
    int pull(int wanted);

    PitchTimeReadCallback m_callback;
    void* m_user;
    std::unique_ptr<RubberBand::RubberBandStretcher> m_stretcher;

    std::atomic<double> m_pitchScale{1.0};    // property 100
    std::atomic<double> m_formantRatio{1.0};  // property 102
    std::atomic<int> m_chunkLimit{4096};      // property 104, frames per callback read
    double m_appliedPitch = 1.0;
    double m_appliedFormant = 1.0;

    bool m_primed = false;    // the stretcher has had its start padding since the last reset
    int m_discard = 0;        // output frames still to trim from the stretcher's start
    int64_t m_requested = 0;  // frames asked for since the last reset
    int64_t m_pulled = 0;     // frames pulled through the callback since the last reset

    std::vector<float> m_buffer[kChannels];  // input chunks, silence padding, trimmed output
    float* m_bufferPtrs[kChannels] = {};
};

}  // namespace vtpt
