// The effect made directly: the delay line and its restarts, the on/off and gain paths (with a
// stand-in core and without a core), block sizes, double precision, chunks and programs.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

#include "formantfx/tests/QuellinTestSupport.h"

namespace mirelva::formantfx::test {
namespace {

using namespace vsthost;

// Drives FormantShifter objects through their VST effect struct: dispatcher opcodes, parameter
// calls, processReplacing and processDoubleReplacing. Audio passes through a delay line of
// latency() frames. When ON/OFF is off, or when no core library is loaded, the output is exactly
// the input delayed by that latency. When the test core is loaded and on, the delayed input is
// also scaled by the input and output gains. kLatency is the latency at the default block size,
// and the block-size test shows it is 16384.
constexpr std::int32_t kLatency = FormantShifter::kDefaultLatency;

// Every frame before `delay` is exactly 0 and every later frame is exactly `gain` times the
// input `delay` frames earlier.
void expectDelayed(const Stereo& in, const Stereo& out, std::int32_t delay, float gain = 1.0f) {
    // Samples are compared exactly, not within a tolerance, because the off path must carry
    // samples unchanged.
    for (std::size_t i = 0; i < out.size(); ++i) {
        const bool silent = i < static_cast<std::size_t>(delay);
        // The ternary skips indexing for silent frames, where i - delay would be negative.
        const float l = silent ? 0.0f : gain * in.left[i - static_cast<std::size_t>(delay)];
        const float r = silent ? 0.0f : gain * in.right[i - static_cast<std::size_t>(delay)];
        ASSERT_EQ(out.left[i], l) << "frame " << i;
        ASSERT_EQ(out.right[i], r) << "frame " << i;
    }
}

// The test hooks of the stand-in core; the effect's own dlopen of the same file shares it.
struct FakeCore {
    // If dlopen fails, handle stays null; the test checks for that before calling any hook.
    void* handle = ::dlopen(QUELLIN_FAKE_CORE_DIR "libVtPT.so", RTLD_NOW | RTLD_LOCAL);
    // Returns the value the library holds for property `id`, as set by the effect.
    double property(int id) const {
        auto f = reinterpret_cast<double (*)(int)>(::dlsym(handle, "FakeVtPTProperty"));
        return f(id);
    }
    // The counters are cumulative while the library stays loaded in the process, so tests compare
    // the differences between two readings.
    void counts(int& creates, int& destroys, int& resets) const {
        auto f = reinterpret_cast<void (*)(int*, int*, int*)>(::dlsym(handle, "FakeVtPTCounts"));
        f(&creates, &destroys, &resets);
    }
    float lastRate() const {
        return reinterpret_cast<float (*)()>(::dlsym(handle, "FakeVtPTLastRate"))();
    }
    // Releases only this reference; the effect keeps its own while it exists.
    ~FakeCore() {
        if (handle)
            ::dlclose(handle);
    }
};

class FormantShifterTest : public QuellinFixture {
  protected:
    // Passes the test core's folder as the plug-in folder. EXPECT rather than ASSERT still returns
    // the effect when the core is missing, so the test goes on and reports the failure.
    std::unique_ptr<FormantShifter> makeWithFakeCore() {
        auto fx = makeEffect(QUELLIN_FAKE_CORE_DIR);
        EXPECT_TRUE(fx->coreLibraryLoaded());
        EXPECT_TRUE(fx->hasCore());
        return fx;
    }
};

TEST_F(FormantShifterTest, DelayLineRestartsWithSilenceUpToTheLatency) {
    using Action = std::function<void(FormantShifter&)>;
    // Each action must empty the delay line, so the first kLatency output frames afterwards are
    // silent.
    const struct {
        const char* name;
        Action action;
    } cases[] = {
        {"construction", [](FormantShifter&) {}},
        {"suspend", [](FormantShifter& fx) { dispatch(fx, effMainsChanged, 0, 0); }},
        {"suspend and resume",
         [](FormantShifter& fx) {
             dispatch(fx, effMainsChanged, 0, 0);
             dispatch(fx, effMainsChanged, 0, 1);
         }},
        {"setSampleRate",
         [](FormantShifter& fx) { dispatch(fx, effSetSampleRate, 0, 0, nullptr, 48000); }},
        {"setBlockSize", [](FormantShifter& fx) { dispatch(fx, effSetBlockSize, 0, 1024); }},
    };
    for (const bool withCore : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << (withCore ? " with core" : ""));
            auto fx = withCore ? makeWithFakeCore() : makeEffect();
            dispatch(*fx, effMainsChanged, 0, 1);
            // The "construction" case skips the prefill so that it checks a fresh effect. The
            // other cases first run 20000 noise frames, more than the latency, so stale samples
            // would reach the output if the line were not cleared.
            if (std::strcmp(c.name, "construction") != 0)
                process(fx->effect(), noise(20000, 9), 1000);  // fills the delay line
            c.action(*fx);
            // Switched off after the action, so the output is the delay line alone and can be
            // compared exactly.
            setParameter(*fx, kParamOnOff, 0.0f);  // off: the delayed input, exactly
            // 3 * kLatency frames cover the silent stretch plus two latencies of delayed signal.
            const Stereo in = noise(3 * kLatency, 1);
            // 1000-frame blocks: the seventeenth block crosses the end of the delay.
            expectDelayed(in, process(fx->effect(), in, 1000), kLatency);
        }
    }
}

