// 2BandEQ.so loaded through the host's plug-in instance, as the editor loads it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "eqfx/EqParameters.h"
#include "vsthost/PluginInstance.h"

namespace mirelva::eqfx {
namespace {

using vsthost::AEffect;
using vsthost::PluginInstance;

// Processing runs in blocks of this size, the size passed to setInitialFormat.
constexpr std::int32_t kBlock = 512;
constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

class TwoBandEqTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Loads the built 2BandEQ.so through the host's PluginInstance. Each test gets a fresh
        // instance with default parameters.
        ASSERT_EQ(m_instance.load(EQFX_PLUGIN_PATH), vsthost::kVstLoadOk);
        m_instance.setInitialFormat(kBlock);
        m_effect = m_instance.effect();
    }

    // Calls go through the AEffect function pointers, as a host would, not through TwoBandEq
    // directly.
    void set(std::int32_t index, float value) { m_effect->setParameter(m_effect, index, value); }
    float get(std::int32_t index) { return m_effect->getParameter(m_effect, index); }

    // Runs both channels through processReplacing in blocks of 512 frames.
    void run(const std::vector<float>& inL, const std::vector<float>& inR, std::vector<float>& outL,
             std::vector<float>& outR) {
        // Outputs are prefilled with -7 so that any sample the plug-in fails to write shows up as
        // a mismatch.
        outL.assign(inL.size(), -7.0f);
        outR.assign(inR.size(), -7.0f);
        for (std::size_t at = 0; at < inL.size(); at += kBlock) {
            // The last block may be shorter: 4 * 512 + 100 frames run as four full blocks and one
            // of 100.
            const auto frames =
                static_cast<std::int32_t>(std::min<std::size_t>(kBlock, inL.size() - at));
            float* in[2] = {const_cast<float*>(inL.data() + at),
                            const_cast<float*>(inR.data() + at)};
            float* out[2] = {outL.data() + at, outR.data() + at};
            m_effect->processReplacing(m_effect, in, out, frames);
        }
    }

    std::vector<std::uint8_t> chunk() {
        void* data = nullptr;
        // dispatch returns the chunk size and sets data to the plug-in's bytes, which are copied
        // into a vector. An empty vector means no chunk.
        const auto size = m_instance.dispatch(vsthost::effGetChunk, 1, 0, &data);
        if (size <= 0 || !data)
            return {};
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        return std::vector<std::uint8_t>(bytes, bytes + size);
    }

    bool setChunk(std::vector<std::uint8_t> bytes) {
        // A return of 1 from effSetChunk is taken as accepted; anything else means refused.
        return m_instance.dispatch(vsthost::effSetChunk, 1,
                                   static_cast<vsthost::VstIntPtr>(bytes.size()),
                                   bytes.data()) == 1;
    }

    std::string text(std::int32_t opcode, std::int32_t index = 0) {
        // Zeroed so that an opcode that writes nothing reads back as an empty string.
        char buffer[256] = {};
        m_instance.dispatch(opcode, index, 0, buffer);
        return buffer;
    }

    PluginInstance m_instance;
    AEffect* m_effect = nullptr;
};

std::vector<float> sine(double hz, std::size_t frames, double amplitude = 0.5) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = static_cast<float>(amplitude *
                                    std::sin(2.0 * kPi * hz * static_cast<double>(i) / kRate));
    return out;
}

std::vector<float> noise(std::size_t frames, unsigned seed) {
    // A fixed seed makes the noise identical on every run, so outputs can be compared exactly.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> out(frames);
    for (float& v : out)
        v = uniform(random);
    return out;
}

// RMS over the second half, after the filter has settled.
double rmsTail(const std::vector<float>& v) {
    double sum = 0.0;
    // For the 44100-frame probes this measures frames 22050 onward, well after the filter's
    // start-up transient.
    const std::size_t from = v.size() / 2;
    for (std::size_t i = from; i < v.size(); ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(v.size() - from));
}

