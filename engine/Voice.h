#pragma once

// The voice: an HTS voice driven through the HTS engine API. It predicts durations and pitch
// for full-context labels and renders labels with given durations and pitch into samples.
// One Voice per engine handle; not for two threads at once. Nothing a caller passes may make
// the HTS engine end the process: inputs are checked before they reach it.

#include <memory>
#include <string>
#include <vector>

namespace mirelva::engine {

struct VoiceProsody {
    std::vector<int> frames;   // per label: its length in frames
    std::vector<double> f0Hz;  // per frame: the pitch, 0 = unvoiced
};

struct RenderOptions {
    double volume = 1.0;      // linear gain of the output
    double postFilter = 0.4;  // spectral emphasis (the HTS "beta"); higher = crisper
    double allPass = -1;      // frequency warping ("alpha"); < 0 = the voice's own
    // Vocode at half the voice's rate, for output that needs nothing above a quarter of it:
    // half the cost, samples at sampleRate() / 2. Only when halfRateAvailable().
    bool halfRate = false;
    // Vocode only the frames [firstFrame, firstFrame + frameCount) (frameCount 0 = to the end):
    // the samples are those frames' alone. Parameters are still generated for every frame, so
    // the window sounds as it does in the whole render except for the vocoder starting afresh at
    // its first frame (filter memory, pulse phase, noise): what re-rendering the frames around a
    // pitch edit needs.
    size_t firstFrame = 0;
    size_t frameCount = 0;
};

class Voice {
  public:
    virtual ~Voice() = default;

    // Loads an .htsvoice file; null with a message when it cannot be used.
    static std::unique_ptr<Voice> load(const std::string& path, std::string* error);

    virtual int sampleRate() const = 0;        // the voice's own rate (48000 for ours)
    virtual double framePeriodMs() const = 0;  // 5 ms for ours
    virtual bool halfRateAvailable() const = 0;

    // The longest utterance predict() and render() take, in frames.
    virtual int maxFrames() const = 0;

    // The voice's own durations and pitch for the labels; false when it cannot.
    virtual bool predict(const std::vector<std::string>& labels, VoiceProsody* out) = 0;

    // The frames per label predict() would give, whatever their total: what the engine
    // measures an utterance by when it is too long to predict at once.
    virtual bool predictFrames(const std::vector<std::string>& labels,
                               std::vector<int>* frames) = 0;

    // Renders the labels with the given frames per label and pitch per frame (0 = unvoiced;
    // voicing the model does not have is kept unvoiced) into samples at sampleRate(), -1..1.
    virtual bool render(const std::vector<std::string>& labels, const VoiceProsody& prosody,
                        const RenderOptions& options, std::vector<double>* samples) = 0;

    // Per frame of the last successful render(), whether the vocoder voiced it (all frames, not
    // only a window's): unvoiced frames are noise alone, where two renders can be joined.
    virtual const std::vector<bool>& voicedFrames() const = 0;
};

}  // namespace mirelva::engine
