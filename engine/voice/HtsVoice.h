#pragma once

// The Voice of the engine: an .htsvoice file driven through the HTS engine API.
//
// predict() runs the HTS duration and parameter steps (no waveform): the model's frames per
// label and its F0 per frame. render() runs all three steps with the caller's frames and F0:
// the state durations are set directly (the model's proportions within each label, so a label
// keeps exactly its frames even when it is shorter than the state count), the generated log-F0
// of voiced frames is overwritten, and the post-filter is applied to the generated
// mel-cepstrum before the waveform step (see MelCepstrumPostFilter.h).
//
// Everything is checked before it reaches the HTS engine, which ends the process on errors and
// crashes on some malformed labels; see HtsInputCheck.h.

#include <memory>
#include <string>
#include <vector>

#include "engine/Voice.h"

namespace mirelva::engine {

class HtsVoice final : public Voice {
  public:
    static constexpr double kMaxSeconds = 120;  // the longest utterance predict() and render() take
    static constexpr double kMinF0 = 20;        // requested F0 is clamped to [kMinF0, kMaxF0]
    static constexpr double kMaxF0 = 1000;
    static constexpr double kMaxAllPass = 0.9;  // a higher alpha makes the filter unstable

    // Loads and checks a voice; null with a message when it cannot be used.
    static std::unique_ptr<HtsVoice> open(const std::string& path, std::string* error);
    ~HtsVoice() override;

    int sampleRate() const override { return m_sampleRate; }
    double framePeriodMs() const override { return 1000.0 * m_framePeriod / m_sampleRate; }
    // Mel-cepstral voices with an even frame period (see HalfRateParameters.h).
    bool halfRateAvailable() const override;
    int framePeriodSamples() const { return m_framePeriod; }
    int statesPerLabel() const { return m_states; }
    double ownAllPass() const { return m_ownAlpha; }
    int maxFrames() const override { return m_maxFrames; }

    // predict() gives unvoiced frames 0 Hz. render() takes frames >= 0 per label (a label of 0
    // frames is left out of the sound; the total must be at least one frame) and one F0 per
    // frame: a positive F0 replaces the model's pitch on a frame the model voices, 0 keeps the
    // model's pitch there, and frames the model leaves unvoiced stay unvoiced whatever is
    // asked. With options.halfRate the samples come at half the voice's rate. Options: volume >= 0
    // (linear gain; the output is clipped to -1..1), postFilter clamped to [0, 1], allPass < 0 for
    // the voice's own, else clamped to [0, kMaxAllPass].
    bool predict(const std::vector<std::string>& labels, VoiceProsody* out) override;
    bool predictFrames(const std::vector<std::string>& labels, std::vector<int>* frames) override;
    bool render(const std::vector<std::string>& labels, const VoiceProsody& prosody,
                const RenderOptions& options, std::vector<double>* samples) override;
    const std::vector<bool>& voicedFrames() const override { return m_voiced; }

    // Why the last predict() or render() returned false.
    const std::string& lastError() const { return m_error; }

    // Off: the HTS engine's own post-filter is used (slow; kept for comparison).
    void setOwnPostFilter(bool on) { m_ownPostFilter = on; }

  private:
    struct Engine;
    explicit HtsVoice(std::unique_ptr<Engine> engine);

    bool fail(const std::string& message);
    // The duration step for checked labels; false (engine clean) when it fails.
    bool generateStates(const std::vector<std::string>& labels);
    // The frames per label of the state sequence just generated; false (engine clean) when a
    // label is longer than the voice takes.
    bool labelFrames(size_t labels, std::vector<int>* frames);
    // Makes the generated parameters of the frames [first, end) fit the vocoder at half the
    // rate and sets it to that rate.
    void halveRate(double alpha, size_t first, size_t end);

    std::unique_ptr<Engine> m_engine;
    int m_sampleRate = 0;
    int m_framePeriod = 0;
    int m_states = 0;
    int m_maxFrames = 0;
    double m_ownAlpha = 0;
    bool m_ownPostFilter = true;
    std::vector<bool> m_voiced;
    std::string m_error;
};

}  // namespace mirelva::engine
