// The pitch/time core through its C interface, driven the way the formant plug-in drives it:
// created with (200, 300, 2, rate), properties 100 := 1.0, 102 := ratio, 104 := 4096.0, one
// Process call per block with input pulled back through the read callback.
#include "formantfx/vtpt/VtPT.h"

#include "dsp/SampleRateConverter.h"
#include "dsp/testing/Measure.h"
#include "wave/WaveFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// Counted by the replacement operator new of AllocationCounter.cpp.
extern std::atomic<long> g_allocations;

namespace {

constexpr float kRate = 44100.0f;
// The plug-in delays its input by at least this many frames, so the core may read that far
// ahead of the frames it has been asked for, never further.
constexpr int64_t kPluginLatency = 16384;
constexpr int kChunkLimit = 4096;  // property 104 as the plug-in sets it
const double kSixHundredCents = std::pow(2.0, 600.0 / 1200.0);

// The input the read callback hands out: both channels of a stereo signal, silence after its
// end. Records what the core asked for.
struct Source {
    std::vector<float> left, right;
    int64_t position = 0;
    int64_t largestRead = 0;
    int64_t largestReadAhead = 0;  // beyond the frames asked for, as `run` sees it
    int calls = 0;

    static int read(float** channels, int frames, void* user) {
        auto* s = static_cast<Source*>(user);
        ++s->calls;
        s->largestRead = std::max<int64_t>(s->largestRead, frames);
        for (int i = 0; i < frames; ++i, ++s->position) {
            const bool inside = s->position < int64_t(s->left.size());
            channels[0][i] = inside ? s->left[size_t(s->position)] : 0.0f;
            channels[1][i] = inside ? s->right[size_t(s->position)] : 0.0f;
        }
        return frames;
    }
};

// A core as the plug-in sets it up; destroyed with the test.
class Core {
  public:
    Core(Source* source, double ratio, float rate = kRate)
        : m_handle(PitchTimeCoreCreate(200, 300, 2, rate, &Source::read, source)) {
        if (m_handle) {
            PitchTimeCoreSetProperty(PITCH_TIME_PROPERTY_100, 1.0, m_handle);
            PitchTimeCoreSetProperty(PITCH_TIME_FORMANT_RATIO, ratio, m_handle);
            PitchTimeCoreSetProperty(PITCH_TIME_PROPERTY_104, double(kChunkLimit), m_handle);
        }
    }
    ~Core() { PitchTimeCoreDestroy(m_handle); }
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;
    PitchTimeCoreHandle get() const { return m_handle; }

  private:
    PitchTimeCoreHandle m_handle;
};

struct Output {
    std::vector<float> left, right;
};

// Runs `frames` frames through the core in blocks of the given sizes (repeated) and checks on
// every call what the plug-in relies on: at most the requested frames, nothing written past
// them, and reads that stay within the plug-in's latency.
Output run(PitchTimeCoreHandle core, Source& source, int64_t frames,
           const std::vector<int>& blocks) {
    constexpr float kGuard = 12345.0f;
    constexpr int kGuardFrames = 64;
    Output out;
    std::vector<float> left, right;
    const int64_t startRead = source.position;
    int64_t requested = 0;
    size_t b = 0;
    while (requested < frames) {
        const int n = int(std::min<int64_t>(blocks[b++ % blocks.size()], frames - requested));
        left.assign(size_t(n + kGuardFrames), kGuard);
        right.assign(size_t(n + kGuardFrames), kGuard);
        float* channels[2] = {left.data(), right.data()};
        const int got = PitchTimeCoreProcess(channels, n, core);
        requested += n;
        EXPECT_EQ(got, n) << "block of " << n << " frames at frame " << requested - n;
        for (int i = n; i < n + kGuardFrames; ++i) {
            if (left[size_t(i)] != kGuard || right[size_t(i)] != kGuard) {
                ADD_FAILURE() << "written past the " << n << " requested frames";
                break;
            }
        }
        source.largestReadAhead =
            std::max(source.largestReadAhead, source.position - startRead - requested);
        EXPECT_LE(source.position - startRead, requested + kPluginLatency);
        out.left.insert(out.left.end(), left.begin(), left.begin() + std::max(got, 0));
        out.right.insert(out.right.end(), right.begin(), right.begin() + std::max(got, 0));
        if (got != n) {
            break;
        }
    }
    return out;
}

// A voice-like test signal: a 150 Hz harmonic series with a gliding vowel-like envelope and a
// little noise, different on the two channels.
Source harmonicSource(int64_t frames, double seedPhase = 0.0) {
    Source s;
    s.left.resize(size_t(frames));
    s.right.resize(size_t(frames));
    uint32_t noise = 22222;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const double f0 = 150.0 * (1.0 + 0.05 * std::sin(2 * M_PI * 0.7 * t + seedPhase));
        double v = 0;
        for (int k = 1; k <= 20; ++k) {
            const double formant = 700.0 + 300.0 * std::sin(2 * M_PI * 0.5 * t);
            const double f = k * f0;
            const double gain = 1.0 / (1.0 + std::pow((f - formant) / 400.0, 2));
            v += gain * std::sin(2 * M_PI * f * t + k * seedPhase);
        }
        noise = noise * 1664525u + 1013904223u;
        const double n = (double(noise >> 8) / double(1u << 24) - 0.5) * 0.01;
        s.left[size_t(i)] = float(0.1 * v + n);
        s.right[size_t(i)] = float(0.08 * v - n);
    }
    return s;
}

