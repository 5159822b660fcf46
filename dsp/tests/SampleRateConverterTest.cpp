/*
 * Tests the converter against a reference that evaluates the same kernel in double over the whole
 * signal. Other tests check that block size and output capacity never change the result, and that
 * a call the ring cannot hold is refused without side effects. They also cover the set-up word,
 * argument checks and the command-block wrapper. The helpers make seeded noise and the reference
 * output, and drive a converter in blocks with rotating capacities, flushing until a short call.
 * Further tests cover table sharing across threads and cache eviction, and the signal-to-noise
 * ratio of a converted sine.
 */
#include "dsp/SampleRateConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

using namespace mirelva::dsp;

namespace {

// A fixed seed gives the same signal on every run, so outputs can be compared for exact equality.
std::vector<float> noise(size_t n, unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.9f, 0.9f);
    std::vector<float> v(n);
    for (auto& x : v) {
        x = d(rng);
    }
    return v;
}

// The converter written straight from its definition, on a whole signal: output m sits at read
// position m * step (kept modulo 1024 as the converter keeps it), its value the kernel sum over
// the input around it (zeros outside), then the post filter. floor(n * out / in) outputs.
std::vector<float> reference(const std::vector<float>& x, uint32_t in, uint32_t out, int taps) {
    // The kernel is evaluated here in double, while the converter reads float tables through float
    // dot products; the 2e-5 tolerance in MatchesItsDefinition covers that gap. The step has no
    // ratio factor, matching open()'s default.
    const int half = taps / 2;
    const double step = double(in) / out;
    const double f = std::min(1.0, double(out) / in);
    const double N = taps * 2048.0;
    auto h = [&](long t) {
        if (t == 0) {
            return f;
        }
        double xx = M_PI * f * t / 1024, n = taps * 1024.0 + t;
        double w = 0.35875 - 0.48829 * std::cos(2 * M_PI * n / N) +
                   0.14128 * std::cos(4 * M_PI * n / N) - 0.01168 * std::cos(6 * M_PI * n / N);
        return f * std::sin(xx) / xx * w;
    };
    bool post = in < out;
    // These are the same coefficients prepare() derives, including alpha = 0 when the cosine
    // vanishes.
    double fc = std::min(std::max(in / 2.0, 20.0), out / 2.0), om = 2 * M_PI * fc / out;
    double alpha = std::fabs(std::cos(om)) < 1e-12 ? 0 : (1 - std::sin(om)) / std::cos(om);
    double xp = 0, yp = 0;
    // floor(n * out / in) is the total flush() aims at; e.g. 3000 samples at 48000 -> 22050 give
    // 1378.
    size_t count = size_t(uint64_t(x.size()) * out / in);
    std::vector<float> y;
    double pos = 0;
    long wraps = 0;
    for (size_t m = 0; m < count; ++m) {
        // The position is rebuilt from wraps and pos exactly as the cursor keeps it, so the floor
        // and fraction come out the same.
        double p = wraps * 1024.0 + pos;
        long base = long(std::floor(p));
        double v = 0;
        // An exact step of 1 copies the sample at base, as the converter's pass-through does.
        if (step == 1.0) {
            v = x[size_t(base)];
        } else {
            // The window covers taps samples, from half-1 behind base to half ahead, with zeros
            // outside the signal.
            for (long k = base - (half - 1); k <= base + half; ++k) {
                double s = k >= 0 && size_t(k) < x.size() ? x[size_t(k)] : 0.0;
                // Exact distance in 1/1024 sample, truncated toward zero.
                long d = long(
                    std::trunc(std::fabs((double(k - base) - (pos - std::floor(pos))) * 1024)));
                v += s * h(d);
            }
        }
        if (post) {
            // (1 - alpha)/2 is the converter's m_b.
            double yy = (1 - alpha) / 2 * (v + xp) + alpha * yp;
            xp = v;
            yp = yy;
            v = yy;
        }
        y.push_back(float(v));
        // Advances by step and wraps at 1024, as advance() does.
        pos += step;
        while (pos >= 1024) {
            pos -= 1024;
            ++wraps;
        }
    }
    return y;
}

