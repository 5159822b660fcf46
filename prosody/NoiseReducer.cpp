/*
 * Spectral subtraction for 8- or 16-bit, mono or stereo PCM. NoiseReducer splits interleaved bytes
 * into one int16 vector per channel, hands each to its own ChannelNoiseReducer, and packs the
 * cleaned samples back into the same layout. Each channel works on the first difference of its
 * signal. learn() takes a per-bin noise power from the quietest frames. processBlock() attenuates
 * weak bins in Hann-windowed frames, overlap-adds the inverse transforms and undoes the difference
 * with a running sum. The calls must come in the order create(), optionally setMode(),
 * learnNoise(), then process(); process() returns −4 until noise has been learnt.
 */
#include "prosody/NoiseReducer.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>
#include <new>
#include <numeric>
#include <stdexcept>

#include "prosody/Fft.h"

namespace mirelva::prosody {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Indexed by mode, these are the gains for bins below the noise estimate; the same value is added
// to biasFactor when learn() scales the estimate.
constexpr double kModeFloor[] = {1.0, 0.5, 0.2, 0.1, 0.05, 0.0};
constexpr int kSetupMode = 3;
constexpr int kOutOfMemory = -1;
constexpr double kSilentFrameDb = -10000.0;
// Frames whose mean squared difference is below this count as digital silence.
constexpr double kSilentFramePower = 256.0;

// std::round rounds half away from zero, so 2.5 → 3 and −2.5 → −3; the clamp then maps 40000.4 to
// 32767.
int16_t roundAndClip(double value) {
    const double rounded = std::round(value);  // half away from zero
    return static_cast<int16_t>(std::clamp(rounded, -32768.0, 32767.0));
}

}  // namespace

NoiseReductionSetup NoiseReductionSetup::forRate(int rate) {
    NoiseReductionSetup setup;
    // For example, 22050 Hz gives n = 2048, hop 256 and blocks of 409600 samples.
    setup.fftSize = rate <= 8000 ? 512 : rate <= 16000 ? 1024 : rate <= 32000 ? 2048 : 4096;
    setup.hop = setup.fftSize / 8;
    setup.noisePercent = 50;
    setup.floorFactor = kModeFloor[kSetupMode];
    setup.biasFactor = 2.0;
    setup.blockSamples = std::size_t(setup.fftSize) * 200;
    return setup;
}

struct ChannelNoiseReducer::State {
    explicit State(const NoiseReductionSetup& s)
        : setup(s),
          n(s.fftSize),
          floorFactor(s.floorFactor),
          outScale(2.0 * s.hop / s.fftSize),
          fft(s.fftSize),
          window(std::size_t(s.fftSize)),
          noise(std::size_t(s.fftSize)) {
        // This is a periodic Hann window (divided by n, not n − 1). Its copies at a hop of n/8 add
        // up to a constant 4, which outScale = 0.25 divides out.
        for (int i = 0; i < n; ++i)
            window[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * i / n);
    }

    void learn(const int16_t* x, std::size_t count);
    void processBlock(const int16_t* x, std::size_t length, int16_t* out);

    NoiseReductionSetup setup;
    int n;
    double floorFactor;
    double outScale;  // 1 ÷ ((n ÷ hop) ÷ 2): the overlap of the Hann windows
    Fft fft;
    std::vector<double> window;
    std::vector<double> noise;
    std::vector<double> accumulator;  // sized by processBlock() to the block it works on
    // ready is set by every learnNoise() call that passes its checks. bypass marks a learn that
    // ran out of memory; process() then returns the input unchanged.
    bool ready = false;
    bool bypass = false;
};