// Level of (a - b) relative to b over [from, to), in dB.
double errorDb(const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to) {
    double e = 0, r = 0;
    for (size_t i = from; i < to; ++i) {
        e += double(a[i] - b[i]) * (a[i] - b[i]);
        r += double(b[i]) * b[i];
    }
    return 10 * std::log10(e / r);
}

// The lag (output behind input, -range..range) at which the two signals correlate best.
int bestLag(const std::vector<float>& out, const std::vector<float>& in, size_t from, size_t to,
            int range) {
    int best = 0;
    double bestValue = -1e300;
    for (int lag = -range; lag <= range; ++lag) {
        double s = 0;
        for (size_t i = from; i < to; ++i) {
            s += double(out[i]) * in[size_t(int64_t(i) - lag)];
        }
        if (s > bestValue) {
            bestValue = s;
            best = lag;
        }
    }
    return best;
}

TEST(VtPTCreate, RefusesUnusableArguments) {
    Source s;
    struct Case {
        int channels;
        float rate;
        bool callback;
    } cases[] = {{1, kRate, true},     {3, kRate, true}, {2, 0.0f, true},
                 {2, -44100.0f, true}, {2, NAN, true},   {2, kRate, false}};
    for (const Case& c : cases) {
        PitchTimeCoreHandle h = PitchTimeCoreCreate(200, 300, c.channels, c.rate,
                                                    c.callback ? &Source::read : nullptr, &s);
        EXPECT_EQ(h, nullptr) << c.channels << " channels at " << c.rate;
        PitchTimeCoreDestroy(h);
    }
    float* channels[2] = {nullptr, nullptr};
    EXPECT_EQ(PitchTimeCoreProcess(channels, 16, nullptr), 0);
    PitchTimeCoreSetProperty(PITCH_TIME_FORMANT_RATIO, 1.5, nullptr);
    EXPECT_EQ(PitchTimeCoreGetProperty(PITCH_TIME_FORMANT_RATIO, nullptr), 0.0);
    PitchTimeCoreReset(1, nullptr);
}

TEST(VtPTCreate, WorksAtCommonHostRates) {
    for (float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f}) {
        Source s = harmonicSource(int64_t(rate));
        Core core(&s, kSixHundredCents, rate);
        ASSERT_NE(core.get(), nullptr) << rate;
        Output out = run(core.get(), s, int64_t(rate) / 2, {512});
        EXPECT_EQ(out.left.size(), size_t(rate) / 2) << rate;
    }
}

TEST(VtPTProperties, StoresAndClampsValues) {
    Source s;
    Core core(&s, 1.0);
    ASSERT_NE(core.get(), nullptr);
    EXPECT_EQ(PitchTimeCoreGetProperty(PITCH_TIME_PROPERTY_100, core.get()), 1.0);
    EXPECT_EQ(PitchTimeCoreGetProperty(PITCH_TIME_PROPERTY_104, core.get()), 4096.0);
    struct Case {
        double set, expected;
    } cases[] = {{1.0, 1.0}, {0.5, 0.5}, {2.0, 2.0}, {kSixHundredCents, kSixHundredCents},
                 {0.1, 0.5}, {7.0, 2.0}, {NAN, 1.0}};
    for (const Case& c : cases) {
        PitchTimeCoreSetProperty(PITCH_TIME_FORMANT_RATIO, c.set, core.get());
        EXPECT_EQ(PitchTimeCoreGetProperty(PITCH_TIME_FORMANT_RATIO, core.get()), c.expected)
            << c.set;
    }
    EXPECT_EQ(PitchTimeCoreGetProperty(999, core.get()), 0.0);
}

