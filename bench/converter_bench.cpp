// Compares the sample-rate converter with libsamplerate side by side: throughput in input
// samples per second for 22050 -> 44100 and 44100 -> 22050, and the signal-to-noise ratio of a
// 1 kHz sine through each (the residual after fitting a 1 kHz sine to the output, edges left
// out). Run: build/bin/converter_bench [seconds per measurement, default 1]
#include "bench/BenchRow.h"

#include "dsp/SampleRateConverter.h"

#include <samplerate.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

using mirelva::dsp::SampleRateConverter;

namespace {

using Converter = std::function<std::vector<float>(const std::vector<float>&, int, int)>;

// Input is fed to every converter in chunks of this many samples, and each output buffer is sized
// from it.
constexpr size_t kBlock = 4096;

// Feeds the input chunk by chunk, appending what each `process` call produced, then drains the
// converter's tail with `flush`.
std::vector<float> runOurs(const std::vector<float>& x, int in, int out) {
    SampleRateConverter c;
    c.open(uint32_t(in), uint32_t(out));
    std::vector<float> y;
    y.reserve(size_t(double(x.size()) * out / in) + 16);
    // Twice one chunk's expected output plus 64: for 22050 -> 44100 that is 8192 * 2 + 64 = 16448
    // samples, and for 44100 -> 22050 it is 4096 + 64 = 4160.
    std::vector<float> buf(kBlock * 2 * size_t(out) / size_t(in) + 64);
    size_t produced = 0;
    for (size_t at = 0; at < x.size(); at += kBlock) {
        size_t n = std::min(kBlock, x.size() - at);
        c.process(x.data() + at, n, buf.data(), buf.size(), &produced);
        y.insert(y.end(), buf.begin(), buf.begin() + long(produced));
    }
    // A flush that fills the whole buffer may have more left, so flushing repeats until one
    // returns less than a full buffer.
    do {
        c.flush(buf.data(), buf.size(), &produced);
        y.insert(y.end(), buf.begin(), buf.begin() + long(produced));
    } while (produced == buf.size());
    return y;
}

// Wraps one libsamplerate converter type as a `Converter`: a fresh mono state per call, fed in the
// same chunks and into the same buffer size as `runOurs`.
Converter libsamplerate(int type) {
    return [type](const std::vector<float>& x, int in, int out) {
        int error = 0;
        SRC_STATE* s = src_new(type, 1, &error);
        std::vector<float> y;
        y.reserve(size_t(double(x.size()) * out / in) + 16);
        std::vector<float> buf(kBlock * 2 * size_t(out) / size_t(in) + 64);
        SRC_DATA d{};
        d.src_ratio = double(out) / in;
        size_t at = 0;
        for (;;) {
            size_t n = std::min(kBlock, x.size() - at);
            d.data_in = x.data() + at;
            d.input_frames = long(n);
            d.data_out = buf.data();
            d.output_frames = long(buf.size());
            // Once the last chunk is reached this stays true, and later passes have n = 0, so only
            // the library's remaining tail is collected.
            d.end_of_input = at + n >= x.size();
            if (src_process(s, &d) != 0) {
                break;
            }
            y.insert(y.end(), buf.begin(), buf.begin() + d.output_frames_gen);
            // Advances only by what the library consumed, which can be less than n when the output
            // buffer fills first.
            at += size_t(d.input_frames_used);
            // The loop ends on an error or when, with all input given, a call produces nothing
            // more.
            if (d.end_of_input && d.output_frames_gen == 0) {
                break;
            }
        }
        src_delete(s);
        return y;
    };
}

// Fits a * sin + b * cos at `hz` by least squares, solving the 2 x 2 normal equations by Cramer's
// rule, and returns the fitted sine's energy over the residual's energy in dB. The first and last
// tenth of a second are left out: 4410 samples at each end at 44100 Hz.
double snrOfSine(const std::vector<float>& y, int rate, double hz) {
    size_t from = size_t(rate) / 10, to = y.size() - size_t(rate) / 10;
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (size_t i = from; i < to; ++i) {
        double s = std::sin(2 * M_PI * hz * double(i) / rate);
        double c = std::cos(2 * M_PI * hz * double(i) / rate);
        ss += s * s, cc += c * c, sc += s * c, ys += y[i] * s, yc += y[i] * c;
    }
    double det = ss * cc - sc * sc;
    double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double sig = 0, err = 0;
    for (size_t i = from; i < to; ++i) {
        double fit = a * std::sin(2 * M_PI * hz * double(i) / rate) +
                     b * std::cos(2 * M_PI * hz * double(i) / rate);
        sig += fit * fit;
        err += (y[i] - fit) * (y[i] - fit);
    }
    return 10 * std::log10(sig / err);
}

// Repeats whole conversions until `seconds` have passed, with at least one run, and returns input
// samples per elapsed second.
double samplesPerSecond(const Converter& convert, const std::vector<float>& x, int in, int out,
                        double seconds) {
    using clock = std::chrono::steady_clock;
    size_t samples = 0;
    auto start = clock::now();
    double elapsed = 0;
    do {
        // Storing the size in a volatile keeps the conversion from being dropped as unused work.
        volatile size_t keep = convert(x, in, out).size();
        (void)keep;
        samples += x.size();
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    } while (elapsed < seconds);
    return double(samples) / elapsed;
}

// Milliseconds from opening a converter to its first output (a 256-sample block), as a run
// does for every stretch and every edit.
double setUpMs(uint32_t in, uint32_t out) {
    using clock = std::chrono::steady_clock;
    std::vector<float> x(256, 0.25f), y(1024);
    size_t produced = 0;
    const auto start = clock::now();
    // Timing starts before the converter is constructed, so `open` and the first block both count.
    SampleRateConverter c;
    c.open(in, out);
    c.process(x.data(), x.size(), y.data(), y.size(), &produced);
    return std::chrono::duration<double, std::milli>(clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    // `atof` gives 0 for a non-numeric argument, and then each throughput measurement is a single
    // conversion.
    double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    struct Named {
        const char* name;
        Converter convert;
    } converters[] = {{"mirelva (160 taps)", runOurs},
                      {"libsamplerate SINC_FASTEST", libsamplerate(SRC_SINC_FASTEST)},
                      {"libsamplerate SINC_BEST_QUALITY", libsamplerate(SRC_SINC_BEST_QUALITY)}};
    struct Direction {
        int in, out;
    } directions[] = {{22050, 44100}, {44100, 22050}};

    // Set-up: the first converter of a configuration builds its tables; later ones share them.
    const double first = setUpMs(22050, 44100);
    std::vector<double> later;
    // The median of 21 sorted times is element 10, so a few slow outliers do not move it.
    for (int i = 0; i < 21; ++i)
        later.push_back(setUpMs(22050, 44100));
    std::sort(later.begin(), later.end());
    std::printf("set-up 22050->44100: first %.3f ms, later %.3f ms (median of 21)\n\n", first,
                later[later.size() / 2]);
    // The ratio printed is later / first: how much of the first set-up a later one still costs.
    mirelva::bench::row("converter set-up after the first", later[later.size() / 2], first, "ms",
                        "the first", "<= 0.1 ms");

    std::printf("%-32s %-14s %16s %10s\n", "converter", "direction", "input samples/s", "SNR dB");
    for (const auto& d : directions) {
        // The seed is reset for each direction, so every converter is timed on the same 5 s of
        // noise.
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        std::vector<float> noise(size_t(d.in) * 5);
        for (auto& v : noise) {
            v = dist(rng);
        }
        std::vector<float> sine(size_t(d.in) * 2);
        for (size_t i = 0; i < sine.size(); ++i) {
            sine[i] = float(0.5 * std::sin(2 * M_PI * 1000 * double(i) / d.in));
        }
        double ours = 0;
        for (const auto& c : converters) {
            double rate = samplesPerSecond(c.convert, noise, d.in, d.out, seconds);
            double snr = snrOfSine(c.convert(sine, d.in, d.out), d.out, 1000);
            std::string dir = std::to_string(d.in) + "->" + std::to_string(d.out);
            std::printf("%-32s %-14s %16.0f %10.1f\n", c.name, dir.c_str(), rate, snr);
            // Only the first entry, this project's converter, sets `ours`, so it must stay first
            // in `converters`: each later entry's row divides by that rate. At 44.1 million
            // samples/s for 22050 Hz input, the time is 1e3 * 22050 / 44.1e6 = 0.5 ms per second
            // of input.
            if (&c == &converters[0]) {
                ours = rate;
            } else {
                // Time per second of input, ours against the anchor's.
                mirelva::bench::row("conversion " + dir + " time", 1e3 * d.in / ours,
                                    1e3 * d.in / rate, "ms/s", c.name, "-");
            }
        }
    }
    return 0;
}