void ChannelNoiseReducer::State::learn(const int16_t* x, std::size_t count) {
    const std::size_t size = std::size_t(n);
    const std::size_t hop = std::size_t(setup.hop);

    // Energy of each frame's first difference; the sample before a frame counts as 0 here.
    std::vector<double> energy;
    // A frame is taken only while it ends before count. With count == n no frame fits, the noise
    // stays zero, and every bin later passes through unchanged.
    for (std::size_t s = 0; s + size < count; s += hop) {
        double e = 0.0;
        for (std::size_t i = 0; i < size; ++i) {
            const double d = double(x[s + i]) - (i == 0 ? 0.0 : double(x[s + i - 1]));
            e += d * d;
        }
        // A mean squared difference below 256 means an RMS difference below 16. Such frames get
        // the marker value, which cannot equal any real 10·log10 energy.
        energy.push_back(e / n < kSilentFramePower ? kSilentFrameDb : 10.0 * std::log10(e));
    }

    // The quietest share of the frames between the leading and trailing silence is noise.
    std::size_t first = 0;
    std::size_t last = energy.size();
    // Silent frames are trimmed only at both ends; silent frames in between stay and sort first.
    // An all-silent input leaves no noise frames.
    while (first < last && energy[first] == kSilentFrameDb)
        ++first;
    while (last > first && energy[last - 1] == kSilentFrameDb)
        --last;
    std::vector<std::size_t> frames(last - first);
    std::iota(frames.begin(), frames.end(), first);
    // The sort is stable, so frames of equal energy keep their time order and the cut below is
    // deterministic.
    std::stable_sort(frames.begin(), frames.end(),
                     [&](std::size_t a, std::size_t b) { return energy[a] < energy[b]; });
    // With integer division, 300 frames at 50 % keep the 150 quietest, and a single frame at 50 %
    // keeps none.
    frames.resize(frames.size() * std::size_t(setup.noisePercent) / 100);

    // Largest power per bin over the noise frames.
    std::fill(noise.begin(), noise.end(), 0.0);
    std::complex<double>* data = fft.data();
    for (std::size_t frame : frames) {
        const std::size_t s = frame * hop;
        for (std::size_t i = 0; i < size; ++i) {
            // Unlike the energy pass, the spectrum pass uses the real sample before the frame; it
            // counts as 0 only at the very start.
            const double previous = s + i == 0 ? 0.0 : double(x[s + i - 1]);
            data[i] = (double(x[s + i]) - previous) * window[i];
        }
        fft.forward();
        for (std::size_t k = 0; k < size; ++k)
            noise[k] = std::max(noise[k], std::norm(data[k]));
    }

    // Smooth over 5 bins, then over 21 bins, up to the bin of half the rate; mirror.
    const int h = n / 2;
    std::vector<double> t(std::size_t(h) + 1, 0.0);
    // This 5-bin average reads noise[k + 2], at most noise[h]. The two bins at each edge then copy
    // their nearest averaged neighbour.
    for (int k = 2; k <= h - 2; ++k)
        t[k] = (noise[k - 2] + noise[k - 1] + noise[k] + noise[k + 1] + noise[k + 2]) / 5.0;
    t[0] = t[1] = t[2];
    t[h - 2] = t[h - 1] = t[h - 3];
    // The 21-bin average covers bins 10 … h − 10. Afterwards bins 0 … 9 take bin 10's value, and
    // bins h − 10 … h − 1 take bin h − 11's.
    for (int k = 10; k <= h - 10; ++k) {
        double sum = 0.0;
        for (int j = k - 10; j <= k + 10; ++j)
            sum += t[j];
        noise[k] = sum / 21.0;
    }
    for (int k = 0; k < 10; ++k)
        noise[k] = noise[10];
    for (int k = h - 10; k < h; ++k)
        noise[k] = noise[h - 11];
    // Mirroring noise[n − k] = noise[k] gives the upper half the symmetry of a real signal's power
    // spectrum.
    for (int k = 1; k <= h; ++k)
        noise[n - k] = noise[k];
    // With the defaults the estimate is multiplied by 2.1 (bias 2 + floor 0.1 of mode 3). A later
    // setMode() changes only the gain, not this scale.
    for (double& bin : noise)
        bin *= setup.biasFactor + floorFactor;
}