// Ratio 1.0: the core trims the stretcher's own delay, so its output lines up with its input
// (no latency of its own) and differs from it only by the stretcher's resynthesis error.
TEST(VtPTProcess, RatioOneGivesTheInputBackAligned) {
    const int64_t frames = 3 * int64_t(kRate);
    Source s = harmonicSource(frames + kPluginLatency);
    const std::vector<float> inLeft = s.left, inRight = s.right;
    Core core(&s, 1.0);
    ASSERT_NE(core.get(), nullptr);
    Output out = run(core.get(), s, frames, {512});
    ASSERT_EQ(out.left.size(), size_t(frames));
    const size_t from = size_t(kRate / 2), to = size_t(frames) - 4096;
    EXPECT_EQ(bestLag(out.left, inLeft, from, from + 8192, 2048), 0);
    const double left = errorDb(out.left, inLeft, from, to);
    const double right = errorDb(out.right, inRight, from, to);
    std::printf("ratio 1.0: error left %.1f dB, right %.1f dB\n", left, right);
    EXPECT_LT(left, -40.0);
    EXPECT_LT(right, -40.0);
}

// Every call returns exactly the frames requested, from the first call on, for block patterns
// a host may use, at both ratios; `run` also checks the guard frames and the read-ahead.
TEST(VtPTProcess, ReturnsExactlyTheRequestedFramesEveryCall) {
    struct Case {
        double ratio;
        std::vector<int> blocks;
    } cases[] = {
        {1.0, {512}},
        {kSixHundredCents, {512}},
        {kSixHundredCents, {64}},
        {kSixHundredCents, {7}},
        {0.5, {4096}},
        {2.0, {16384}},
        {kSixHundredCents, {1, 511, 3000, 17, 8192, 256}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "ratio " << c.ratio << ", first block " << c.blocks[0]);
        Source s = harmonicSource(2 * int64_t(kRate));
        Core core(&s, c.ratio);
        ASSERT_NE(core.get(), nullptr);
        Output out = run(core.get(), s, 2 * int64_t(kRate), c.blocks);
        EXPECT_EQ(out.left.size(), size_t(2 * kRate));
        EXPECT_LE(s.largestRead, kChunkLimit);
        std::printf("ratio %.3f, first block %d: largest read-ahead %lld frames\n", c.ratio,
                    c.blocks[0], static_cast<long long>(s.largestReadAhead));
    }
}

// A read callback that comes up short is honoured: the core returns fewer frames and leaves the
// rest of the block silent instead of stale.
TEST(VtPTProcess, ShortInputGivesFewerFramesAndSilence) {
    struct Empty {
        static int read(float**, int, void*) { return 0; }
    };
    PitchTimeCoreHandle core = PitchTimeCoreCreate(200, 300, 2, kRate, &Empty::read, nullptr);
    ASSERT_NE(core, nullptr);
    std::vector<float> left(512, 0.7f), right(512, 0.7f);
    float* channels[2] = {left.data(), right.data()};
    EXPECT_EQ(PitchTimeCoreProcess(channels, 512, core), 0);
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(std::all_of(right.begin(), right.end(), [](float v) { return v == 0.0f; }));
    PitchTimeCoreDestroy(core);
}

// After Reset(1) the core behaves like a new one: the output for the same input is the same,
// whatever it processed before, and the read-ahead accounting starts again.
TEST(VtPTReset, ClearsTheProcessingState) {
    const int64_t frames = int64_t(kRate);
    Source loud = harmonicSource(frames + kPluginLatency, 1.3);
    for (float& v : loud.left) {
        v *= 8.0f;
    }
    const Source fresh = harmonicSource(frames + kPluginLatency);

    Source first = fresh;
    Core reference(&first, kSixHundredCents);
    const Output expected = run(reference.get(), first, frames, {512});

    Core core(&loud, kSixHundredCents);
    run(core.get(), loud, frames / 2 + 123, {512});
    PitchTimeCoreReset(1, core.get());
    loud = fresh;  // the callback's user value stays the same object
    const Output after = run(core.get(), loud, frames, {512});

    ASSERT_EQ(after.left.size(), expected.left.size());
    double worst = 0;
    for (size_t i = 0; i < after.left.size(); ++i) {
        worst = std::max({worst, double(std::fabs(after.left[i] - expected.left[i])),
                          double(std::fabs(after.right[i] - expected.right[i]))});
    }
    EXPECT_LT(worst, 1e-4);
}