TEST_F(FormantShifterTest, OffGivesTheDelayedInputWhateverTheGainsAndMetersRun) {
    auto fx = makeWithFakeCore();
    // These gains and formant values must have no effect while the switch is off.
    setParameter(*fx, kParamOnOff, 0.0f);
    setParameter(*fx, kParamInput, 0.0f);
    setParameter(*fx, kParamOutput, 1.0f);
    setParameter(*fx, kParamFormant, 0.0f);
    const Stereo in = noise(kLatency + 4096, 2);
    const Stereo out = process(fx->effect(), in, 512);
    expectDelayed(in, out, kLatency);
    float inPeak = 0.0f, outPeak = 0.0f;
    // The last 512 frames are the last block. The meters hold the peaks of the most recent block,
    // and the left channel is compared exactly.
    for (std::size_t i = in.size() - 512; i < in.size(); ++i) {
        inPeak = std::max(inPeak, std::fabs(in.left[i]));
        outPeak = std::max(outPeak, std::fabs(out.left[i]));
    }
    const FormantShifter::Meters m = fx->meters();
    // The output meter reads the delayed signal, not a gained one.
    EXPECT_EQ(m.inputLeft, inPeak);
    EXPECT_EQ(m.outputLeft, outPeak);
    EXPECT_GT(m.inputRight, 0.0f);
    EXPECT_GT(m.outputRight, 0.0f);
}

TEST_F(FormantShifterTest, OnRunsThroughTheCoreWithInputAndOutputGain) {
    auto fx = makeWithFakeCore();
    const Stereo in = noise(kLatency + 4096, 3);
    // Output 1 doubles the signal, and ON/OFF 0.5 already counts as on. Input 0 is about 0.001
    // (-59.8 dB) while Output stays at unity. Input 0.5 times Output 2 gives 1. The two cases that
    // double the gain need no tolerance.
    const struct {
        const char* name;
        float onOff, input, output, gain, tolerance;
    } cases[] = {
        {"output +6 dB doubles", 1.0f, 1.0f, 1.0f, 2.0f, 0.0f},
        {"ON/OFF 0.5 counts as on", 0.5f, 1.0f, 1.0f, 2.0f, 0.0f},
        {"input -59.8 dB", 1.0f, 0.0f, normalize(kParamOutput, 1.0), 0.001f, 1e-6f},
        {"input -6 dB and output +6 dB", 1.0f, normalize(kParamInput, 0.5), 1.0f, 1.0f, 1e-6f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dispatch(*fx, effSetBlockSize, 0, 512);  // restarts the delay line
        setParameter(*fx, kParamOnOff, c.onOff);
        setParameter(*fx, kParamInput, c.input);
        setParameter(*fx, kParamOutput, c.output);
        const Stereo out = process(fx->effect(), in, 512);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const bool silent = i < static_cast<std::size_t>(kLatency);
            const float l = silent ? 0.0f : c.gain * in.left[i - kLatency];
            const float r = silent ? 0.0f : c.gain * in.right[i - kLatency];
            ASSERT_NEAR(out.left[i], l, c.tolerance) << "frame " << i;
            ASSERT_NEAR(out.right[i], r, c.tolerance) << "frame " << i;
        }
    }
}