void ChannelNoiseReducer::State::processBlock(const int16_t* x, std::size_t length, int16_t* out) {
    const std::size_t size = std::size_t(n);
    // The n extra slots take the tails of the frames that start near the end of the block.
    accumulator.assign(length + size, 0.0);
    std::complex<double>* data = fft.data();
    // The block stands alone: the sample before it and those past its end count as 0.
    auto sample = [&](std::size_t i) { return i < length ? double(x[i]) : 0.0; };
    for (std::size_t s = 0; s < length; s += std::size_t(setup.hop)) {
        for (std::size_t i = 0; i < size; ++i) {
            const double previous = s + i == 0 ? 0.0 : sample(s + i - 1);
            data[i] = (sample(s + i) - previous) * window[i];
        }
        fft.forward();
        for (std::size_t k = 0; k < size; ++k) {
            const double p = std::norm(data[k]);
            const double nk = noise[k];
            // A bin at or above twice the estimate is left as it is. A zero estimate always ends
            // up here, so the division below never sees N = 0.
            if (p >= 2.0 * nk)
                continue;
            if (p < nk) {
                // Mode 5 has a floor of 0, so such bins are removed entirely.
                data[k] *= floorFactor;
            } else {
                // Rises from floorFactor at P = N to 1 at P = 2N.
                const double slope = (2.0 * nk - nk * floorFactor) / (2.0 * nk - nk);
                // Here slope = 2 − f, and the complex amplitude is multiplied by (2N + (2 − f)(p −
                // 2N)) ÷ p. With f = 0.1 and p = 1.5N this is 1.05N ÷ 1.5N = 0.7.
                data[k] *= (2.0 * nk + slope * (p - 2.0 * nk)) / p;
            }
        }
        fft.inverse();
        for (std::size_t i = 0; i < size; ++i)
            accumulator[s + i] += data[i].real() / n;
    }
    // The running sum undoes the first difference.
    double sum = 0.0;
    // The accumulator values past length, which are the tails of the last frames, are dropped.
    for (std::size_t i = 0; i < length; ++i) {
        sum += accumulator[i];
        out[i] = roundAndClip(sum * outScale);
    }
}

ChannelNoiseReducer::ChannelNoiseReducer(const NoiseReductionSetup& setup) {
    // n & (n − 1) clears the lowest set bit, which leaves zero only for a power of two. For
    // example 1024 & 1023 = 0, but 1000 & 999 ≠ 0.
    const bool powerOfTwo = setup.fftSize > 0 && (setup.fftSize & (setup.fftSize - 1)) == 0;
    if (!powerOfTwo || setup.fftSize < 64 || setup.hop <= 0 || setup.hop > setup.fftSize ||
        setup.noisePercent < 0 || setup.noisePercent > 100)
        throw std::invalid_argument("ChannelNoiseReducer: unsupported set-up");
    m_state = std::make_unique<State>(setup);
}

ChannelNoiseReducer::~ChannelNoiseReducer() = default;

bool ChannelNoiseReducer::setMode(int mode) {
    if (mode < 0 || mode >= int(std::size(kModeFloor)))
        return false;
    m_state->floorFactor = kModeFloor[mode];
    return true;
}

int ChannelNoiseReducer::learnNoise(const int16_t* samples, std::size_t count) {
    if (!samples || count < std::size_t(m_state->n))
        return -2;
    try {
        m_state->learn(samples, count);
        // Running out of memory does not fail the call: the channel becomes ready in bypass mode.
        m_state->bypass = false;
    } catch (const std::bad_alloc&) {
        m_state->bypass = true;
    }
    m_state->ready = true;
    return 0;
}

int ChannelNoiseReducer::process(const int16_t* samples, std::size_t count,
                                 std::vector<int16_t>& out) {
    if (!m_state->ready)
        return -4;
    if (!samples && count != 0)
        return -2;
    try {
        out.assign(samples, samples + count);
        if (m_state->bypass)
            return 0;
        // Each block is transformed on its own. At 16 kHz, forRate() gives blocks of 204800
        // samples.
        const std::size_t block = m_state->setup.blockSamples ? m_state->setup.blockSamples : count;
        for (std::size_t start = 0; start < count; start += block)
            m_state->processBlock(samples + start, std::min(block, count - start),
                                  out.data() + start);
    } catch (const std::bad_alloc&) {
        out.clear();
        return kOutOfMemory;
    }
    return 0;
}

bool ChannelNoiseReducer::ready() const {
    return m_state->ready;
}

NoiseReducer::NoiseReducer() = default;

NoiseReducer::~NoiseReducer() = default;