void rehash(std::vector<std::uint8_t>& bytes) {
    // Recomputes the FNV-1a seal over all but the last 4 bytes and stores it little-endian. A
    // damaged record then passes the hash check and is refused by the check the test aims at.
    const std::uint32_t hash = fnv1a(bytes.data(), bytes.size() - 4);
    for (int i = 0; i < 4; ++i)
        bytes[bytes.size() - 4 + i] = static_cast<std::uint8_t>(hash >> (8 * i));
}

TEST_F(TwoBandEqTest, ShowsItsNamesAndShape) {
    EXPECT_EQ(m_instance.effectName(), u"2BandEQ");
    EXPECT_EQ(m_instance.vendor(), u"Veltaro");
    EXPECT_EQ(m_instance.productString(), u"2BandEQ");
    // The unique id packs the characters '2', 'B', 'E', 'Q' from the top byte down.
    EXPECT_EQ(m_instance.uniqueId(), ('2' << 24) | ('B' << 16) | ('E' << 8) | 'Q');
    EXPECT_EQ(m_instance.vstVersion(), 2400);
    EXPECT_EQ(m_instance.plugCategory(), vsthost::kPlugCategEffect);
    EXPECT_FALSE(m_instance.isInstrument());
    EXPECT_EQ(m_effect->numInputs, 2);
    EXPECT_EQ(m_effect->numOutputs, 2);
    EXPECT_EQ(m_instance.outputCount(), 2);
    EXPECT_EQ(m_instance.stereoPinLeft(), 0);
    EXPECT_EQ(m_instance.stereoPinRight(), 1);
    EXPECT_EQ(m_effect->numParams, kParamCount);
    EXPECT_EQ(m_effect->numPrograms, 1);
    EXPECT_EQ(m_effect->flags & vsthost::effFlagsCanReplacing, vsthost::effFlagsCanReplacing);
    EXPECT_EQ(m_effect->flags & vsthost::effFlagsProgramChunks, vsthost::effFlagsProgramChunks);
    EXPECT_EQ(m_instance.getProgramName(0), u"Default");
    EXPECT_EQ(m_instance.getProgram(), 0);
}