// The largest step between neighbouring samples of either channel from `from` on.
double largestStep(const Output& out, size_t from) {
    double worst = 0;
    for (size_t i = std::max<size_t>(from, 1); i < out.left.size(); ++i) {
        worst = std::max({worst, double(std::fabs(out.left[i] - out.left[i - 1])),
                          double(std::fabs(out.right[i] - out.right[i - 1]))});
    }
    return worst;
}

// Moving the Formant control while the core runs, across 1.0 and in steps from block to block,
// gives no clicks: no sample step larger than steady shifting at the extremes gives.
TEST(VtPTProcess, RatioChangesWhileRunningDoNotClick) {
    const int64_t frames = 2 * int64_t(kRate);
    double steady = 0;
    for (double ratio : {0.8, 1.0, 1.25}) {
        Source s = harmonicSource(frames + kPluginLatency);
        Core core(&s, ratio);
        steady = std::max(steady, largestStep(run(core.get(), s, frames, {512}), 4096));
    }
    Source s = harmonicSource(frames + kPluginLatency);
    Core core(&s, 1.0);
    Output out;
    const double ratios[] = {1.0, 1.05, 1.1, 1.25, 1.1, 1.0, 0.95, 0.8, 0.9, 1.0};
    for (int64_t block = 0; block * 512 < frames; ++block) {
        PitchTimeCoreSetProperty(PITCH_TIME_FORMANT_RATIO, ratios[(block / 4) % 10], core.get());
        Output part = run(core.get(), s, 512, {512});
        out.left.insert(out.left.end(), part.left.begin(), part.left.end());
        out.right.insert(out.right.end(), part.right.begin(), part.right.end());
    }
    const double moving = largestStep(out, 4096);
    std::printf("largest step: steady %.4f, while moving %.4f\n", steady, moving);
    EXPECT_LT(moving, 1.5 * steady);
}

// After the first block the core allocates nothing while processing, also when the ratio
// changes, at the block sizes a host uses.
TEST(VtPTProcess, AllocatesNothingAfterTheFirstBlock) {
    for (int block : {64, 512, 4096}) {
        Source s = harmonicSource(2 * int64_t(kRate));
        Core core(&s, kSixHundredCents);
        std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
        float* channels[2] = {left.data(), right.data()};
        ASSERT_EQ(PitchTimeCoreProcess(channels, block, core.get()), block);
        const long before = g_allocations.load();
        for (int64_t done = block; done < int64_t(kRate); done += block) {
            if (done > kRate / 2) {
                PitchTimeCoreSetProperty(PITCH_TIME_FORMANT_RATIO, 0.7, core.get());
            }
            ASSERT_EQ(PitchTimeCoreProcess(channels, block, core.get()), block);
        }
        EXPECT_EQ(g_allocations.load() - before, 0) << "blocks of " << block;
    }
}

// --- Real speech from the engine, shifted up by 600 cents. ---

std::vector<float> readSpeech(int* rate) {
    mirelva::wave::WaveError error{};
    auto info = mirelva::wave::readWaveHeader(VTPT_SPEECH_WAV, &error);
    if (!info || info->format.channels != 1 || info->format.bitsPerSample != 16) {
        return {};
    }
    std::ifstream f(VTPT_SPEECH_WAV, std::ios::binary);
    f.seekg(info->dataOffset);
    std::vector<int16_t> pcm(info->frameCount);
    f.read(reinterpret_cast<char*>(pcm.data()), std::streamsize(pcm.size() * 2));
    std::vector<float> x(pcm.size());
    std::transform(pcm.begin(), pcm.end(), x.begin(), [](int16_t v) { return v / 32768.0f; });
    *rate = int(info->format.sampleRate);
    return x;
}

std::vector<float> resample(const std::vector<float>& x, int from, int to) {
    if (from == to) {
        return x;
    }
    mirelva::dsp::SampleRateConverter converter;
    EXPECT_EQ(converter.open(uint32_t(from), uint32_t(to)), converter.kOk);
    std::vector<float> y(x.size() * size_t(to) / size_t(from) + 4096);
    size_t produced = 0, flushed = 0;
    EXPECT_EQ(converter.process(x.data(), x.size(), y.data(), y.size(), &produced), converter.kOk);
    EXPECT_EQ(converter.flush(y.data() + produced, y.size() - produced, &flushed), converter.kOk);
    y.resize(produced + flushed);
    return y;
}

