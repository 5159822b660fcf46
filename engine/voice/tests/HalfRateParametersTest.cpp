#include "engine/voice/HalfRateParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace mirelva::engine {
namespace {

double warp(double w, double a) {
    return w + 2 * std::atan2(a * std::sin(w), 1 - a * std::cos(w));
}

// The log amplitude (nepers) of mel-cepstrum c at linear frequency w (radians per sample).
double logAmplitude(const std::vector<double>& c, double alpha, double w) {
    const double theta = warp(w, alpha);
    double sum = 0;
    for (size_t m = 0; m < c.size(); ++m) {
        sum += c[m] * std::cos(double(m) * theta);
    }
    return sum;
}

// The mel-cepstrum (order 34, alpha 0.55 at 48 kHz) of a vowel-like envelope: resonances at
// `formantsHz` on a falling slope, fitted on the warped axis.
std::vector<double> vowel(const std::vector<double>& formantsHz) {
    const size_t order = 34;
    const int steps = 4096;
    std::vector<double> c(order + 1, 0.0);
    for (int i = 0; i <= steps; ++i) {
        const double theta = M_PI * i / steps;
        const double hz = warp(theta, -0.55) / M_PI * 24000;
        double logA = -hz / 6000;
        for (double f : formantsHz) {
            logA += 1.5 * std::exp(-std::pow((hz - f) / (0.08 * f + 60), 2));
        }
        const double weight = (i == 0 || i == steps) ? 0.5 / steps : 1.0 / steps;
        for (size_t m = 0; m <= order; ++m) {
            c[m] += weight * logA * std::cos(double(m) * theta) * (m == 0 ? 1.0 : 2.0);
        }
    }
    return c;
}

// The envelope at 24 kHz matches the voice's envelope at 48 kHz below 10 kHz (3 dB lower, as
// the same excitation power then falls in half the band).
TEST(HalfRateParameters, KeepsTheEnvelopeBelowTenKilohertz) {
    const HalfRateParameters map(34, 0.55, HalfRateParameters::kAlphaAt24kHz);
    const std::vector<std::vector<double>> vowels = {
        {800, 1200, 2500, 3500}, {300, 2300, 3000, 4200}, {350, 1300, 2400, 3600, 7000}};
    for (const auto& formants : vowels) {
        const std::vector<double> from = vowel(formants);
        std::vector<double> to(from.size());
        map.convertCepstrum(from.data(), to.data());
        double squares = 0;
        int count = 0;
        for (double hz = 50; hz <= 10000; hz += 50) {
            const double before = logAmplitude(from, 0.55, 2 * M_PI * hz / 48000);
            const double after = logAmplitude(to, map.toAlpha(), 2 * M_PI * hz / 24000);
            const double db = 20 / std::log(10.0) * (after - before) + 10 * std::log10(2.0);
            squares += db * db;
            ++count;
        }
        EXPECT_LT(std::sqrt(squares / count), 0.2) << formants[0];
    }
}

TEST(HalfRateParameters, LowPassKeepsItsCentreAndResponse) {
    // A windowed-sinc low-pass at 4 kHz, 31 taps at 48 kHz, unit gain at DC.
    std::vector<double> taps(31);
    double sum = 0;
    for (int i = 0; i < 31; ++i) {
        const double x = i - 15;
        const double sinc =
            x == 0 ? 2 * 4000.0 / 48000 : std::sin(2 * M_PI * 4000 / 48000 * x) / (M_PI * x);
        taps[size_t(i)] = sinc * (0.54 - 0.46 * std::cos(2 * M_PI * i / 30));
        sum += taps[size_t(i)];
    }
    for (double& t : taps) {
        t /= sum;
    }
    std::vector<double> half(31);
    ASSERT_EQ(HalfRateParameters::convertLowPass(taps.data(), 31, half.data()), 15u);
    EXPECT_DOUBLE_EQ(half[7], 2 * taps[15]);
    for (size_t k = 0; k < 15; ++k) {
        EXPECT_DOUBLE_EQ(half[k], half[14 - k]) << k;  // still symmetric: no delay added
    }
    auto response = [](const std::vector<double>& h, size_t n, double w) {
        double re = 0, im = 0;
        for (size_t i = 0; i < n; ++i) {
            re += h[i] * std::cos(w * double(i));
            im -= h[i] * std::sin(w * double(i));
        }
        return std::hypot(re, im);
    };
    for (double hz : {0.0, 1000.0, 3000.0, 8000.0}) {
        EXPECT_NEAR(response(half, 15, 2 * M_PI * hz / 24000),
                    response(taps, 31, 2 * M_PI * hz / 48000), 0.02)
            << hz;
    }
    EXPECT_EQ(HalfRateParameters::convertLowPass(taps.data(), 30, half.data()), 0u);
}

}  // namespace
}  // namespace mirelva::engine
