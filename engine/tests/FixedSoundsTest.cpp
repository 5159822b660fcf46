#include "engine/FixedSounds.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mirelva::engine;

namespace {

// Power of `f` in the signal (a single-bin DFT), relative to the signal's power.
double share(const std::vector<double>& x, double f, int rate) {
    double re = 0, im = 0, power = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        re += x[i] * std::cos(2 * M_PI * f * i / rate);
        im += x[i] * std::sin(2 * M_PI * f * i / rate);
        power += x[i] * x[i];
    }
    return 2 * (re * re + im * im) / (double(x.size()) * power);
}

}  // namespace

TEST(FixedSounds, LengthsAndFrequencies) {
    const int rate = 22050;
    struct Case {
        int number;
        double ms;
        std::vector<double> present;  // frequencies carrying a clear share of the power
        double absent;                // a frequency that must not
    } cases[] = {
        {25, 400, {659.26}, 523.25},        // square wave, E5, long
        {24, 100, {659.26}, 880},           // square wave, E5, short
        {37, 400, {523.25}, 659.26},        // sine, C5, long
        {59, 400, {941, 1477}, 1209},       // push button "#"
        {49, 400, {697, 1209}, 1336},       // push button "1"
        {64, 800, {659.26, 523.25}, 1000},  // chime
    };
    for (const auto& c : cases) {
        std::vector<double> x;
        ASSERT_TRUE(fixedSound(c.number, rate, &x)) << c.number;
        EXPECT_EQ(x.size(), size_t(c.ms * rate / 1000)) << c.number;
        for (double f : c.present) {
            EXPECT_GT(share(x, f, rate), 0.15) << c.number << " at " << f;
        }
        EXPECT_LT(share(x, c.absent, rate), 0.01) << c.number << " at " << c.absent;
        for (double v : x) {
            ASSERT_LE(std::fabs(v), 1.0);
        }
    }
}

TEST(FixedSounds, NumbersWithoutASound) {
    std::vector<double> x;
    for (int n : {-1, 65, 79, 80, 1000}) {
        EXPECT_FALSE(fixedSound(n, 22050, &x)) << n;
    }
}