std::vector<int16_t> toPcm(const std::vector<float>& x) {
    std::vector<int16_t> y(x.size());
    std::transform(x.begin(), x.end(), y.begin(), [](float v) {
        return int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
    });
    return y;
}

// The power spectrum of x averaged over the given 2048-frame windows (Hann).
std::vector<double> averageSpectrum(const std::vector<float>& x,
                                    const std::vector<size_t>& starts) {
    constexpr size_t kN = 2048;
    std::vector<double> sum(kN / 2, 0.0);
    for (size_t start : starts) {
        std::vector<std::complex<double>> a(kN);
        for (size_t i = 0; i < kN; ++i) {
            a[i] = x[start + i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / kN));
        }
        mirelva::testsupport::fft(a);
        for (size_t k = 0; k < kN / 2; ++k) {
            sum[k] += std::norm(a[k]);
        }
    }
    return sum;
}

// Centroid (Hz) of a power spectrum between 0 and `limitHz`.
double centroid(const std::vector<double>& power, double rate, double limitHz) {
    const double binHz = rate / double(2 * power.size());
    double num = 0, den = 0;
    for (size_t k = 1; k < power.size() && k * binHz < limitHz; ++k) {
        num += k * binHz * power[k];
        den += power[k];
    }
    return num / den;
}

TEST(VtPTSpeech, SixHundredCentsRaisesTheFormantsAndKeepsThePitch) {
    int engineRate = 0;
    const std::vector<float> spoken = readSpeech(&engineRate);
    ASSERT_FALSE(spoken.empty()) << "cannot read " << VTPT_SPEECH_WAV;
    const std::vector<float> speech = resample(spoken, engineRate, int(kRate));
    ASSERT_GT(speech.size(), size_t(kRate));

    Source s;
    s.left = speech;
    s.right = speech;
    Core core(&s, kSixHundredCents);
    ASSERT_NE(core.get(), nullptr);
    const Output out = run(core.get(), s, int64_t(speech.size()), {512});
    ASSERT_EQ(out.left.size(), speech.size());

    // Voiced 40 ms windows: loud enough and periodic in the input.
    const std::vector<int16_t> in16 = toPcm(speech), out16 = toPcm(out.left);
    const double loudest = mirelva::testsupport::rmsOf(in16, int(kRate), 0, 1e9) * 3;
    std::vector<size_t> starts;
    std::vector<double> pitchRatios;
    for (double ms = 50; ms + 60 < speech.size() * 1000.0 / kRate; ms += 40) {
        if (mirelva::testsupport::rmsOf(in16, int(kRate), ms, ms + 40) < loudest / 6) {
            continue;
        }
        const double f0In = mirelva::testsupport::pitchAt(in16, int(kRate), ms, ms + 40);
        const double f0Out = mirelva::testsupport::pitchAt(out16, int(kRate), ms, ms + 40);
        if (f0In <= 0) {
            continue;
        }
        starts.push_back(size_t(ms * kRate / 1000));
        pitchRatios.push_back(f0Out / f0In);
    }
    ASSERT_GE(starts.size(), 20u);

    std::vector<double> sorted = pitchRatios;
    std::sort(sorted.begin(), sorted.end());
    const double medianPitch = sorted[sorted.size() / 2];
    const size_t within = size_t(std::count_if(pitchRatios.begin(), pitchRatios.end(),
                                               [](double r) { return std::fabs(r - 1) < 0.02; }));

    const double before = centroid(averageSpectrum(speech, starts), kRate, 5000);
    const double after = centroid(averageSpectrum(out.left, starts), kRate, 5000);
    std::printf(
        "speech: %zu voiced windows, F0 ratio median %.4f, %zu within 2%%; "
        "centroid below 5 kHz %.0f -> %.0f Hz (x%.3f)\n",
        starts.size(), medianPitch, within, before, after, after / before);

    EXPECT_NEAR(medianPitch, 1.0, 0.02);
    EXPECT_GE(double(within), 0.8 * double(pitchRatios.size()));
    EXPECT_GT(after / before, 1.2);
    EXPECT_LT(after / before, 1.6);
}

}  // namespace