// Runs a whole signal through the converter in blocks of `block` input samples, the calls'
// output capacities taken in turn from `capacities`, then flushes; fails the test on any error.
std::vector<float> convert(const std::vector<float>& x, uint32_t in, uint32_t out, size_t block,
                           std::vector<size_t> capacities) {
    // Opens with the default set-up of mode 0 and 160 taps, which is why the reference is called
    // with 160.
    SampleRateConverter c;
    EXPECT_EQ(c.open(in, out), SampleRateConverter::kOk);
    // One buffer sized for the largest capacity serves every call.
    size_t most = *std::max_element(capacities.begin(), capacities.end());
    std::vector<float> y, buf(most);
    size_t produced = 0, call = 0;
    for (size_t at = 0; at < x.size(); at += block) {
        size_t n = std::min(block, x.size() - at);
        // Capacities rotate per call, e.g. {1, 3} alternates 1 and 3.
        size_t capacity = capacities[call++ % capacities.size()];
        EXPECT_EQ(c.process(x.data() + at, n, buf.data(), capacity, &produced),
                  SampleRateConverter::kOk);
        y.insert(y.end(), buf.begin(), buf.begin() + long(produced));
    }
    // Flush repeats while it fills the buffer. produced > 0 ends the loop when the largest
    // capacity is 0.
    do {
        EXPECT_EQ(c.flush(buf.data(), most, &produced), SampleRateConverter::kOk);
        y.insert(y.end(), buf.begin(), buf.begin() + long(produced));
    } while (produced == most && produced > 0);
    return y;
}

std::vector<float> convert(const std::vector<float>& x, uint32_t in, uint32_t out, size_t block,
                           size_t capacity) {
    return convert(x, in, out, block, std::vector<size_t>{capacity});
}

}  // namespace

// Converters of one configuration share its tables: converters working at once on two threads
// give exactly what one converter gives (ThreadSanitizer runs this in scripts/test --all), and
// so does one made after ten other configurations have pushed it out of the kept tables.
TEST(SampleRateConverter, ConvertersOfOneConfigurationAgreeAcrossThreads) {
    // The single-threaded result is computed first and serves as the expected output for the rest
    // of the test.
    const std::vector<float> x = noise(20000, 7);
    const std::vector<float> once = convert(x, 22050, 44100, 512, 4096);
    std::vector<float> results[2];
    std::thread first([&] { results[0] = convert(x, 22050, 44100, 512, 4096); });
    std::thread second([&] { results[1] = convert(x, 22050, 44100, 512, 4096); });
    first.join();
    second.join();
    EXPECT_EQ(results[0], once);
    EXPECT_EQ(results[1], once);
    // Each rate from 8000 to 8009 gives its own cutoff (rate / 22050) at 160 taps. These ten
    // configurations exceed the eight kept, so the 22050 -> 44100 tables are evicted.
    for (uint32_t rate = 8000; rate < 8010; ++rate)
        convert(x, 22050, rate, 512, 4096);
    // Tables rebuilt after eviction must give bit-identical output.
    EXPECT_EQ(convert(x, 22050, 44100, 512, 4096), once);
}

TEST(SampleRateConverter, MatchesItsDefinition) {
    struct Case {
        uint32_t in, out;
    } cases[] = {{22050, 44100}, {44100, 22050}, {48000, 22050}, {16000, 44100}, {44100, 11025}};
    auto x = noise(3000);
    for (const auto& c : cases) {
        // The whole signal goes in one block, and the capacity 2*n*out/in + 16 exceeds anything
        // the call can produce, so nothing is refused or left due.
        auto got = convert(x, c.in, c.out, x.size(), 2 * x.size() * c.out / c.in + 16);
        auto want = reference(x, c.in, c.out, 160);
        // Equal sizes confirm that process plus flush yield floor(n * out / in) outputs.
        ASSERT_EQ(got.size(), want.size()) << c.in << "->" << c.out;
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_NEAR(got[i], want[i], 2e-5) << c.in << "->" << c.out << " sample " << i;
        }
    }
}