int NoiseReducer::create(int rate, int channels, int bits) {
    // Clearing first means a rejected or failed create() leaves no processors and m_channels at 0.
    destroy();
    if (rate < 5000 || rate > 48000 || (bits != 8 && bits != 16) ||
        (channels != 1 && channels != 2))
        return -2;
    try {
        for (int c = 0; c < channels; ++c)
            m_processors[c] =
                std::make_unique<ChannelNoiseReducer>(NoiseReductionSetup::forRate(rate));
    } catch (const std::exception&) {
        // This releases the processors that were already built when a later constructor throws.
        destroy();
        return -3;
    }
    m_rate = rate;
    m_channels = channels;
    m_bits = bits;
    return 0;
}

int NoiseReducer::setMode(int mode) {
    if (m_channels == 0 || mode < 0 || mode >= int(std::size(kModeFloor)))
        return -2;
    for (int c = 0; c < m_channels; ++c)
        m_processors[c]->setMode(mode);
    return 0;
}

std::vector<std::vector<int16_t>> NoiseReducer::split(const void* data, std::size_t bytes) const {
    const std::size_t sampleBytes = std::size_t(m_bits) / 8;
    // For example, 1001 bytes of 16-bit stereo give 250 frames, and the last byte is ignored.
    const std::size_t frames = bytes / (sampleBytes * std::size_t(m_channels));
    const auto* in = static_cast<const uint8_t*>(data);
    std::vector<std::vector<int16_t>> channels(static_cast<std::size_t>(m_channels));
    for (auto& channel : channels)
        channel.resize(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t c = 0; c < std::size_t(m_channels); ++c) {
            const uint8_t* p = in + (f * std::size_t(m_channels) + c) * sampleBytes;
            channels[c][f] =
                m_bits == 8 ? int16_t((p[0] - 128) * 256) : int16_t(uint16_t(p[0] | p[1] << 8));
        }
    }
    return channels;
}

int NoiseReducer::learnNoise(const void* data, std::size_t bytes) {
    if (m_channels == 0)
        return -1;
    if (!data && bytes != 0)
        return -2;
    try {
        const auto channels = split(data, bytes);
        for (int c = 0; c < m_channels; ++c) {
            // Learning stops at the first channel that fails; channels before it keep their new
            // estimate.
            if (int status = m_processors[c]->learnNoise(channels[c].data(), channels[c].size()))
                return status;
        }
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    return 0;
}

int NoiseReducer::process(const void* data, std::size_t bytes, std::vector<uint8_t>& out) {
    out.clear();
    // Only channel 0 is checked here. A channel 1 that is not ready returns −4 from inside
    // processChannels().
    if (m_channels == 0 || !m_processors[0]->ready())
        return -4;
    if (!data && bytes != 0)
        return -2;
    try {
        return processChannels(data, bytes, out);
    } catch (const std::bad_alloc&) {
        out.clear();
        return kOutOfMemory;
    }
}

int NoiseReducer::processChannels(const void* data, std::size_t bytes, std::vector<uint8_t>& out) {
    const auto channels = split(data, bytes);
    std::vector<std::vector<int16_t>> cleaned(channels.size());
    for (int c = 0; c < m_channels; ++c) {
        if (int status =
                m_processors[c]->process(channels[c].data(), channels[c].size(), cleaned[c]))
            return status;
    }
    const std::size_t sampleBytes = std::size_t(m_bits) / 8;
    const std::size_t frames = channels[0].size();
    out.resize(frames * std::size_t(m_channels) * sampleBytes);
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t c = 0; c < std::size_t(m_channels); ++c) {
            uint8_t* p = out.data() + (f * std::size_t(m_channels) + c) * sampleBytes;
            const int v = cleaned[c][f];
            if (m_bits == 8) {
                // The integer division truncates toward zero, so −32768 → 0, −1 → 128 and 32767 →
                // 255.
                p[0] = uint8_t(v / 256 + 128);
            } else {
                // Bytes are written low then high, the little-endian layout that split() reads.
                p[0] = uint8_t(v & 0xFF);
                p[1] = uint8_t((v >> 8) & 0xFF);
            }
        }
    }
    return 0;
}

void NoiseReducer::destroy() {
    // Both slots are cleared whatever the channel count was.
    m_processors[0].reset();
    m_processors[1].reset();
    m_rate = 0;
    m_channels = 0;
    m_bits = 0;
}

}  // namespace mirelva::prosody
