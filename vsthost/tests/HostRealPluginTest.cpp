// Debian's plug-ins in the effect host's slots, processing blocks as playback does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ScriptedPrompter.h"
#include "vsthost/EffectHost.h"

namespace mirelva::vsthost {
namespace {

// The installed three-band equalizer; the test runs only where this library is present.
constexpr char kDpfEqualizer[] = "/usr/lib/vst/3BandEQ-vst.so";
constexpr double kPi = 3.14159265358979323846;

// Level change in dB of a sine at `hz` through the host's chains, measured after the first
// half second so that the filters have settled.
double gainOfSine(EffectHost& host, double hz) {
    // Only the last 50 of the 100 blocks feed the power sums, so the filters' start-up transient
    // is left out.
    constexpr int kBlocks = 100;
    double inPower = 0.0;
    double outPower = 0.0;
    // Interleaved stereo, left at even and right at odd indexes; processBlock overwrites the
    // buffer in place, so the input is rebuilt for every block.
    std::vector<std::int16_t> block(2 * kProcessFrames);
    for (int b = 0; b < kBlocks; ++b) {
        for (int i = 0; i < kProcessFrames; ++i) {
            // Time comes from the absolute frame index, so the sine keeps its phase across blocks.
            const double t = double(b * kProcessFrames + i) / 44100.0;
            // An amplitude of 8000 stays about 12 dB below the 16-bit limit of 32767.
            const auto s =
                static_cast<std::int16_t>(std::lround(8000.0 * std::sin(2 * kPi * hz * t)));
            block[2 * i] = block[2 * i + 1] = s;
            if (b >= kBlocks / 2)
                inPower += double(s) * s;
        }
        host.processBlock(block.data(), 1.0);
        if (b >= kBlocks / 2) {
            for (int i = 0; i < kProcessFrames; ++i)
                outPower += double(block[2 * i]) * block[2 * i] +
                            double(block[2 * i + 1]) * block[2 * i + 1];
        }
    }
    // Output sums two channels and input only one, hence the 2: an unchanged signal gives 0 dB,
    // and half amplitude gives 10·log10(0.25), about -6 dB.
    return 10.0 * std::log10(outPower / (2.0 * inPower));
}

int parameterNamed(PluginInstance& instance, const char* name) {
    for (int i = 0; i < instance.effect()->numParams; ++i) {
        // Zeroed so that a plug-in writing no name leaves an empty string.
        char text[256] = {};
        instance.dispatch(effGetParamName, i, 0, text);
        if (std::strcmp(text, name) == 0)
            return i;
    }
    return -1;
}

TEST(HostRealPluginTest, DpfEqualizerLowBandAtMinus24dBLowersOnlyLowTones) {
    platform::ScriptedPrompter prompter;
    EffectHost host(prompter, [](bool) {
        PluginListEntry entry;
        entry.name = "3BandEQ-vst";
        entry.path = kDpfEqualizer;
        return std::vector<PluginListEntry>{entry};
    });
    host.configure(kFloatStereo44100);
    ASSERT_EQ(host.loadMixerSlot(0, kDpfEqualizer, "", kAnyUniqueId), 1);
    PluginInstance& eq = *host.mixerSlot(0);
    const int low = parameterNamed(eq, "Low");
    const int lowTop = parameterNamed(eq, "Low-Mid Freq");
    ASSERT_GE(low, 0);
    ASSERT_GE(lowTop, 0);
    // Baseline: at default settings 60 Hz passes within 0.5 dB, so the later drop comes from the
    // changed parameters.
    EXPECT_NEAR(gainOfSine(host, 60.0), 0.0, 0.5);

    // The low band up to 1000 Hz at its lowest gain.
    eq.effect()->setParameter(eq.effect(), lowTop, 1.0f);
    eq.effect()->setParameter(eq.effect(), low, 0.0f);
    char display[256] = {};
    eq.dispatch(effGetParamDisplay, low, 0, display);
    ASSERT_NEAR(std::atof(display), -24.0, 1e-3);
    host.restartAllSlots();
    const struct {
        double hz;
        double minDb, maxDb;
    } cases[] = {{60.0, -26.0, -20.0}, {5000.0, -1.5, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        const double db = gainOfSine(host, c.hz);
        EXPECT_GE(db, c.minDb);
        EXPECT_LE(db, c.maxDb);
    }
}

}  // namespace
}  // namespace mirelva::vsthost