TEST(SampleRateConverter, ThousandSamplesDoubleExactly) {
    auto x = noise(1000);
    SampleRateConverter c;
    ASSERT_EQ(c.open(22050, 44100), SampleRateConverter::kOk);
    // 1000 * 44100 / 22050 = 2000 outputs exactly.
    std::vector<float> out(2000);
    size_t processed = 0, flushed = 0;
    ASSERT_EQ(c.process(x.data(), x.size(), out.data(), out.size(), &processed),
              SampleRateConverter::kOk);
    ASSERT_EQ(c.flush(out.data() + processed, out.size() - processed, &flushed),
              SampleRateConverter::kOk);
    // With half = 80, an output is due once written - 1 - base > 80. After 1000 inputs base can
    // reach 918, i.e. outputs 0..1837, so process gives 1838 and flush 162.
    EXPECT_GT(processed, 1800u);  // the kernel waits only half its width for input
    EXPECT_EQ(processed + flushed, 2000u);
    EXPECT_TRUE(c.hasPostFilter());
    size_t more = 1;
    // A second flush finds produced equal to the total and returns nothing.
    EXPECT_EQ(c.flush(out.data(), out.size(), &more), SampleRateConverter::kOk);
    EXPECT_EQ(more, 0u);
}

TEST(SampleRateConverter, EqualRatesPassSamplesUnchanged) {
    auto x = noise(5000, 7);
    for (size_t block : {size_t(1), size_t(37), size_t(512), size_t(5000)}) {
        // The step is exactly 1.0, so samples are copied unchanged; a capacity above the block
        // size keeps any call from leaving outputs due.
        auto y = convert(x, 44100, 44100, block, block + 100);
        EXPECT_EQ(y, x) << "block " << block;
    }
}

TEST(SampleRateConverter, DownsamplingHalvesTheCutoffWithoutPostFilter) {
    SampleRateConverter c;
    ASSERT_EQ(c.open(44100, 22050), SampleRateConverter::kOk);
    float dummy[4];
    size_t produced;
    // With nothing consumed, flush produces nothing but still calls prepare(), so kernel() has
    // tables to read.
    ASSERT_EQ(c.flush(dummy, 4, &produced), SampleRateConverter::kOk);  // prepares the table
    EXPECT_EQ(c.cutoff(), 0.5);
    EXPECT_FALSE(c.hasPostFilter());
    // kernel(0) is the cutoff itself.
    EXPECT_FLOAT_EQ(c.kernel(0), 0.5f);
    // sin(pi * 0.5 * t / 1024) is zero at multiples of 2048; 61440 is still below half * 1024 =
    // 81920.
    for (int zero : {2048, 4096, 2048 * 30}) {
        EXPECT_NEAR(c.kernel(zero), 0.0f, 1e-7) << zero;
    }
    // At 1024, sin(pi/2)/(pi/2) * 0.5 is about 0.32 before the window is applied.
    EXPECT_GT(std::fabs(c.kernel(1024)), 0.1f);
}

TEST(SampleRateConverter, FlushRightAfterOpenProducesNothing) {
    for (uint32_t out : {22050u, 44100u, 88200u}) {
        SampleRateConverter c;
        ASSERT_EQ(c.open(44100, out), SampleRateConverter::kOk);
        float buf[64];
        // Preset to 99 so the test sees flush overwrite it.
        size_t produced = 99;
        EXPECT_EQ(c.flush(buf, 64, &produced), SampleRateConverter::kOk);
        EXPECT_EQ(produced, 0u);
    }
}

TEST(SampleRateConverter, OutputDoesNotDependOnBlockOrCapacity) {
    auto x = noise(4000, 3);
    // A capacity of 8100 takes all 8000 outputs in one call.
    const auto whole = convert(x, 22050, 44100, x.size(), 8100);
    // Calls whose capacity falls short leave outputs due; later calls with room catch up.
    struct Regime {
        size_t block;
        std::vector<size_t> capacities;
    } regimes[] = {{1, {2}},      {1, {1, 3}},         {100, {150, 250}},
                   {512, {1024}}, {700, {1000, 1800}}, {333, {5000}}};
    for (const auto& r : regimes) {
        EXPECT_EQ(convert(x, 22050, 44100, r.block, r.capacities), whole)
            << "block " << r.block << " first capacity " << r.capacities[0];
    }
    const auto down = convert(x, 44100, 22050, x.size(), 2100);
    // Blocks of 17 samples give about 8.5 outputs per call, against capacities of 5 and 13.
    EXPECT_EQ(convert(x, 44100, 22050, 17, {5, 13}), down);
}

