// The cost of formant shifting: seconds of 44100 Hz stereo audio in 512-frame blocks through
// the pitch/time core's C interface (libVtPT.so) at formant ratio 1.0 and 2^(600/1200), and,
// when it has been built, through the Quellin plug-in (Formant 0 and +600 cents). Figures are
// CPU time of the process (all threads) and wall time, in percent of real time, best of several
// runs, measured after the warm-up (the plug-in's 16384-frame delay and the core's priming).
// Run: build/bin/formant_bench [seconds per run, default 10] [runs, default 3]
#include <time.h>

#include <rubberband/RubberBandStretcher.h>
#include <sys/stat.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchRow.h"
#include "formantfx/vtpt/VtPT.h"
#include "platform/Folders.h"
#include "vsthost/PluginInstance.h"

using namespace mirelva;

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 512;
const double kSixHundredCents = std::pow(2.0, 600.0 / 1200.0);

// A voice-like stereo source: a 140 Hz harmonic series under a moving vowel envelope, looped.
struct Source {
    std::vector<float> left, right;
    size_t position = 0;

    Source() {
        left.resize(size_t(kRate) * 2);
        right.resize(left.size());
        for (size_t i = 0; i < left.size(); ++i) {
            const double t = double(i) / kRate;
            double v = 0;
            for (int k = 1; k <= 30; ++k) {
                const double f = k * 140.0;
                const double formant = 800.0 + 400.0 * std::sin(2 * M_PI * 1.5 * t);
                v += std::sin(2 * M_PI * f * t) / (1.0 + std::pow((f - formant) / 300.0, 2));
            }
            left[i] = float(0.1 * v);
            right[i] = float(0.09 * v);
        }
    }
    void next(float* l, float* r, int frames) {
        for (int i = 0; i < frames; ++i) {
            l[i] = left[position];
            r[i] = right[position];
            position = (position + 1) % left.size();
        }
    }
    static int read(float** channels, int frames, void* user) {
        static_cast<Source*>(user)->next(channels[0], channels[1], frames);
        return frames;
    }
};

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

struct Figures {
    double cpuPercent = 1e30, wallPercent = 1e30;
};

// Best of `runs` for `seconds` of audio, each run calling `block` once per 512 frames after
// `warmUpBlocks` untimed calls.
Figures measure(const std::function<void()>& block, int warmUpBlocks, int seconds, int runs) {
    const int blocks = seconds * kRate / kBlock;
    Figures f;
    for (int b = 0; b < warmUpBlocks; ++b) {
        block();
    }
    for (int run = 0; run < runs; ++run) {
        const double cpu0 = cpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        for (int b = 0; b < blocks; ++b) {
            block();
        }
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall0;
        const double audio = double(blocks) * kBlock / kRate;
        f.cpuPercent = std::min(f.cpuPercent, 100.0 * (cpuSeconds() - cpu0) / audio);
        f.wallPercent = std::min(f.wallPercent, 100.0 * wall.count() / audio);
    }
    return f;
}

void print(const char* what, const Figures& f) {
    std::printf("  %-36s CPU %6.2f %%   wall %6.2f %% of real time\n", what, f.cpuPercent,
                f.wallPercent);
}

bool coreFigures(double ratio, int seconds, int runs, Figures* out) {
    Source source;
    PitchTimeCoreHandle core =
        PitchTimeCoreCreate(200, 300, 2, float(kRate), &Source::read, &source);
    if (!core) {
        return false;
    }
    PitchTimeCoreSetProperty(PITCH_TIME_PROPERTY_100, 1.0, core);
    PitchTimeCoreSetProperty(PITCH_TIME_FORMANT_RATIO, ratio, core);
    PitchTimeCoreSetProperty(PITCH_TIME_PROPERTY_104, 4096.0, core);
    std::vector<float> left(kBlock), right(kBlock);
    float* channels[2] = {left.data(), right.data()};
    bool exact = true;
    *out = measure(
        [&] {
            if (PitchTimeCoreProcess(channels, kBlock, core) != kBlock) {
                exact = false;
            }
        },
        kRate / kBlock, seconds, runs);
    PitchTimeCoreDestroy(core);
    if (!exact) {
        std::printf("  (the core returned fewer frames than asked for in some blocks)\n");
    }
    return true;
}

