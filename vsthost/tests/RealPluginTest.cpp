// Loads the installed Debian plug-ins (dpf-plugins-vst, lsp-plugins-vst) through the host.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vsthost/PluginInstance.h"

namespace mirelva::vsthost {
namespace {

// Frames per block; the same 512 is passed to setInitialFormat before each block is processed.
constexpr int kFrames = 512;

// One 512-frame block of a 440 Hz sine through the plug-in; true when every output is finite.
bool processOneBlock(PluginInstance& instance) {
    AEffect* effect = instance.effect();
    const int inputs = effect->numInputs;
    const int outputs = effect->numOutputs;
    std::vector<std::vector<float>> in(inputs, std::vector<float>(kFrames));
    // Outputs start as NaN, so any sample the plug-in leaves unwritten makes the finite check
    // below fail.
    std::vector<std::vector<float>> out(outputs, std::vector<float>(kFrames, NAN));
    for (auto& channel : in) {
        // Each input channel gets the same 0.5-amplitude 440 Hz sine at a 44100 Hz rate; frame 0
        // is 0 and frame 25 is about 0.5 × sin(1.57), near 0.5.
        for (int i = 0; i < kFrames; ++i)
            channel[i] = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * i / 44100.0f);
    }
    std::vector<float*> inPtrs;
    std::vector<float*> outPtrs;
    for (auto& channel : in)
        inPtrs.push_back(channel.data());
    for (auto& channel : out)
        outPtrs.push_back(channel.data());
    // The effect's processReplacing is called directly with the arrays of channel pointers, not
    // through PluginInstance.
    effect->processReplacing(effect, inPtrs.data(), outPtrs.data(), kFrames);
    for (const auto& channel : out) {
        for (float sample : channel) {
            if (!std::isfinite(sample))
                return false;
        }
    }
    // With no outputs the loops pass without looking at anything, so a plug-in without output pins
    // counts as a failure.
    return outputs > 0;
}

TEST(RealPluginTest, InstalledPluginsLoadAndProcessABlock) {
    const struct {
        const char* path;
        std::int32_t category;
    } cases[] = {
        {"/usr/lib/vst/3BandEQ-vst.so", kPlugCategEffect},
        {"/usr/lib/vst/MVerb-vst.so", kPlugCategEffect},
        {"/usr/lib/vst/lsp-plugins/comp-delay-stereo.so", kPlugCategEffect},
        {"/usr/lib/vst/lsp-plugins/compressor-stereo.so", kPlugCategEffect},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        PluginInstance instance;
        // A failed load stops the whole test, since every later check needs the loaded effect.
        ASSERT_EQ(instance.load(c.path), kVstLoadOk);
        EXPECT_TRUE(instance.isFullyOpened());
        EXPECT_NE(instance.uniqueId(), 0);
        EXPECT_FALSE(instance.vendor().empty());
        EXPECT_FALSE(instance.effectName().empty());
        EXPECT_FALSE(instance.isInstrument());
        EXPECT_EQ(instance.outputCount(), 2);
        EXPECT_NE(instance.flags() & effFlagsCanReplacing, 0);
        // Only a lower bound is checked here; an exact category is asserted only for the
        // instrument below.
        EXPECT_GE(instance.plugCategory(), kPlugCategUnknown);
        instance.setInitialFormat(512);
        EXPECT_TRUE(processOneBlock(instance));
    }
}

TEST(RealPluginTest, CheckLoadsPluginsAndRejectsTheLspCore) {
    const struct {
        const char* path;
        int result;
    } cases[] = {
        {"/usr/lib/vst/3BandEQ-vst.so", kVstLoadOk},
        {"/usr/lib/vst/lsp-plugins/compressor-mono.so", kVstLoadOk},
        {"/usr/lib/vst/lsp-plugins/lsp-plugins-vst2-1.2.5.so", kVstLoadNoEntryPoint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        PluginInstance instance;
        // check() gives a load result, but per the following lines it leaves the instance loaded
        // only on success and never fully opened.
        EXPECT_EQ(instance.check(c.path), c.result);
        EXPECT_EQ(instance.isLoaded(), c.result == kVstLoadOk);
        EXPECT_FALSE(instance.isFullyOpened());
    }
}

TEST(RealPluginTest, InstrumentIsReportedAsOne) {
    PluginInstance instance;
    ASSERT_EQ(instance.load("/usr/lib/vst/Nekobi-vst.so"), kVstLoadOk);
    EXPECT_TRUE(instance.isInstrument());
    EXPECT_EQ(instance.plugCategory(), kPlugCategSynth);
}

}  // namespace
}  // namespace mirelva::vsthost