TEST(SampleRateConverter, RefusesACallTheRingCannotWaitFor) {
    auto x = noise(5000);
    SampleRateConverter c;
    ASSERT_EQ(c.open(22050, 44100), SampleRateConverter::kOk);
    std::vector<float> out(10000);
    size_t produced = 0;
    // 5000 inputs at ratio 2 give about 10000 outputs. With room for only 100, the read position
    // would fall more than the ring's 1024 samples behind, so the call is refused.
    EXPECT_EQ(c.process(x.data(), x.size(), out.data(), 100, &produced),
              SampleRateConverter::kOutputTooSmall);
    EXPECT_EQ(produced, 0u);
    // Neither output nor input was taken.
    EXPECT_EQ(c.consumed(), 0u);
    // Nothing was taken: the same call with room gives what a fresh converter gives.
    ASSERT_EQ(c.process(x.data(), x.size(), out.data(), out.size(), &produced),
              SampleRateConverter::kOk);
    std::vector<float> again(out.begin(), out.begin() + long(produced));
    auto fresh = convert(x, 22050, 44100, x.size(), 10000);
    // The fresh run includes the flushed outputs, so only the first produced samples are compared.
    EXPECT_EQ(again, std::vector<float>(fresh.begin(), fresh.begin() + long(produced)));
}

TEST(SampleRateConverter, RejectsMisuse) {
    SampleRateConverter c;
    float buf[8] = {};
    size_t produced;
    // process before open.
    EXPECT_EQ(c.process(buf, 8, buf, 8, &produced), SampleRateConverter::kNotOpen);
    EXPECT_EQ(c.open(0, 44100), SampleRateConverter::kBadArgument);
    // Mode 0 with 1 tap is below the minimum of 2.
    EXPECT_EQ(c.open(22050, 44100, SampleRateConverter::makeSetupWord(0, 1)),
              SampleRateConverter::kBadArgument);
    ASSERT_EQ(c.open(22050, 44100), SampleRateConverter::kOk);
    ASSERT_EQ(c.flush(buf, 8, &produced), SampleRateConverter::kOk);
    // After a flush, further input is refused.
    EXPECT_EQ(c.process(buf, 8, buf, 8, &produced), SampleRateConverter::kAlreadyFlushed);
}

TEST(SampleRateConverter, TapsFromTheSetupWord) {
    struct Case {
        uint32_t setup, out;
        int taps;
    } cases[] = {
        {SampleRateConverter::makeSetupWord(0, 160), 44100, 160},
        {SampleRateConverter::makeSetupWord(0, 2000), 44100, 512},  // limited
        {SampleRateConverter::makeSetupWord(1, 0), 8000, 160},
        {SampleRateConverter::makeSetupWord(1, 0), 22050, 80},
        {SampleRateConverter::makeSetupWord(1, 0), 32000, 54},
        {SampleRateConverter::makeSetupWord(1, 0), 192000, 40},
        {SampleRateConverter::makeSetupWord(1, 0), 48000, 42},
    };
    // Mode-1 cases carry 0 taps in the high bits, which is ignored. 48000 is not in the table and
    // gets 42, and 2000 is clamped to kMaxTaps.
    for (const auto& c : cases) {
        SampleRateConverter conv;
        ASSERT_EQ(conv.open(44100, c.out, c.setup), SampleRateConverter::kOk);
        EXPECT_EQ(conv.taps(), c.taps) << c.out;
    }
}

