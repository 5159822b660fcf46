/*
 * Synthesises the engine's fixed sounds as sample vectors. fixedSound splits the number into a
 * kind (number / 16) and a part (number % 16), picks a waveform and a length, and scales every
 * sample by fade so that both ends ramp from and back to zero. The output is cleared before any
 * samples are written, and is left empty when a valid number within range has no sound.
 */
#include "engine/FixedSounds.h"

#include <cmath>

namespace mirelva::engine {
namespace {

constexpr double kNotes[8] = {440.00, 493.88, 523.25, 587.33, 659.26, 698.46, 783.99, 880.00};

// Push-button tones in the order "0"-"9", "*", "#", "A"-"D": low and high frequency.
constexpr double kButtons[16][2] = {{941, 1336}, {697, 1209}, {697, 1336}, {697, 1477},
                                    {770, 1209}, {770, 1336}, {770, 1477}, {852, 1209},
                                    {852, 1336}, {852, 1477}, {941, 1209}, {941, 1477},
                                    {697, 1633}, {770, 1633}, {852, 1633}, {941, 1633}};

// Short fades at both ends keep the tones from clicking.
double fade(size_t i, size_t n, double rate) {
    // The ramp is 5 ms in samples: at 22050 Hz it is 110.25, so sample 0 gets 0 and full level is
    // reached from sample 111 on, and the same holds counting back from the last sample.
    const double ramp = 0.005 * rate;
    double a = std::min(1.0, double(i) / ramp);
    double b = std::min(1.0, double(n - 1 - i) / ramp);
    return std::min(a, b);
}

}  // namespace

bool fixedSound(int number, int rate, std::vector<double>* out) {
    if (number < 0 || number >= 80 || rate <= 0) {
        return false;
    }
    // Example: number 35 gives kind 2 and part 3, so note index 1 (493.88 Hz) and, since the part
    // is odd, a 400 ms sine.
    const int kind = number / 16, part = number % 16;
    out->clear();
    // The phase is the fraction of a cycle, from 0 up to but not including 1, taken straight from
    // the sample index, so no rounding builds up over a long tone.
    auto phase = [rate](size_t i, double f) { return std::fmod(double(i) * f / rate, 1.0); };
    if (kind <= 2) {
        const double f = kNotes[part / 2];
        const size_t n = size_t(rate * (part % 2 ? 0.4 : 0.1));
        out->resize(n);
        for (size_t i = 0; i < n; ++i) {
            double p = phase(i, f), v;
            if (kind == 0) {
                // p = 0 gives 1 and p = 0.5 gives -1, a triangle with peaks at ±1.
                v = 4 * std::fabs(p - 0.5) - 1;  // triangle
            } else if (kind == 1) {
                v = p < 0.5 ? 0.7 : -0.7;  // square, a little lower: it sounds louder
            } else {
                v = std::sin(2 * M_PI * p);
            }
            (*out)[i] = 0.3 * v * fade(i, n, rate);
        }
        return true;
    }
    if (kind == 3) {
        const size_t n = size_t(rate * 0.4);
        out->resize(n);
        for (size_t i = 0; i < n; ++i) {
            // Two unit sines add up to at most 2, so the 0.15 below keeps the peak at 0.3, the
            // same as the single tones.
            double v = std::sin(2 * M_PI * phase(i, kButtons[part][0])) +
                       std::sin(2 * M_PI * phase(i, kButtons[part][1]));
            (*out)[i] = 0.15 * v * fade(i, n, rate);
        }
        return true;
    }
    if (kind == 4 && part == 0) {
        // A high note, then a lower one that rings out: each strikes and decays.
        const size_t n = size_t(rate * 0.8), half = n / 2;
        out->resize(n);
        for (size_t i = 0; i < n; ++i) {
            bool second = i >= half;
            // The time and phase restart at the half, so the second note strikes at full level and
            // decays anew; exp(-5t) leaves about 0.135 of the level after 0.4 s.
            double t = double(second ? i - half : i) / rate;
            double f = second ? 523.25 : 659.26;
            double v = std::sin(2 * M_PI * phase(second ? i - half : i, f)) * std::exp(-t * 5);
            (*out)[i] = 0.35 * v * fade(i, n, rate);
        }
        return true;
    }
    // Kind 4 parts 1-15 have no sound; the output was already cleared above.
    return false;
}

}  // namespace mirelva::engine
