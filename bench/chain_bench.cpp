// The cost of the effect chains: one second of stereo audio (87 blocks of 512 frames at 44100 Hz)
// through the host with no plug-in, with 2BandEQ switched on in voice slot 0, and with a real
// LSP parametric equalizer (16 bands) in mixer slot 0, in percent of real time (best of several
// runs). Run: build/bin/chain_bench [runs, default 20]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Folders.h"
#include "platform/ScriptedPrompter.h"
#include "vsthost/EffectHost.h"

using namespace mirelva;
using vsthost::EffectHost;
using vsthost::kProcessFrames;

namespace {

constexpr int kRate = 44100;
constexpr int kBlocksPerSecond = (kRate + kProcessFrames - 1) / kProcessFrames;
constexpr char kLspEqualizer[] = "/usr/lib/vst/lsp-plugins/para-equalizer-x16-stereo.so";

// Best time for one second of audio, in percent of a second.
double percentOfRealTime(EffectHost& host, int runs) {
    std::vector<std::int16_t> source(2 * kProcessFrames * kBlocksPerSecond);
    for (std::size_t i = 0; i < source.size() / 2; ++i) {
        const double t = double(i) / kRate;
        const auto s = static_cast<std::int16_t>(8000.0 * std::sin(2 * M_PI * 440.0 * t) +
                                                 2000.0 * std::sin(2 * M_PI * 3100.0 * t));
        source[2 * i] = source[2 * i + 1] = s;
    }
    std::vector<std::int16_t> block(2 * kProcessFrames);
    double best = 1e30;
    for (int run = 0; run < runs; ++run) {
        host.restartAllSlots();
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < kBlocksPerSecond; ++b) {
            std::copy_n(source.begin() + 2 * b * kProcessFrames, block.size(), block.begin());
            host.processBlock(block.data(), 1.0);
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return 100.0 * best;
}

vsthost::PluginListEntry entry(const std::string& name, const std::string& path) {
    vsthost::PluginListEntry e;
    e.name = name;
    e.path = path;
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const std::string eq = platform::programFolder() + "VSTPlugins/EQ Filter/2BandEQ.so";
    platform::ScriptedPrompter prompter;
    EffectHost host(prompter, [&](bool) {
        return std::vector<vsthost::PluginListEntry>{
            entry("2BandEQ", eq), entry("para-equalizer-x16-stereo", kLspEqualizer)};
    });
    host.configure(vsthost::kFloatStereo44100);

    std::printf("chains, one second of 44100 Hz stereo, best of %d runs\n", runs);
    std::printf("  no plug-in:              %7.3f %% of real time\n",
                percentOfRealTime(host, runs));

    if (host.loadVoiceSlot(0, eq, "2BandEQ", vsthost::kAnyUniqueId) != 1) {
        std::fprintf(stderr, "cannot load %s\n", eq.c_str());
        return 1;
    }
    vsthost::AEffect* effect = host.voiceSlot(0)->effect();
    effect->setParameter(effect, 0, 1.0f);  // on
    effect->setParameter(effect, 1, 0.8f);  // low band gain away from 0 dB
    std::printf("  2BandEQ (voice slot 0):  %7.3f %% of real time\n",
                percentOfRealTime(host, runs));
    host.unloadVoiceSlot(0);

    if (host.loadMixerSlot(0, kLspEqualizer, "", vsthost::kAnyUniqueId) != 1) {
        std::fprintf(stderr, "cannot load %s\n", kLspEqualizer);
        return 1;
    }
    // Eight bell bands at +3 dB, so that the equalizer has work to do.
    vsthost::AEffect* lsp = host.mixerSlot(0)->effect();
    for (int band = 0; band < 8; ++band) {
        lsp->setParameter(lsp, 13 + 9 * band, 0.2f);  // ft_N: Bell
        lsp->setParameter(lsp, 19 + 9 * band, 0.6f);  // g_N
    }
    std::printf("  LSP para-equalizer x16: %7.3f %% of real time\n", percentOfRealTime(host, runs));
    for (const auto& shown : prompter.texts())
        std::printf("message: %s\n", shown.c_str());
    return 0;
}