TEST_F(FormantShifterTest, CoreIsCreatedPerSampleRateAndGetsItsProperties) {
    // The library is loaded before the effect, so its counters cover everything the effect does.
    FakeCore fake;
    ASSERT_NE(fake.handle, nullptr);
    int creates0 = 0, destroys0 = 0, resets0 = 0;
    fake.counts(creates0, destroys0, resets0);
    auto fx = makeWithFakeCore();
    // These values are set when the effect creates its core at 44100 Hz. The value under 102 is
    // 1.0 here and follows the formant ratio below.
    EXPECT_EQ(fake.property(100), 1.0);
    EXPECT_EQ(fake.property(102), 1.0);
    EXPECT_EQ(fake.property(104), 4096.0);
    EXPECT_EQ(fake.lastRate(), 44100.0f);

    // The ratio reaches the core before the next block is processed.
    setParameter(*fx, kParamFormant, 0.0f);
    // Processing one silent block passes the new ratio, 0.5 for Formant 0, to the core.
    process(fx->effect(), constant(256, 0.0f), 256);
    EXPECT_EQ(fake.property(102), 0.5);
    setParameter(*fx, kParamFormant, 1.0f);
    process(fx->effect(), constant(256, 0.0f), 256);
    EXPECT_EQ(fake.property(102), 2.0);

    int creates1 = 0, destroys1 = 0, resets1 = 0;
    fake.counts(creates1, destroys1, resets1);
    dispatch(*fx, effSetSampleRate, 0, 0, nullptr, 47999.6f);  // rounded to 48000
    int creates2 = 0, destroys2 = 0, resets2 = 0;
    fake.counts(creates2, destroys2, resets2);
    // A rate change replaces the core: one create and one destroy.
    EXPECT_EQ(creates2 - creates1, 1);
    EXPECT_EQ(destroys2 - destroys1, 1);
    EXPECT_EQ(fake.lastRate(), 48000.0f);
    EXPECT_EQ(fake.property(102), 2.0);  // the new core starts with the current ratio

    // Resume, then suspend; each one resets the core once.
    dispatch(*fx, effMainsChanged, 0, 1);
    dispatch(*fx, effMainsChanged, 0, 0);
    int creates3 = 0, destroys3 = 0, resets3 = 0;
    fake.counts(creates3, destroys3, resets3);
    EXPECT_EQ(resets3 - resets2, 2);  // resume and suspend each reset the core
    // Destroying the effect must also destroy its current core.
    fx.reset();
    int creates4 = 0, destroys4 = 0, resets4 = 0;
    fake.counts(creates4, destroys4, resets4);
    EXPECT_EQ(destroys4 - creates4, destroys0 - creates0);  // every core was destroyed
}