// The anchor: Rubber Band alone with the core's options, formant scale `ratio`, fed and
// drained in the same blocks.
Figures rubberBandFigures(double ratio, int seconds, int runs) {
    using RB = RubberBand::RubberBandStretcher;
    RB stretcher(size_t(kRate), 2,
                 RB::OptionProcessRealTime | RB::OptionEngineFiner | RB::OptionFormantPreserved |
                     RB::OptionWindowShort | RB::OptionChannelsTogether,
                 1.0, 1.0);
    stretcher.setMaxProcessSize(kBlock);
    stretcher.setFormantScale(ratio);
    Source source;
    std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    const float* inputs[2] = {inL.data(), inR.data()};
    float* outputs[2] = {outL.data(), outR.data()};
    return measure(
        [&] {
            source.next(inL.data(), inR.data(), kBlock);
            stretcher.process(inputs, kBlock, false);
            while (stretcher.available() >= kBlock) {
                stretcher.retrieve(outputs, kBlock);
            }
        },
        kRate / kBlock, seconds, runs);
}

// The plug-in's output against its input delayed by its 16384-frame latency, in dB (about
// -60 dB or lower at Formant 0 cents, near 0 dB when shifted), as a check that it ran the core;
// the worst of 20 blocks.
double residualDb(const Source& source, int64_t firstFrame, const std::vector<float>& outL) {
    double e = 0, r = 0;
    for (size_t i = 0; i < outL.size(); ++i) {
        const int64_t t = firstFrame + int64_t(i) - 16384;
        const float in = source.left[size_t(t % int64_t(source.left.size()))];
        e += double(outL[i] - in) * (outL[i] - in);
        r += double(in) * in;
    }
    return 10 * std::log10(e / r);
}

bool pluginFigures(const std::string& path, double cents, int seconds, int runs, Figures* out) {
    vsthost::PluginInstance plugin;
    if (plugin.load(path) != vsthost::kVstLoadOk) {
        return false;
    }
    plugin.setInitialFormat(kBlock);
    plugin.restart();
    plugin.setParameter(3, float((cents + 1200.0) / 2400.0));  // Formant, normalized
    vsthost::AEffect* effect = plugin.effect();
    Source source;
    std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    float* inputs[2] = {inL.data(), inR.data()};
    float* outputs[2] = {outL.data(), outR.data()};
    int64_t frames = 0;
    *out = measure(
        [&] {
            source.next(inL.data(), inR.data(), kBlock);
            effect->processReplacing(effect, inputs, outputs, kBlock);
            frames += kBlock;
        },
        (16384 + kRate) / kBlock, seconds, runs);
    double e = -1e9;
    for (int b = 0; b < 20; ++b) {
        source.next(inL.data(), inR.data(), kBlock);
        effect->processReplacing(effect, inputs, outputs, kBlock);
        e = std::max(e, residualDb(source, frames, outL));
        frames += kBlock;
    }
    std::printf("  (Quellin at %+.0f cents: output against the delayed input %.1f dB)\n", cents, e);
    plugin.unload();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::printf("formant shift, 44100 Hz stereo in %d-frame blocks, %d s per run, best of %d\n",
                kBlock, seconds, runs);
    Figures f;
    if (!coreFigures(1.0, seconds, runs, &f)) {
        std::fprintf(stderr, "cannot create a pitch/time core\n");
        return 1;
    }
    print("core, ratio 1.0:", f);
    coreFigures(kSixHundredCents, seconds, runs, &f);
    print("core, ratio 2^(600/1200):", f);
    const Figures alone = rubberBandFigures(kSixHundredCents, seconds, runs);
    print("Rubber Band alone, 2^(600/1200):", alone);
    bench::row("formant shift +600 cents, CPU", f.cpuPercent, alone.cpuPercent, "% of real time",
               "Rubber Band alone", "-");

    const std::string quellin = platform::programFolder() + "VSTPlugins/PitchTime/Quellin.so";
    struct stat st {};
    if (stat(quellin.c_str(), &st) != 0) {
        std::printf("  (no %s: plug-in not measured)\n", quellin.c_str());
        return 0;
    }
    if (!pluginFigures(quellin, 0.0, seconds, runs, &f)) {
        std::fprintf(stderr, "cannot load %s\n", quellin.c_str());
        return 1;
    }
    print("Quellin.so, Formant 0 cents:", f);
    pluginFigures(quellin, 600.0, seconds, runs, &f);
    print("Quellin.so, Formant +600 cents:", f);
    return 0;
}