// Expected displays traced: gainValue(-12) = 0.5 - 12/36 ≈ 0.1667 shows "-12.0".
// lowFrequencyValue(400) = log 20 / log 100 ≈ 0.6505 maps back to "400". A high gain of 1.0 is +18
// dB, and a high frequency of 0.0 is 1000 Hz.
TEST_F(TwoBandEqTest, ParametersShowNamesLabelsAndValues) {
    set(kParamPower, 0.0f);
    set(kParamLowGain, gainValue(-12.0));
    set(kParamLowFrequency, lowFrequencyValue(400.0));
    set(kParamHighGain, 1.0f);
    set(kParamHighFrequency, 0.0f);
    const struct {
        std::int32_t index;
        const char* name;
        const char* label;
        const char* display;
    } cases[] = {
        {kParamPower, "Power", "", "Off"},
        {kParamLowGain, "LowGain", "dB", "-12.0"},
        {kParamLowFrequency, "LowFreq", "Hz", "400"},
        {kParamHighGain, "HiGain", "dB", "18.0"},
        {kParamHighFrequency, "HiFreq", "Hz", "1000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(vsthost::effGetParamName, c.index), c.name);
        EXPECT_EQ(text(vsthost::effGetParamLabel, c.index), c.label);
        EXPECT_EQ(text(vsthost::effGetParamDisplay, c.index), c.display);
    }
    // One past the last parameter gets an empty name, not an out-of-range read.
    EXPECT_EQ(text(vsthost::effGetParamName, kParamCount), "");
}

// One case takes the bypass path, the other the skipped identity sections; both must be bit-exact.
TEST_F(TwoBandEqTest, OffOrNeutralPassesInputBitExact) {
    const struct {
        const char* name;
        float power, lowGain, highGain;
    } cases[] = {
        {"off with strong shelves", 0.0f, 0.0f, 1.0f},
        {"on with both shelves at 0 dB", 1.0f, 0.5f, 0.5f},
    };
    // 4 * 512 + 100 frames include a partial final block.
    const auto inL = noise(4 * kBlock + 100, 1);
    const auto inR = noise(4 * kBlock + 100, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set(kParamPower, c.power);
        set(kParamLowGain, c.lowGain);
        set(kParamHighGain, c.highGain);
        std::vector<float> outL, outR;
        run(inL, inR, outL, outR);
        EXPECT_EQ(std::memcmp(outL.data(), inL.data(), inL.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(outR.data(), inR.data(), inR.size() * sizeof(float)), 0);
    }
}

// Each case drives one shelf and probes far from its corner. 100 Hz is two octaves below the 400
// Hz low corner and should get nearly the full gain. 5 kHz is far above it and should stay within
// 0.3 dB, and the high shelf at 1 kHz mirrors this.
TEST_F(TwoBandEqTest, ShelvesChangeOnlyTheirBand) {
    const struct {
        const char* name;
        float lowGain, lowFrequency, highGain, highFrequency;
        double probeHz, expectDb, toleranceDb;
    } cases[] = {
        {"low -12 dB lowers 100 Hz", gainValue(-12), lowFrequencyValue(400), 0.5f, 0.5f, 100, -12,
         1},
        {"low -12 dB leaves 5 kHz", gainValue(-12), lowFrequencyValue(400), 0.5f, 0.5f, 5000, 0,
         0.3},
        {"low +12 dB raises 100 Hz", gainValue(12), lowFrequencyValue(400), 0.5f, 0.5f, 100, 12, 1},
        {"high -12 dB lowers 5 kHz", 0.5f, 0.5f, gainValue(-12), highFrequencyValue(1000), 5000,
         -12, 1},
        {"high -12 dB leaves 100 Hz", 0.5f, 0.5f, gainValue(-12), highFrequencyValue(1000), 100, 0,
         0.3},
        {"high +12 dB raises 5 kHz", 0.5f, 0.5f, gainValue(12), highFrequencyValue(1000), 5000, 12,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set(kParamPower, 1.0f);
        set(kParamLowGain, c.lowGain);
        set(kParamLowFrequency, c.lowFrequency);
        set(kParamHighGain, c.highGain);
        set(kParamHighFrequency, c.highFrequency);
        const auto in = sine(c.probeHz, 44100);
        std::vector<float> outL, outR;
        run(in, in, outL, outR);
        // Gain in dB is taken from the tail RMS ratio, so the start-up transient does not count.
        const double dbL = 20.0 * std::log10(rmsTail(outL) / rmsTail(in));
        const double dbR = 20.0 * std::log10(rmsTail(outR) / rmsTail(in));
        EXPECT_NEAR(dbL, c.expectDb, c.toleranceDb);
        EXPECT_NEAR(dbR, c.expectDb, c.toleranceDb);
    }
}

TEST_F(TwoBandEqTest, ChunkRoundTripRestoresParametersAndSound) {
    const float saved[kParamCount] = {1.0f, 0.25f, 0.6f, 0.8f, 0.1f};
    for (std::int32_t i = 0; i < kParamCount; ++i)
        set(i, saved[i]);
    const auto in = noise(2 * kBlock, 5);
    const std::vector<float> silence(100 * kBlock, 0.0f);
    std::vector<float> before, outL, outR;
    // This run starts from cleared state, and its left output is the reference for the restored
    // sound.
    run(in, in, before, outR);
    const auto bytes = chunk();
    ASSERT_EQ(bytes.size(), kChunkSize);

    // Index 0 is skipped, so power stays on and the processing path keeps running the sections.
    for (std::int32_t i = 1; i < kParamCount; ++i)
        set(i, 0.0f);
    run(in, in, outL, outR);
    run(silence, silence, outL, outR);  // lets the filter state decay to exact zero
    ASSERT_TRUE(setChunk(bytes));
    for (std::int32_t i = 0; i < kParamCount; ++i)
        EXPECT_EQ(get(i), saved[i]) << "parameter " << i;
    EXPECT_EQ(chunk(), bytes);
    run(in, in, outL, outR);
    // Exact equality needs the filter state at zero again and coefficients rebuilt from the loaded
    // values, which the generation bump in loadState brings about.
    EXPECT_EQ(outL, before);
}

TEST_F(TwoBandEqTest, DamagedChunkIsRefusedAndStateKept) {
    const float kept[kParamCount] = {1.0f, 0.3f, 0.4f, 0.7f, 0.9f};
    for (std::int32_t i = 0; i < kParamCount; ++i)
        set(i, kept[i]);
    const auto good = chunk();
    ASSERT_EQ(good.size(), kChunkSize);
    using Damage = std::function<void(std::vector<std::uint8_t>&)>;
    const struct {
        const char* name;
        Damage damage;
    } cases[] = {
        {"empty", [](auto& b) { b.clear(); }},
        {"truncated", [](auto& b) { b.pop_back(); }},
        {"one byte longer", [](auto& b) { b.push_back(0); }},
        {"flipped value bit", [](auto& b) { b[9] ^= 0x10; }},
        {"wrong tag",
         [](auto& b) {
             b[0] = 'X';
             rehash(b);
         }},
        {"future version",
         [](auto& b) {
             // Only the low byte of the version is changed, giving version 2.
             b[kChunkVersionOffset] = kChunkVersion + 1;
             rehash(b);
         }},
        {"wrong count",
         [](auto& b) {
             // Byte 6 becomes 6, one more than the five parameters stored.
             b[6] = kParamCount + 1;
             rehash(b);
         }},
        {"value above 1",
         [](auto& b) {
             const float v = 2.0f;
             // Bytes 8..11 hold the power parameter; 2.0 fails the 0..1 range check.
             std::memcpy(&b[8], &v, 4);
             rehash(b);
         }},
        {"NaN value",
         [](auto& b) {
             const float v = std::nanf("");
             // Bytes 12..15 hold the low gain; NaN fails the finiteness check.
             std::memcpy(&b[12], &v, 4);
             rehash(b);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = good;
        c.damage(bytes);
        EXPECT_FALSE(setChunk(bytes));
        // After each refusal every parameter must still hold exactly the value set before.
        for (std::int32_t i = 0; i < kParamCount; ++i)
            EXPECT_EQ(get(i), kept[i]) << "parameter " << i;
    }
}

TEST_F(TwoBandEqTest, SilenceAndDecayStayFiniteAndNormal) {
    set(kParamLowGain, 1.0f);
    set(kParamHighGain, 1.0f);
    set(kParamLowFrequency, 1.0f);
    std::vector<float> in(200 * kBlock, 0.0f);
    in[0] = 1.0f;
    std::vector<float> outL, outR;
    run(in, in, outL, outR);
    for (const auto* out : {&outL, &outR}) {
        for (float v : *out) {
            ASSERT_TRUE(std::isfinite(v));
            ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL);
        }
        // The last block must be exact zeros: the state floor has flushed the decaying sections by
        // then.
        for (std::size_t i = out->size() - kBlock; i < out->size(); ++i)
            ASSERT_EQ((*out)[i], 0.0f);
    }
}

TEST_F(TwoBandEqTest, AccumulatingProcessAddsToOutput) {
    set(kParamPower, 0.0f);
    const auto inL = noise(3 * kBlock, 3);
    const auto inR = noise(3 * kBlock, 4);
    // Outputs start at 1.0 so the check can tell adding to the output from overwriting it.
    std::vector<float> outL(inL.size(), 1.0f), outR(inR.size(), 1.0f);
    float* in[2] = {const_cast<float*>(inL.data()), const_cast<float*>(inR.data())};
    float* out[2] = {outL.data(), outR.data()};
    // One call larger than the block size: the plug-in works through it piece by piece.
    m_effect->process(m_effect, in, out, static_cast<std::int32_t>(inL.size()));
    for (std::size_t i = 0; i < inL.size(); ++i) {
        // With power off the added values are the input samples unchanged, so each output must
        // equal the float sum exactly.
        ASSERT_EQ(outL[i], 1.0f + inL[i]);
        ASSERT_EQ(outR[i], 1.0f + inR[i]);
    }
}

}  // namespace
}  // namespace mirelva::eqfx