TEST_F(FormantShifterTest, MissingCoreLibraryIsReportedOnceAndPassesTheDelayedInput) {
    ::testing::internal::CaptureStderr();
    // With no library folder given, the effect looks for libVtPT.so in m_pluginFolder, which does
    // not contain it, and prints the full path.
    auto fx = makeEffect();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error Can't Load Dll - " + m_pluginFolder + "libVtPT.so"),
              std::string::npos)
        << err;
    EXPECT_FALSE(fx->coreLibraryLoaded());
    EXPECT_FALSE(fx->hasCore());
    EXPECT_EQ(fx->pluginFolder(), m_pluginFolder);

    // On, with gains set: without a core the output is the delayed input at unity gain.
    setParameter(*fx, kParamOutput, 1.0f);
    setParameter(*fx, kParamInput, 0.5f);
    // ON/OFF is still at its default of on.
    EXPECT_EQ(getParameter(*fx, kParamOnOff), 1.0f);
    const Stereo in = noise(kLatency + 3000, 4);
    ::testing::internal::CaptureStderr();
    const Stereo out = process(fx->effect(), in, 256);
    // Processing prints nothing, so the missing library is reported only once, at construction.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    expectDelayed(in, out, kLatency);
    // The meters still run without a core.
    EXPECT_GT(fx->meters().outputLeft, 0.0f);
}

TEST_F(FormantShifterTest, BlockSizeSetsLatencyAndRingLength) {
    auto fx = makeEffect();
    EXPECT_EQ(fx->effect()->initialDelay, kLatency);
    // The latency is max(16384, 2 * block size), and the ring is 1.5 times the latency. So 8193
    // gives 16386 and 24579, 10000 gives 20000 and 30000, and 64 and 256 stay at 16384 and 24576.
    const struct {
        std::int32_t size, latency, ring;
    } cases[] = {
        {256, 16384, 24576},   {8192, 16384, 24576}, {8193, 16386, 24579},
        {10000, 20000, 30000}, {64, 16384, 24576},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        dispatch(*fx, effSetBlockSize, 0, c.size);
        EXPECT_EQ(fx->latency(), c.latency);
        EXPECT_EQ(fx->ringLength(), c.ring);
        // initialDelay follows the latency, so the host sees the new value.
        EXPECT_EQ(fx->effect()->initialDelay, c.latency);
        setParameter(*fx, kParamOnOff, 0.0f);
        // The latency plus two blocks plus 17 frames makes the last block a partial one.
        const Stereo in = noise(static_cast<std::size_t>(c.latency + 2 * c.size + 17), 5);
        expectDelayed(in, process(fx->effect(), in, c.size), c.latency);
    }
}

TEST_F(FormantShifterTest, LargeAndInPlaceHostBlocksKeepTheDelayExact) {
    // Blocks larger than the announced block size (and than the ring's headroom), processed in
    // place, as some hosts do.
    auto fx = makeEffect();
    setParameter(*fx, kParamOnOff, 0.0f);
    const Stereo in = noise(70000, 6);
    Stereo buffer = in;
    // 20000-frame blocks are larger than the 8192 frames of headroom (ring 24576 minus latency
    // 16384). The 70000 frames make three full blocks and one of 10000.
    for (std::size_t at = 0; at < buffer.size(); at += 20000) {
        const auto frames = static_cast<std::int32_t>(std::min<std::size_t>(20000, in.size() - at));
        // The same pointers serve as input and output, which is in-place processing.
        float* io[2] = {buffer.left.data() + at, buffer.right.data() + at};
        fx->effect()->processReplacing(fx->effect(), io, io, frames);
    }
    expectDelayed(in, buffer, kLatency);
}