TEST(ConverterOp, OpenProcessFlushClose) {
    ConverterOp op;
    // openConverter takes the output rate first: 44100 out, 22050 in.
    ASSERT_EQ(openConverter(44100, op, 22050), 0);
    EXPECT_EQ(op.inputFormat.sampleRate, 22050u);
    // 22050 samples per second * 4 bytes.
    EXPECT_EQ(op.inputFormat.bytesPerSecond, 88200u);
    EXPECT_EQ(op.outputFormat.bytesPerSecond, 176400u);
    EXPECT_EQ(op.outputFormat.formatTag, 3);
    EXPECT_EQ(op.setupWord, 160u << 16);
    ASSERT_NE(op.state, nullptr);
    EXPECT_EQ(op.state->taps(), 160);

    auto x = noise(1000);
    std::vector<float> out(2000);
    op.command = kConverterProcess;
    op.input = x.data();
    // Counts are in bytes: 4000 bytes are 1000 samples, and 8000 bytes leave room for 2000
    // outputs.
    op.inputBytes = 4000;
    op.output = out.data();
    op.outputCapacityBytes = 8000;
    ASSERT_EQ(runConverter(op), 0);
    uint32_t total = op.producedBytes;
    op.command = kConverterFlush;
    // Flush output continues right after what process wrote.
    op.output = out.data() + total / 4;
    op.outputCapacityBytes = 8000 - total;
    ASSERT_EQ(runConverter(op), 0);
    total += op.producedBytes;
    // 2000 samples * 4 bytes.
    EXPECT_EQ(total, 8000u);
    op.command = kConverterClose;
    EXPECT_EQ(runConverter(op), 0);
    EXPECT_EQ(op.state, nullptr);
}

TEST(ConverterOp, RejectsFormatsItDoesNotSupport) {
    ConverterOp op;
    ASSERT_EQ(openConverter(44100, op, 22050), 0);
    op.command = kConverterClose;
    // Close frees the state, so the reopen below starts from null.
    runConverter(op);
    op.inputFormat.channels = 2;
    op.command = kConverterOpen;
    // Stereo input fails the format check.
    EXPECT_NE(runConverter(op), 0);
    EXPECT_EQ(op.state, nullptr);
    op.command = kConverterProcess;
    EXPECT_EQ(runConverter(op), SampleRateConverter::kNotOpen);
}

TEST(SampleRateConverter, SineStaysClean) {
    // A 1 kHz sine through each direction keeps a high signal-to-noise ratio once the edges are
    // left out: the residual after fitting a 1 kHz sine to the output is the noise.
    struct Case {
        uint32_t in, out;
        double minSnrDb;
    } cases[] = {{22050, 44100, 80}, {44100, 22050, 80}};
    for (const auto& c : cases) {
        // One second of input, so about out samples of output, at amplitude 0.5.
        std::vector<float> x(c.in);
        for (size_t i = 0; i < x.size(); ++i) {
            x[i] = float(0.5 * std::sin(2 * M_PI * 1000 * double(i) / c.in));
        }
        auto y = convert(x, c.in, c.out, 4096, 16384);
        double sc = 0, ss = 0, cc = 0, ys = 0, yc = 0;
        // Drops the first and last tenth of a second, where the zeros before and after the signal
        // reach into the kernel.
        size_t from = c.out / 10, to = y.size() - c.out / 10;
        for (size_t i = from; i < to; ++i) {
            double s = std::sin(2 * M_PI * 1000 * double(i) / c.out);
            double co = std::cos(2 * M_PI * 1000 * double(i) / c.out);
            ss += s * s, cc += co * co, sc += s * co, ys += y[i] * s, yc += y[i] * co;
        }
        // The least-squares fit of a*sin + b*cos comes from the 2x2 normal equations, solved by
        // Cramer's rule.
        double det = ss * cc - sc * sc;
        double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
        double sig = 0, err = 0;
        for (size_t i = from; i < to; ++i) {
            double fit = a * std::sin(2 * M_PI * 1000 * double(i) / c.out) +
                         b * std::cos(2 * M_PI * 1000 * double(i) / c.out);
            sig += fit * fit;
            err += (y[i] - fit) * (y[i] - fit);
        }
        // The ratio of fitted sine power to residual power, in dB.
        double snr = 10 * std::log10(sig / err);
        EXPECT_GT(snr, c.minSnrDb) << c.in << "->" << c.out;
        // At 22050 -> 44100, the two-sample-average post filter has a gain of cos(pi*1000/44100) ≈
        // 0.9975 at 1 kHz. That gives about 0.499, inside the 0.01 tolerance.
        EXPECT_NEAR(std::sqrt(a * a + b * b), 0.5, 0.01);
    }
}
