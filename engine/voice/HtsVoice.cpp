/*
 * Wraps one loaded HTS voice and drives the engine's three steps: duration (state sequence),
 * parameter generation and waveform. open checks the file, loads it into the Engine holder and
 * records rate, frame period, states per label and alpha. predictFrames runs the duration step and
 * predict adds the parameter step, reading back frames per label and F0. render runs all three
 * steps: caller frames are written into the state durations and caller F0 into the log-F0 stream,
 * the mel-cepstrum is optionally post-filtered and halved in rate, and a window of frames is
 * vocoded. Every path ends in a refresh, through fail or directly, so the one shared engine holds
 * no streams between calls.
 */
#include "engine/voice/HtsVoice.h"

#include <HTS_engine.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/voice/HalfRateParameters.h"
#include "engine/voice/HtsInputCheck.h"
#include "engine/voice/MelCepstrumPostFilter.h"
#include "engine/voice/StateFrames.h"

namespace mirelva::engine {
namespace {

// open checks that stream 1 is a one-dimensional stream with voicing flags and that stream 0 has
// none.
constexpr size_t kSpectrumStream = 0;
constexpr size_t kLogF0Stream = 1;
constexpr size_t kLowPassStream = 2;  // the pulse low-pass of mixed excitation, when there is one

// For every frame, the index of its value in the log-F0 stream, which holds the frames the model
// voices only; -1 for an unvoiced frame. Empty when the stream does not fit `total` frames.
std::vector<long> voicedIndexes(const HTS_PStream& logF0, size_t total) {
    // Example: flags 0,1,1,0,1 with a stream length of 3 give -1,0,1,-1,2. A fourth voiced frame
    // in that case returns empty.
    std::vector<long> index(total, -1);
    size_t voiced = 0;
    for (size_t t = 0; t < total; ++t) {
        if (!logF0.msd_flag[t]) {
            continue;
        }
        if (voiced >= logF0.length) {
            return {};
        }
        index[t] = long(voiced++);
    }
    return index;
}
constexpr double kSampleScale = 1.0 / 32768;  // the HTS engine makes 16-bit-scaled samples

// Narrows the generated parameter streams to the frames [first, end) for the waveform step, and
// puts them back when it goes: the HTS engine frees the streams by their full lengths. A stream
// with voicing flags holds vectors for its voiced frames only.
class StreamWindow {
  public:
    StreamWindow(HTS_PStreamSet& set, size_t first, size_t end)
        : m_set(set), m_totalFrame(set.total_frame) {
        // Each stream's pointers and length are saved so the destructor can put back exactly what
        // the engine allocated.
        for (size_t s = 0; s < set.nstream; ++s) {
            HTS_PStream& stream = set.pstream[s];
            m_saved.push_back({stream.par, stream.length, stream.msd_flag});
            if (stream.msd_flag) {
                // A flagged stream's `par` rows exist only for voiced frames, so the window start
                // is the count of voiced flags before `first`. Example: flags 1,0,1,1 with first 2
                // and end 4 give par += 1, length 2, msd_flag += 2.
                const auto voiced = [&](size_t from, size_t to) {
                    return size_t(std::count(stream.msd_flag + from, stream.msd_flag + to, TRUE));
                };
                stream.par += voiced(0, first);
                stream.length = voiced(first, end);
                stream.msd_flag += first;
            } else {
                stream.par += first;
                stream.length = end - first;
            }
        }
        set.total_frame = end - first;
    }
    // Runs even when the waveform step fails, because the window lives in its own scope.
    ~StreamWindow() {
        for (size_t s = 0; s < m_saved.size(); ++s) {
            m_set.pstream[s].par = m_saved[s].par;
            m_set.pstream[s].length = m_saved[s].length;
            m_set.pstream[s].msd_flag = m_saved[s].msd;
        }
        m_set.total_frame = m_totalFrame;
    }
    StreamWindow(const StreamWindow&) = delete;
    StreamWindow& operator=(const StreamWindow&) = delete;