TEST_F(FormantShifterTest, DoublePrecisionMatchesTheFloatPath) {
    auto fx = makeEffect();
    // The double flag is not advertised, yet the function pointer is set and must work.
    EXPECT_EQ(fx->effect()->flags & effFlagsCanDoubleReplacing, 0);
    ASSERT_NE(fx->effect()->processDoubleReplacing, nullptr);
    setParameter(*fx, kParamOnOff, 0.0f);
    const Stereo in = noise(kLatency + 5000, 7);
    std::vector<double> inL(in.left.begin(), in.left.end()), inR(in.right.begin(), in.right.end());
    // -7 marks any frame the effect never wrote.
    std::vector<double> outL(in.size(), -7.0), outR(in.size(), -7.0);
    for (std::size_t at = 0; at < in.size(); at += 700) {  // more than the block size of 256
        const auto frames = static_cast<std::int32_t>(std::min<std::size_t>(700, in.size() - at));
        double* i[2] = {inL.data() + at, inR.data() + at};
        double* o[2] = {outL.data() + at, outR.data() + at};
        fx->effect()->processDoubleReplacing(fx->effect(), i, o, frames);
    }
    // Converting float to double and back is exact, so the double path must reproduce the float
    // samples bit for bit.
    const Stereo out{std::vector<float>(outL.begin(), outL.end()),
                     std::vector<float>(outR.begin(), outR.end())};
    expectDelayed(in, out, kLatency);
}

// The audio thread keeps processing while the user-interface thread changes parameters,
// programs, chunks, the block size and the sample rate. Checked for data races under
// ThreadSanitizer; here only that every output frame stays a sound sample.
TEST_F(FormantShifterTest, ProcessingWhileTheHostChangesEverything) {
    auto fx = makeWithFakeCore();
    dispatch(*fx, effMainsChanged, 0, 1);
    setParameter(*fx, kParamOutput, 1.0f);  // gain 2
    const Stereo in = noise(256, 12);
    // The audio thread sets this flag and the test reads it only after join.
    std::atomic<bool> bad{false};
    std::thread audio([&] {
        Stereo out = constant(256, 0.0f);
        for (int block = 0; block < 3000; ++block) {
            float* i[2] = {const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data())};
            float* o[2] = {out.left.data(), out.right.data()};
            fx->effect()->processReplacing(fx->effect(), i, o, 256);
            for (std::size_t k = 0; k < out.size(); ++k) {
                // The negated test also catches NaN, because every comparison with NaN is false.
                if (!(std::fabs(out.left[k]) <= 1.0f && std::fabs(out.right[k]) <= 1.0f))
                    bad = true;
            }
        }
    });
    // The bank chunk is captured once and set back every 50 rounds while audio keeps running.
    const auto bank = getChunk(*fx, false);
    for (int round = 0; round < 200; ++round) {
        // Cycles through parameter indices 0 to 3 with values 0 to 0.9, then sets Output back to
        // 1.
        setParameter(*fx, round % 4, static_cast<float>(round % 10) / 10.0f);
        setParameter(*fx, kParamOutput, 1.0f);
        dispatch(*fx, effSetProgram, 0, round % 64);
        if (round % 20 == 0)
            dispatch(*fx, effSetBlockSize, 0, round % 40 == 0 ? 256 : 512);
        if (round % 30 == 0)
            dispatch(*fx, effSetSampleRate, 0, 0, nullptr, round % 60 == 0 ? 44100.0f : 48000.0f);
        if (round % 50 == 0)
            setChunk(*fx, bank, false);
        (void)fx->meters();
        (void)fx->blockCounter();
    }
    audio.join();
    EXPECT_FALSE(bad);
}

TEST_F(FormantShifterTest, BlockCounterWrapsFromMinusOne) {
    auto fx = makeEffect();
    // The counter is 16 bits wide and starts at 0xFFFF, so the first block wraps it to 0.
    EXPECT_EQ(fx->blockCounter(), 0xFFFF);
    process(fx->effect(), constant(64, 0.1f), 64);
    EXPECT_EQ(fx->blockCounter(), 0);
    // 192 frames in blocks of 64 are three more blocks.
    process(fx->effect(), constant(64 * 3, 0.1f), 64);
    EXPECT_EQ(fx->blockCounter(), 3);
}

