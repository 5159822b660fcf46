// Quellin.so loaded through our own host class, as the editor loads it, and its entry points
// called as any VST 2.x host calls them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "formantfx/FactoryBank.h"
#include "formantfx/FormantParameters.h"
#include "formantfx/FormantProgram.h"
#include "formantfx/tests/QuellinTestSupport.h"
#include "vsthost/PluginInstance.h"

namespace mirelva::formantfx::test {
namespace {

using namespace vsthost;

constexpr std::int32_t kBlock = 512;
// Packs four characters into one int with the first in the most significant byte, the usual VST
// unique-ID form; both the instance's uniqueId and the raw effect's uniqueID are compared with it.
constexpr std::int32_t kQlv2 = ('Q' << 24) | ('L' << 16) | ('V' << 8) | '2';

class QuellinHostTest : public QuellinFixture {
  protected:
    void SetUp() override {
        QuellinFixture::SetUp();
        // An ASSERT in SetUp stops the test here, so no later step runs against an effect that
        // failed to load.
        ASSERT_EQ(m_instance.load(QUELLIN_PLUGIN_PATH), kVstLoadOk);
        // kBlock is also the block size every process call below uses.
        m_instance.setInitialFormat(kBlock);
        // Kept for direct AEffect access; it is only used between load here and unload in
        // TearDown.
        m_effect = m_instance.effect();
    }
    void TearDown() override {
        m_instance.unload();
        QuellinFixture::TearDown();
    }

    // The zero-filled buffer keeps the string terminated even if the plug-in writes nothing, in
    // which case the result is empty; the dispatcher's return value is ignored.
    std::string text(std::int32_t opcode, std::int32_t index = 0) {
        char buffer[256] = {};
        m_instance.dispatch(opcode, index, 0, buffer);
        return buffer;
    }