  private:
    struct Saved {
        double** par;
        size_t length;
        HTS_Boolean* msd;
    };
    HTS_PStreamSet& m_set;
    size_t m_totalFrame;
    std::vector<Saved> m_saved;
};

}  // namespace

struct HtsVoice::Engine {
    HTS_Engine hts;
    // The post-filter for the alpha last used; null until needed, or when the voice's spectrum
    // is not plain mel-cepstrum.
    std::unique_ptr<MelCepstrumPostFilter> postFilter;
    // The map to half the rate for the alpha last used; null until needed.
    std::unique_ptr<HalfRateParameters> halfRate;
    // Set by open only for "MCP," spectra at stage 0 with at least three coefficients; it gates
    // the own post-filter and half-rate output.
    bool melCepstrum = false;

    // Construction and destruction pair initialize with clear, so every exit path frees what a
    // load allocated.
    Engine() { HTS_Engine_initialize(&hts); }
    ~Engine() { HTS_Engine_clear(&hts); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Frees the state, parameter and generated streams of the last run.
    void refresh() { HTS_Engine_refresh(&hts); }
};

std::unique_ptr<Voice> Voice::load(const std::string& path, std::string* error) {
    return HtsVoice::open(path, error);
}

std::unique_ptr<HtsVoice> HtsVoice::open(const std::string& path, std::string* error) {
    auto failed = [error](const std::string& message) {
        if (error) {
            *error = message;
        }
        return nullptr;
    };
    std::string why;
    // The file is checked before HTS_Engine_load because the engine ends the process on some
    // errors.
    if (!checkHtsVoiceFile(path, &why)) {
        return failed(why);
    }
    auto engine = std::make_unique<Engine>();
    // HTS_Engine_load takes non-const char pointers, so the path is copied into a null-terminated
    // buffer.
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    char* names[] = {name.data()};
    if (!HTS_Engine_load(&engine->hts, names, 1)) {
        return failed("the HTS engine cannot load " + path);
    }
    HTS_Engine& hts = engine->hts;
    const HTS_ModelSet& ms = hts.ms;
    const size_t fs = HTS_Engine_get_sampling_frequency(&hts);
    const size_t period = HTS_Engine_get_fperiod(&hts);
    const size_t states = HTS_Engine_get_nstate(&hts);
    // period > fs is rejected so that kMaxSeconds * fs / period is a usable frame limit.
    if (HTS_Engine_get_nvoices(&hts) != 1 || fs == 0 || period == 0 || period > fs || states == 0 ||
        HTS_Engine_get_nstream(&hts) < 2 || ms.stream == nullptr || ms.stream[0] == nullptr) {
        return failed("unusable voice layout in " + path);
    }
    const HTS_Model& logF0 = ms.stream[0][kLogF0Stream];
    if (!logF0.is_msd || logF0.vector_length != 1 || ms.stream[0][kSpectrumStream].is_msd) {
        return failed("the voice has no log-F0 stream after its spectrum: " + path);
    }
    const char* type = ms.stream_type ? ms.stream_type : "";
    // A missing stream type is compared as an empty string, which never matches.
    engine->melCepstrum = std::strncmp(type, "MCP,", 4) == 0 && hts.condition.stage == 0 &&
                          ms.stream[0][kSpectrumStream].vector_length >= 3;

    // Durations come from the model, not from label times, because phoneme alignment is off.
    HTS_Engine_set_audio_buff_size(&hts, 0);
    HTS_Engine_set_phoneme_alignment_flag(&hts, FALSE);
    HTS_Engine_set_speed(&hts, 1.0);

    std::unique_ptr<HtsVoice> voice(new HtsVoice(std::move(engine)));
    voice->m_sampleRate = static_cast<int>(fs);
    voice->m_framePeriod = static_cast<int>(period);
    voice->m_states = static_cast<int>(states);
    // Example: fs 48000 and period 240 give 120 * 48000 / 240 = 24000 frames.
    voice->m_maxFrames = static_cast<int>(kMaxSeconds * fs / period);
    voice->m_ownAlpha = HTS_Engine_get_alpha(&voice->m_engine->hts);
    return voice;
}

HtsVoice::HtsVoice(std::unique_ptr<Engine> engine) : m_engine(std::move(engine)) {}

HtsVoice::~HtsVoice() = default;

bool HtsVoice::halfRateAvailable() const {
    // An even period halves to a whole number of samples per frame.
    return m_engine->melCepstrum && m_framePeriod % 2 == 0;
}

void HtsVoice::halveRate(double alpha, size_t first, size_t end) {
    HTS_Engine& hts = m_engine->hts;
    HTS_PStream& spectrum = hts.pss.pstream[kSpectrumStream];
    auto& map = m_engine->halfRate;
    // The cached map is reused only while its alpha and order still match this voice's spectrum.
    if (!map || map->fromAlpha() != alpha || map->order() + 1 != spectrum.vector_length) {
        map = std::make_unique<HalfRateParameters>(spectrum.vector_length - 1, alpha,
                                                   HalfRateParameters::kAlphaAt24kHz);
    }
    std::vector<double> frame(spectrum.vector_length);
    // Only the window's frames are converted. Each row is copied first so the conversion reads an
    // unchanged input while writing back into the same row.
    for (size_t t = first; t < end; ++t) {
        std::copy(spectrum.par[t], spectrum.par[t] + frame.size(), frame.begin());
        map->convertCepstrum(frame.data(), spectrum.par[t]);
    }
    if (hts.pss.nstream > kLowPassStream) {
        // Shortens the stream's vectors in place; their storage stays as allocated.
        HTS_PStream& lowPass = hts.pss.pstream[kLowPassStream];
        std::vector<double> taps(lowPass.vector_length);
        size_t count = 0;
        for (size_t t = first; t < end; ++t) {
            std::copy(lowPass.par[t], lowPass.par[t] + taps.size(), taps.begin());
            // vector_length is taken from the last frame's count, with each frame converted in
            // place.
            count = HalfRateParameters::convertLowPass(taps.data(), taps.size(), lowPass.par[t]);
        }
        if (count > 0) {
            lowPass.vector_length = count;
        }
    }
    // render restores the rate and period after the waveform step; the alpha set here stays until
    // the next render sets it again.
    HTS_Engine_set_sampling_frequency(&hts, size_t(m_sampleRate / 2));
    HTS_Engine_set_fperiod(&hts, size_t(m_framePeriod / 2));
    HTS_Engine_set_alpha(&hts, map->toAlpha());
}

bool HtsVoice::fail(const std::string& message) {
    // Refreshing on failure leaves the engine empty for the next call.
    m_engine->refresh();
    m_error = message;
    return false;
}

bool HtsVoice::generateStates(const std::vector<std::string>& labels) {
    std::string why;
    if (!checkLabels(labels, &why)) {
        return fail(why);
    }
    // Frees any streams left over before a new state sequence is built.
    m_engine->refresh();
    // `copies` owns the null-terminated buffers that `lines` points into, and must outlive the
    // engine call.
    std::vector<std::vector<char>> copies;
    std::vector<char*> lines;
    copies.reserve(labels.size());
    for (const std::string& label : labels) {
        copies.emplace_back(label.begin(), label.end());
        copies.back().push_back('\0');
        lines.push_back(copies.back().data());
    }
    HTS_Engine& hts = m_engine->hts;
    if (!HTS_Engine_generate_state_sequence_from_strings(&hts, lines.data(), lines.size())) {
        return fail("the HTS engine rejected the labels");
    }
    // Exactly m_states states per label are expected, since labelFrames and render index durations
    // as label * m_states + state.
    if (hts.sss.nstate != static_cast<size_t>(m_states) ||
        hts.sss.total_state != labels.size() * m_states || hts.sss.duration == nullptr) {
        return fail("unexpected state sequence");
    }
    return true;
}

bool HtsVoice::labelFrames(size_t labels, std::vector<int>* frames) {
    const HTS_Engine& hts = m_engine->hts;
    frames->resize(labels);
    for (size_t i = 0; i < labels; ++i) {
        size_t sum = 0;
        // Example: five states of 3,4,5,4,2 frames give 18 frames for the label.
        for (int s = 0; s < m_states; ++s) {
            sum += hts.sss.duration[i * m_states + s];
        }
        // Each label is checked against m_maxFrames before being narrowed to int.
        if (sum > static_cast<size_t>(m_maxFrames)) {
            return fail("the model's durations are too long");
        }
        (*frames)[i] = static_cast<int>(sum);
    }
    return true;
}

bool HtsVoice::predictFrames(const std::vector<std::string>& labels, std::vector<int>* frames) {
    m_error.clear();
    if (!frames) {
        return fail("no output");
    }
    if (!generateStates(labels) || !labelFrames(labels.size(), frames)) {
        return false;
    }
    // Only the durations were needed, so the state sequence is freed at once.
    m_engine->refresh();
    return true;
}

bool HtsVoice::predict(const std::vector<std::string>& labels, VoiceProsody* out) {
    m_error.clear();
    if (!out) {
        return fail("no output");
    }
    if (!generateStates(labels)) {
        return false;
    }
    HTS_Engine& hts = m_engine->hts;
    VoiceProsody result;
    if (!labelFrames(labels.size(), &result.frames)) {
        return false;
    }
    size_t total = 0;
    for (int frames : result.frames) {
        total += static_cast<size_t>(frames);
    }
    // The per-label sums must add up to the engine's own total frame count.
    if (total == 0 || total > static_cast<size_t>(m_maxFrames) || total != hts.sss.total_frame) {
        return fail("the model's durations are unusable");
    }
    if (!HTS_Engine_generate_parameter_sequence(&hts)) {
        return fail("the HTS parameter step failed");
    }
    const HTS_PStream& logF0 = hts.pss.pstream[kLogF0Stream];
    if (hts.pss.total_frame != total || logF0.msd_flag == nullptr) {
        return fail("unexpected parameter sequence");
    }
    const std::vector<long> index = voicedIndexes(logF0, total);
    if (index.empty()) {
        return fail("unexpected log-F0 sequence");
    }
    result.f0Hz.assign(total, 0.0);
    for (size_t t = 0; t < total; ++t) {
        if (index[t] < 0) {
            continue;
        }
        // Unvoiced frames keep the 0 Hz set by assign; voiced ones map through the voiced index
        // into the stream's rows.
        const double f0 = std::exp(logF0.par[index[t]][0]);
        if (!std::isfinite(f0)) {
            return fail("the model's pitch is not finite");
        }
        result.f0Hz[t] = f0;
    }
    m_engine->refresh();
    *out = std::move(result);
    return true;
}

bool HtsVoice::render(const std::vector<std::string>& labels, const VoiceProsody& prosody,
                      const RenderOptions& options, std::vector<double>* samples) {
    m_error.clear();
    if (!samples) {
        return fail("no output");
    }
    if (prosody.frames.size() != labels.size()) {
        return fail("the frame counts do not match the labels");
    }
    size_t total = 0;
    for (int frames : prosody.frames) {
        // All caller input is checked before generateStates touches the engine.
        if (frames < 0 || frames > m_maxFrames) {
            return fail("a label's frame count is out of range");
        }
        total += static_cast<size_t>(frames);
    }
    if (total == 0 || total > static_cast<size_t>(m_maxFrames)) {
        return fail("the total length is out of range");
    }
    if (prosody.f0Hz.size() != total) {
        return fail("the pitch does not have one value per frame");
    }
    for (double f0 : prosody.f0Hz) {
        if (!std::isfinite(f0) || f0 < 0) {
            return fail("a pitch value is negative or not finite");
        }
    }
    if (!std::isfinite(options.volume) || options.volume < 0 ||
        !std::isfinite(options.postFilter) || !std::isfinite(options.allPass)) {
        return fail("unusable render options");
    }
    if (options.halfRate && !halfRateAvailable()) {
        return fail("the voice cannot be rendered at half its rate");
    }
    const size_t first = options.firstFrame;
    // frameCount 0 means up to the end. Example: total 100 and first 90 allow a count of 10 but
    // not 11; with count 0, end is 100.
    if (first >= total || options.frameCount > total - first) {
        return fail("the frames to vocode are out of range");
    }
    const size_t end = options.frameCount ? first + options.frameCount : total;
    const double beta = std::clamp(options.postFilter, 0.0, 1.0);
    // A negative allPass selects the voice's own alpha; otherwise it is capped at kMaxAllPass.
    const double alpha = options.allPass < 0 ? m_ownAlpha : std::min(options.allPass, kMaxAllPass);

    if (!generateStates(labels)) {
        return false;
    }
    HTS_Engine& hts = m_engine->hts;
    size_t* durations = hts.sss.duration;
    std::vector<size_t> model(m_states);
    for (size_t i = 0; i < labels.size(); ++i) {
        size_t* label = durations + i * m_states;
        std::copy(label, label + m_states, model.begin());
        // The model's state durations serve as proportions; the label's caller frame count is
        // spread over its states and written back into the engine's duration array.
        splitFramesOverStates(model.data(), m_states, prosody.frames[i], label);
    }
    // The engine's total must match the rewritten durations before the parameter step.
    hts.sss.total_frame = total;

    if (!HTS_Engine_generate_parameter_sequence(&hts)) {
        return fail("the HTS parameter step failed");
    }
    HTS_PStream& logF0 = hts.pss.pstream[kLogF0Stream];
    if (hts.pss.total_frame != total || logF0.msd_flag == nullptr) {
        return fail("unexpected parameter sequence");
    }
    const std::vector<long> index = voicedIndexes(logF0, total);
    if (index.empty()) {
        return fail("unexpected log-F0 sequence");
    }
    // Streams without voicing flags must hold one vector per frame for the window arithmetic.
    for (size_t s = 0; s < hts.pss.nstream; ++s) {
        if (!hts.pss.pstream[s].msd_flag && hts.pss.pstream[s].length != total) {
            return fail("unexpected parameter sequence");
        }
    }
    for (size_t t = 0; t < total; ++t) {
        const double f0 = prosody.f0Hz[t];
        // Only frames the model voices and the caller gives a positive F0 are changed; 0 keeps the
        // model's pitch.
        if (index[t] >= 0 && f0 > 0) {
            logF0.par[index[t]][0] = std::log(std::clamp(f0, kMinF0, kMaxF0));
        }
    }

    HTS_PStream& spectrum = hts.pss.pstream[kSpectrumStream];
    // The own filter runs only for mel-cepstrum and a positive beta.
    const bool ownPostFilter = m_ownPostFilter && m_engine->melCepstrum && beta > 0;
    if (ownPostFilter) {
        auto& filter = m_engine->postFilter;
        if (!filter || filter->alpha() != alpha || filter->order() + 1 != spectrum.vector_length) {
            filter = std::make_unique<MelCepstrumPostFilter>(spectrum.vector_length - 1, alpha);
        }
        // Only the frames to be vocoded are filtered.
        for (size_t t = first; t < end; ++t) {
            filter->apply(spectrum.par[t], beta);
        }
    }
    // Every generated value is checked before the waveform step.
    for (size_t s = 0; s < hts.pss.nstream; ++s) {
        const HTS_PStream& stream = hts.pss.pstream[s];
        for (size_t t = 0; t < stream.length; ++t) {
            for (size_t k = 0; k < stream.vector_length; ++k) {
                if (!std::isfinite(stream.par[t][k])) {
                    return fail("the generated parameters are not finite");
                }
            }
        }
    }
    // The engine gets beta 0 when the own filter already ran, so the emphasis is not applied
    // twice.
    HTS_Engine_set_beta(&hts, ownPostFilter ? 0.0 : beta);
    HTS_Engine_set_alpha(&hts, alpha);
    if (options.halfRate) {
        // The rate is halved before the window is taken, so only window frames are converted.
        halveRate(alpha, first, end);
    }
    bool generated = false;
    {
        StreamWindow window(hts.pss, first, end);
        generated = HTS_Engine_generate_sample_sequence(&hts);
    }
    // Rate and period are restored whether or not the waveform step succeeded.
    HTS_Engine_set_sampling_frequency(&hts, size_t(m_sampleRate));
    HTS_Engine_set_fperiod(&hts, size_t(m_framePeriod));
    if (!generated) {
        return fail("the HTS waveform step failed");
    }
    const size_t period = options.halfRate ? size_t(m_framePeriod / 2) : size_t(m_framePeriod);
    const size_t count = HTS_Engine_get_nsamples(&hts);
    // Example: a 50-frame window with period 240 must give 12000 samples, or 6000 at half rate
    // with period 120.
    if (count != (end - first) * period || hts.gss.gspeech == nullptr) {
        return fail("unexpected sample count");
    }
    const double gain = options.volume * kSampleScale;
    samples->resize(count);
    for (size_t i = 0; i < count; ++i) {
        (*samples)[i] = std::clamp(hts.gss.gspeech[i] * gain, -1.0, 1.0);
    }
    // Voicing is recorded for every frame of the utterance, not only the window.
    m_voiced.resize(total);
    for (size_t t = 0; t < total; ++t) {
        m_voiced[t] = index[t] >= 0;
    }
    m_engine->refresh();
    return true;
}

}  // namespace mirelva::engine