TEST_F(FormantShifterTest, BankChunkRoundTripRestoresTheCurrentProgram) {
    auto fx = makeEffect();
    dispatch(*fx, effSetProgram, 0, 7);
    setParameter(*fx, kParamOutput, 0.8f);
    setParameter(*fx, kParamFormant, 0.25f);
    char name[] = "Seven";
    dispatch(*fx, effSetProgramName, 0, 0, name);
    const auto bank = getChunk(*fx, false);
    ASSERT_EQ(bank.size(), kBankChunkSize);
    std::int32_t index = -1;
    // programIndex is in bytes 40 to 43 of the bank chunk, the last field of record 0, in native
    // byte order.
    std::memcpy(&index, bank.data() + 40, 4);
    EXPECT_EQ(index, 7);
    const auto program = getChunk(*fx, true);
    ASSERT_EQ(program.size(), kProgramChunkSize);
    // Only the first 40 bytes must match record 7; the program chunk's last four bytes are not
    // compared.
    EXPECT_EQ(std::memcmp(program.data(), bank.data() + 7 * kProgramChunkSize, 40), 0);

    dispatch(*fx, effSetProgram, 0, 2);
    setParameter(*fx, kParamOutput, 0.1f);
    // Applying the bank restores program 7 and its values. It also drops the unsaved edit of
    // program 2, whose output returns to unity gain.
    ASSERT_TRUE(setChunk(*fx, bank, false));
    EXPECT_EQ(fx->currentProgram(), 7);
    EXPECT_EQ(getParameter(*fx, kParamOutput), 0.8f);
    EXPECT_EQ(getParameter(*fx, kParamFormant), 0.25f);
    EXPECT_EQ(fx->workingBank()[2].output, normalize(kParamOutput, 1.0));
    EXPECT_STREQ(fx->workingBank()[7].name, "Seven");
    // Reading the bank back gives the same bytes that were set.
    EXPECT_EQ(getChunk(*fx, false), bank);

    // A program chunk lands on the current program.
    dispatch(*fx, effSetProgram, 0, 3);
    // The program chunk replaces the record of the current program, 3, including its name.
    ASSERT_TRUE(setChunk(*fx, program, true));
    EXPECT_EQ(getParameter(*fx, kParamFormant), 0.25f);
    EXPECT_STREQ(fx->workingBank()[3].name, "Seven");
}