    PluginInstance m_instance;
    AEffect* m_effect = nullptr;
};

TEST_F(QuellinHostTest, OpensWithItsShape) {
    EXPECT_EQ(m_instance.effectName(), u"Quellin");
    EXPECT_EQ(m_instance.productString(), u"Quellin");
    EXPECT_EQ(m_instance.vendor(), u"Veltaro Co.,Ltd.");
    EXPECT_EQ(m_instance.vendorVersion(), 1000);
    EXPECT_EQ(m_instance.vstVersion(), 2400);
    EXPECT_EQ(m_instance.uniqueId(), kQlv2);
    EXPECT_EQ(m_instance.plugCategory(), kPlugCategEffect);
    EXPECT_EQ(m_effect->numInputs, 2);
    EXPECT_EQ(m_effect->numOutputs, 2);
    EXPECT_EQ(m_effect->numPrograms, 64);
    EXPECT_EQ(m_effect->numParams, 4);
    EXPECT_EQ(m_effect->version, 1);
    // 16384 frames of latency; ProcessesAudio and the zero-cents test rely on this same offset.
    EXPECT_EQ(m_effect->initialDelay, 16384);
    EXPECT_EQ(m_instance.stereoPinLeft(), 0);
    EXPECT_EQ(m_instance.stereoPinRight(), 1);
    const std::int32_t flags = m_effect->flags;
    EXPECT_NE(flags & effFlagsCanReplacing, 0);
    EXPECT_NE(flags & effFlagsProgramChunks, 0);
    EXPECT_NE(flags & effFlagsCanMono, 0);
    EXPECT_NE(flags & effFlagsHasEditor, 0);
    EXPECT_EQ(flags & effFlagsCanDoubleReplacing, 0);
    EXPECT_EQ(m_instance.dispatch(effGetNumProgramCategories), 1);
    EXPECT_EQ(m_instance.dispatch(effGetTailSize), 0);
    EXPECT_EQ(m_instance.getProgram(), 0);
    // Index 64 is one past the last of the 64 programs, so both with a null pointer and with a
    // real buffer the answer must be 0.
    EXPECT_EQ(m_instance.dispatch(effGetProgramNameIndexed, 64, 0, nullptr), 0);
    char name[256] = {};
    EXPECT_EQ(m_instance.dispatch(effGetProgramNameIndexed, 64, 0, name), 0);
    // The panel's size; it cannot open without a window to live in.
    ERect* rect = nullptr;
    // effEditGetRect writes a pointer to the plug-in's ERect into rect; only its width and height
    // are checked, not its origin.
    EXPECT_EQ(m_instance.dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 467);
    EXPECT_EQ(rect->bottom - rect->top, 240);
    EXPECT_EQ(m_instance.dispatch(effEditOpen, 0, 0, nullptr), 0);
}

TEST_F(QuellinHostTest, AnswersCanDoBypassAndPrecision) {
    const struct {
        const char* text;
        VstIntPtr answer;
    } cases[] = {
        {"sendVstEvents", -1},      {"sendVstMidiEvent", -1},
        {"receiveVstEvents", -1},   {"receiveVstMidiEvent", -1},
        {"receiveVstTimeInfo", 1},  {"offline", -1},
        {"midiProgramNames", -1},   {"bypass", 1},
        {"plugAsChannelInsert", 0}, {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // In the VST convention 1 means yes, -1 no and 0 unknown; the empty string is expected to
        // get 0.
        EXPECT_EQ(m_instance.dispatch(effCanDo, 0, 0, const_cast<char*>(c.text)), c.answer);
    }
    EXPECT_EQ(m_instance.dispatch(effSetBypass, 0, 1), 0);
    EXPECT_EQ(m_instance.dispatch(effSetProcessPrecision, 0, 1), 0);
    EXPECT_EQ(m_instance.dispatch(effProcessVarIo, 0, 0, nullptr), 0);
}

TEST_F(QuellinHostTest, ParameterProperties) {
    const struct {
        std::int32_t index;
        const char* label;
        std::int32_t flags;
        float step;
        std::int32_t minimum, maximum;
    } cases[] = {
        {0, "ON/OFF",
         kVstParameterIsSwitch | kVstParameterSupportsDisplayIndex | kVstParameterCanRamp, 0.0f, 0,
         0},
        {1, "Output",
         kVstParameterUsesFloatStep | kVstParameterSupportsDisplayIndex | kVstParameterCanRamp,
         0.1f, 0, 2},
        {2, "Input",
         kVstParameterUsesFloatStep | kVstParameterSupportsDisplayIndex | kVstParameterCanRamp,
         0.1f, 0, 1},
        {3, "Formant",
         kVstParameterUsesFloatStep | kVstParameterSupportsDisplayIndex | kVstParameterCanRamp,
         0.1f, -1200, 1200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        VstParameterProperties p;
        // Filling with 0x5A makes any field the plug-in leaves unwritten show up as a mismatch,
        // instead of passing by luck on a zero.
        std::memset(&p, 0x5A, sizeof p);
        ASSERT_EQ(m_instance.dispatch(effGetParameterProperties, c.index, 0, &p), 1);
        EXPECT_STREQ(p.label, c.label);
        EXPECT_EQ(p.flags, c.flags);
        EXPECT_EQ(p.displayIndex, c.index);
        EXPECT_EQ(p.stepFloat, c.step);
        EXPECT_EQ(p.minInteger, c.minimum);
        EXPECT_EQ(p.maxInteger, c.maximum);
        EXPECT_EQ(p.category, 0);
        EXPECT_EQ(m_instance.dispatch(effCanBeAutomated, c.index), 1);
    }
    VstParameterProperties p{};
    // Index 4 is one past the four parameters, so the request is refused with 0.
    EXPECT_EQ(m_instance.dispatch(effGetParameterProperties, 4, 0, &p), 0);
}

TEST_F(QuellinHostTest, ProcessesAudio) {
    // 32768 frames with seed 11: 16384 of latency plus 16384 more, so output after the delay can
    // be measured.
    const Stereo in = noise(16384 + 16384, 11);
    // On (the default): finite output with sound after the latency, whichever core is present.
    const Stereo on = process(m_effect, in, kBlock);
    double energy = 0.0;
    for (std::size_t i = 0; i < on.size(); ++i) {
        ASSERT_TRUE(std::isfinite(on.left[i]) && std::isfinite(on.right[i])) << i;
        if (i < 16384) {
            // The first 16384 output frames fall within the latency and must be exactly zero.
            ASSERT_EQ(on.left[i], 0.0f) << i;
        }
        // Energy is summed over the last 4096 frames only, which lie well past the latency.
        if (i >= on.size() - 4096)
            energy += on.left[i] * on.left[i] + on.right[i] * on.right[i];
    }
    EXPECT_GT(energy, 0.0);

    // Off after a restart: exactly the input delayed by 16384 frames.
    m_instance.setFormat(48000);
    m_instance.setParameter(kParamOnOff, 0.0f);
    EXPECT_EQ(text(effGetParamDisplay, kParamOnOff), "OFF");
    const Stereo off = process(m_effect, in, kBlock);
    for (std::size_t i = 0; i < off.size(); ++i) {
        // Worked case: output frame 16384 must equal input frame 0 exactly, and frame 20000 must
        // equal input frame 3616. Only the left channel is compared.
        const float expected = i < 16384 ? 0.0f : in.left[i - 16384];
        ASSERT_EQ(off.left[i], expected) << i;
    }
}

TEST_F(QuellinHostTest, ChunkRoundTripThroughTheHost) {
    m_instance.setProgram(9);
    m_instance.setParameter(kParamFormant, 0.3f);
    m_instance.setParameter(kParamOutput, 1.0f);
    // A normalized 1.0 on Output shows 6.0, the top of that fader's range.
    EXPECT_EQ(text(effGetParamDisplay, kParamOutput), "6.0");
    const auto bank = m_instance.chunk(true);
    ASSERT_TRUE(bank.has_value());
    // The size equal to kBankChunkSize shows that chunk(true) returned the whole bank, not one
    // program.
    ASSERT_EQ(bank->size(), kBankChunkSize);
    m_instance.setProgram(1);
    m_instance.setParameter(kParamFormant, 0.0f);
    // Normalized 0.0 on Formant shows -1200.0, the bottom of its range; program 1 is now edited
    // away from the factory bank.
    EXPECT_EQ(text(effGetParamDisplay, kParamFormant), "-1200.0");
    m_instance.setChunk(true, *bank);
    // The bank chunk restores the current program too, and program 9 keeps the edits made before
    // the chunk was taken.
    EXPECT_EQ(m_instance.getProgram(), 9);
    EXPECT_EQ(m_instance.parameter(kParamFormant), 0.3f);
    EXPECT_EQ(m_instance.parameter(kParamOutput), 1.0f);
    m_instance.setProgram(1);
    // Program 1 came back as the factory bank has it.
    EXPECT_EQ(m_instance.parameter(kParamFormant), factoryPrograms()[1].formant);
}

// The factory bank beside the plug-in is what a first use offers: every name in the host's
// program list, and program 0 sounds exactly as the effect's defaults do without the bank.
TEST_F(QuellinHostTest, TheFactoryBankIsWhatAFirstUseOffers) {
    const FormantBank factory = factoryPrograms();
    for (std::int32_t k = 0; k < kNumPrograms; ++k) {
        EXPECT_EQ(text(effGetProgramNameIndexed, k), factory[std::size_t(k)].name) << k;
    }
    EXPECT_EQ(m_instance.getProgram(), 0);

    // The same plug-in and core in a folder without the bank start with their defaults.
    const std::string built = std::filesystem::path(QUELLIN_PLUGIN_PATH).parent_path();
    const std::string bare = m_root + "/bare/";
    std::filesystem::create_directories(bare);
    // Only the plug-in and the core are copied, so the bank that sits beside the built plug-in is
    // missing from this folder.
    for (const char* file : {"Quellin.so", "libVtPT.so"}) {
        std::filesystem::copy_file(built + "/" + file, bare + file);
    }
    PluginInstance defaults;
    ASSERT_EQ(defaults.load(bare + "Quellin.so"), kVstLoadOk);
    defaults.setInitialFormat(kBlock);
    // Without the bank the program names fall back to "Empty".
    EXPECT_EQ(defaults.getProgramName(0), u"Empty");

    const Stereo in = noise(16384 + 8192, 5);
    const Stereo withBank = process(m_effect, in, kBlock);
    const Stereo without = process(defaults.effect(), in, kBlock);
    // Exact sample equality: factory program 0 must change nothing compared with the built-in
    // defaults.
    EXPECT_TRUE(withBank.left == without.left && withBank.right == without.right);
    // 24576 frames put the last frame 8192 frames past the latency, so a zero there would mean
    // silence.
    EXPECT_NE(withBank.left.back(), 0.0f);
    defaults.unload();
}

// The entry points as a host other than ours calls them.
VstIntPtr versionZeroHost(AEffect*, std::int32_t, std::int32_t, VstIntPtr, void*, float) {
    // Answers 0 to every opcode, audioMasterVersion included, so the entry point sees a host
    // reporting version 0.
    return 0;
}

TEST_F(QuellinHostTest, EntryPointsNeedAHostVersion) {
    // RTLD_NOW resolves every symbol at load time; RTLD_LOCAL keeps the library's symbols out of
    // the global scope, so lookups go only through this handle.
    void* library = ::dlopen(QUELLIN_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    for (const char* entryName : {"VSTPluginMain", "main"}) {
        SCOPED_TRACE(entryName);
        auto entry = reinterpret_cast<PluginEntryProc>(::dlsym(library, entryName));
        ASSERT_NE(entry, nullptr);
        // The entry point refuses a host that reports version 0, and the next line checks that it
        // also refuses a null callback.
        EXPECT_EQ(entry(&versionZeroHost), nullptr);
        EXPECT_EQ(entry(nullptr), nullptr);
        // TestHost::callback reports version 2400, so this call must produce an effect.
        AEffect* effect = entry(&TestHost::callback);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->magic, kEffectMagic);
        EXPECT_EQ(effect->uniqueID, kQlv2);
        // effClose releases the effect that this entry point call created, before the other entry
        // name makes a new one.
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
    // Only the two entry points are exported.
    EXPECT_EQ(::dlsym(library, "_ZN7mirelva9formantfx14FormantShifter9readInputEPPfiPv"), nullptr);
    ::dlclose(library);
}

}  // namespace
}  // namespace mirelva::formantfx::test

namespace mirelva::formantfx::test {
namespace {

// With the real pitch/time core beside the plug-in and the formant at 0 cents, unity gains:
// a voiced sound comes out as the input delayed by the latency, within -40 dB.
TEST_F(QuellinHostTest, RealCoreAtZeroCentsGivesTheDelayedInput) {
    m_instance.setParameter(kParamOnOff, 1.0f);
    // normalize maps a plain value into the 0..1 range the parameter takes; the display checks
    // below confirm which plain values were set.
    m_instance.setParameter(kParamInput, normalize(kParamInput, 1.0));
    m_instance.setParameter(kParamOutput, normalize(kParamOutput, 1.0));
    m_instance.setParameter(kParamFormant, normalize(kParamFormant, 0.0));
    ASSERT_EQ(text(effGetParamDisplay, kParamFormant), "0.0");
    ASSERT_EQ(text(effGetParamDisplay, kParamInput), "0.0");
    ASSERT_EQ(text(effGetParamDisplay, kParamOutput), "0.0");
    // A voice-like tone: the harmonics of 140 Hz falling off as 1/k.
    Stereo in = constant(16384 + 44100, 0.0f);
    for (std::size_t i = 0; i < in.size(); ++i) {
        double v = 0.0;
        for (int k = 1; k <= 30; ++k)
            v += 0.1 / k * std::sin(2.0 * M_PI * 140.0 * k * double(i) / 44100.0);
        in.left[i] = in.right[i] = static_cast<float>(v);
    }
    const Stereo out = process(m_effect, in, kBlock);
    double signal = 0.0;
    double error = 0.0;
    // Starting at 16384 lines output frame i up with input frame i - 16384, removing the latency.
    for (std::size_t i = 16384; i < out.size(); ++i) {
        const double d = double(out.left[i]) - in.left[i - 16384];
        signal += double(in.left[i - 16384]) * in.left[i - 16384];
        error += d * d;
    }
    // The error-to-signal ratio in dB; below -40 means the error energy is under 1/10000 of the
    // signal's.
    EXPECT_LT(10.0 * std::log10(error / signal), -40.0);
}

}  // namespace
}  // namespace mirelva::formantfx::test