TEST_F(FormantShifterTest, DamagedChunksAreRefusedAndTheProgramsKept) {
    auto fx = makeEffect();
    dispatch(*fx, effSetProgram, 0, 5);
    setParameter(*fx, kParamInput, 0.3f);
    const auto good = getChunk(*fx, false);
    const auto before = fx->workingBank();
    using Damage = std::function<void(std::vector<std::uint8_t>&)>;
    // Writes a float in native byte order, the same order getChunk uses.
    auto putFloat = [](std::vector<std::uint8_t>& b, std::size_t at, float v) {
        std::memcpy(&b[at], &v, 4);
    };
    // Sizes must match exactly: 2816 bytes for a bank and 44 for a program. Any non-finite float,
    // or one outside [0, 1], refuses the chunk. The offsets used hit floats in records 9, 63 and
    // 0.
    const struct {
        const char* name;
        bool program;
        Damage damage;
    } cases[] = {
        {"bank one byte short", false, [](auto& b) { b.pop_back(); }},
        {"bank one byte long", false, [](auto& b) { b.push_back(0); }},
        {"bank with NaN", false,
         [&](auto& b) { putFloat(b, 44 * 9 + 4, std::numeric_limits<float>::quiet_NaN()); }},
        {"bank with 1.5", false, [&](auto& b) { putFloat(b, 44 * 63 + 12, 1.5f); }},
        {"bank with -0.1", false, [&](auto& b) { putFloat(b, 0, -0.1f); }},
        {"program 43 bytes", true, [](auto& b) { b.resize(43); }},
        {"program 45 bytes", true, [](auto& b) { b.resize(45); }},
        {"program with infinity", true,
         [&](auto& b) {
             // The program case keeps the first 44 bytes of the bank chunk, which is record 0.
             b.resize(44);
             putFloat(b, 8, std::numeric_limits<float>::infinity());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = good;
        c.damage(bytes);
        EXPECT_FALSE(setChunk(*fx, bytes, c.program));
        // After each refusal, the whole bank, the current program and the live parameter are
        // unchanged.
        EXPECT_EQ(std::memcmp(fx->workingBank().data(), before.data(), kBankChunkSize), 0);
        EXPECT_EQ(fx->currentProgram(), 5);
        EXPECT_EQ(getParameter(*fx, kParamInput), 0.3f);
    }
}

TEST_F(FormantShifterTest, ChunkFieldsOutsideTheirBoundsAreMadeSafe) {
    auto fx = makeEffect();
    const struct {
        std::int32_t index;
        std::int32_t current;
    } cases[] = {{63, 63}, {64, 0}, {-1, 0}, {1 << 30, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        auto bytes = getChunk(*fx, false);
        std::memcpy(bytes.data() + 40, &c.index, 4);
        std::memset(bytes.data() + 16, 'x', 24);  // a name without terminator
        ASSERT_TRUE(setChunk(*fx, bytes, false));
        EXPECT_EQ(fx->currentProgram(), c.current);
        char name[256] = {};
        EXPECT_EQ(dispatch(*fx, effGetProgramNameIndexed, 0, 0, name), 1);
        // The name is cut to 23 characters, as if the 24th byte were the terminator.
        EXPECT_EQ(std::string(name), std::string(23, 'x'));
    }
}

TEST_F(FormantShifterTest, ProgramsAndTheirNames) {
    auto fx = makeEffect();
    char name[256] = {};
    const struct {
        std::int32_t index;
        VstIntPtr answer;
    } indexed[] = {{0, 1}, {63, 1}, {64, 0}, {-1, 0}};
    // Indices 0 to 63 write "Empty" and return 1. Other indices return 0 and leave the buffer
    // alone.
    for (const auto& c : indexed) {
        SCOPED_TRACE(c.index);
        std::strcpy(name, "unchanged");
        EXPECT_EQ(dispatch(*fx, effGetProgramNameIndexed, c.index, 0, name), c.answer);
        EXPECT_STREQ(name, c.answer ? "Empty" : "unchanged");
    }
    char longName[] = "A name of thirty characters!!";
    dispatch(*fx, effSetProgramName, 0, 0, longName);
    dispatch(*fx, effGetProgramName, 0, 0, name);
    // The name is cut to 23 characters so that it fits 24 bytes with its terminator.
    EXPECT_EQ(std::string(name), std::string(longName, 23));

    // Each program keeps its values; switching applies them.
    dispatch(*fx, effSetProgram, 0, 1);
    setParameter(*fx, kParamFormant, 0.9f);
    dispatch(*fx, effSetProgram, 0, 2);
    // Program 2 still has its default 0.5, because the edit stays with program 1.
    EXPECT_EQ(getParameter(*fx, kParamFormant), 0.5f);
    dispatch(*fx, effSetProgram, 0, 64);  // ignored
    dispatch(*fx, effSetProgram, 0, -3);  // ignored
    EXPECT_EQ(fx->currentProgram(), 2);
    dispatch(*fx, effSetProgram, 0, 1);
    EXPECT_EQ(getParameter(*fx, kParamFormant), 0.9f);
    // 0.9 gives (0.9 - 0.5) * 2400 = 960 cents.
    EXPECT_NEAR(fx->formantCents(), 960.0f, 1e-3);
}

TEST_F(FormantShifterTest, SuspendTurnsOffAndResumeTurnsOnWithoutTouchingTheProgram) {
    auto fx = makeEffect();
    dispatch(*fx, effMainsChanged, 0, 1);
    setParameter(*fx, kParamOnOff, 0.0f);
    dispatch(*fx, effMainsChanged, 0, 0);
    EXPECT_EQ(getParameter(*fx, kParamOnOff), 0.0f);
    // Resume turns the switch back on without writing to the record, which keeps the 0 set before
    // the suspend.
    dispatch(*fx, effMainsChanged, 0, 1);
    EXPECT_EQ(getParameter(*fx, kParamOnOff), 1.0f);
    EXPECT_EQ(fx->workingBank()[0].onOff, 0.0f);
}

TEST_F(FormantShifterTest, SavePresetIntoTheCurrentOrAnotherSlot) {
    auto fx = makeEffect();
    dispatch(*fx, effSetProgram, 0, 3);
    setParameter(*fx, kParamFormant, 0.2f);
    // The edit differs from the stored program, so it counts as modified.
    EXPECT_TRUE(fx->isProgramModified());

    // Into the current slot: the edit is kept and no longer counts as modified.
    EXPECT_TRUE(fx->savePreset(3, "Low"));
    EXPECT_FALSE(fx->isProgramModified());
    EXPECT_EQ(getParameter(*fx, kParamFormant), 0.2f);
    EXPECT_STREQ(fx->workingBank()[3].name, "Low");
    // Each save makes one display update call to the test host.
    EXPECT_EQ(TestHost::displayUpdates, 1);

    // Into another slot: the edit moves there; slot 3 goes back to what was stored.
    setParameter(*fx, kParamFormant, 0.9f);
    EXPECT_TRUE(fx->savePreset(10, "A name longer than twenty-three"));
    EXPECT_EQ(fx->currentProgram(), 10);
    EXPECT_EQ(getParameter(*fx, kParamFormant), 0.9f);
    // Slot 3 returns to its stored 0.2 from the first save.
    EXPECT_EQ(fx->workingBank()[3].formant, 0.2f);
    EXPECT_EQ(std::string(fx->workingBank()[10].name), "A name longer than twen");
    // Record 0's programIndex follows the save into slot 10.
    EXPECT_EQ(fx->workingBank()[0].programIndex, 10);
    EXPECT_FALSE(fx->isProgramModified());
    EXPECT_EQ(TestHost::displayUpdates, 2);

    // Slots outside 0..63 are refused.
    EXPECT_FALSE(fx->savePreset(64, "x"));
    EXPECT_FALSE(fx->savePreset(-1, "x"));

    // revert and factory restore
    setParameter(*fx, kParamFormant, 0.1f);
    // Reverting restores the stored values of program 10.
    fx->revertProgram();
    EXPECT_EQ(getParameter(*fx, kParamFormant), 0.9f);
    // The factory program of slot 10 is the empty bank's default, because no factory bank file was
    // written.
    fx->restoreFactoryProgram();
    EXPECT_EQ(getParameter(*fx, kParamFormant), 0.5f);
    EXPECT_STREQ(fx->workingBank()[10].name, "Empty");
}

TEST_F(FormantShifterTest, SaveWithoutAPresetFolderFailsAndKeepsTheChanges) {
    // XDG_CONFIG_HOME is a file: the preset folder cannot be made.
    const std::string blocker = m_root + "/blocker";
    std::FILE* f = std::fopen(blocker.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ::setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
    auto fx = makeEffect();
    // The preset folder is an empty string when it cannot be created.
    EXPECT_EQ(fx->presetFolder(), "");
    setParameter(*fx, kParamFormant, 0.7f);
    // The panel says "Failed to save file"; the effect only reports the failure.
    EXPECT_FALSE(fx->savePreset(4, "Four"));
    // The slot change, the name and the display update still happen even though writing the file
    // fails.
    EXPECT_EQ(fx->currentProgram(), 4);
    EXPECT_STREQ(fx->workingBank()[4].name, "Four");
    EXPECT_EQ(TestHost::displayUpdates, 1);
}

}  // namespace
}  // namespace mirelva::formantfx::test
