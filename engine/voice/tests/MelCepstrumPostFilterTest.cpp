/*
 * Checks MelCepstrumPostFilter against closed forms. energy() of a flat spectrum must be exp(2 c0)
 * at any warping, and energy() of unwarped exp(a cos w) must be the Bessel value I0(2a). apply(c,
 * beta) must keep energy within 1e-4, leave c1 exactly, scale c2..cN by exactly (1 + beta) and
 * change c0 to make up the energy. Beta 0 must change nothing.
 */
#include "engine/voice/MelCepstrumPostFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace mirelva::engine {
namespace {

// A spectrum with a few resonances, like a vowel's mel-cepstrum.
std::vector<double> vowelLike(size_t order) {
    std::vector<double> c(order + 1, 0.0);
    c[0] = 1.5;
    for (size_t k = 1; k <= order; ++k) {
        // Decaying cosine and alternating sine terms give an uneven envelope, so the (1 + beta)
        // scaling of c2..c34 really shifts energy that c0 must restore.
        c[k] = 0.9 * std::cos(0.7 * k) * std::pow(0.8, k) + 0.3 * std::sin(1.9 * k) / k;
    }
    return c;
}

TEST(MelCepstrumPostFilter, EnergyOfKnownSpectra) {
    // A flat spectrum exp(c0) has energy exp(2 c0), whatever the warping.
    for (double alpha : {0.0, 0.42, 0.55}) {
        MelCepstrumPostFilter filter(34, alpha);
        std::vector<double> flat(35, 0.0);
        flat[0] = 0.7;
        // With only c0 = 0.7 set, the expected energy is exp(2 * 0.7) = exp(1.4).
        EXPECT_NEAR(filter.energy(flat.data()), std::exp(1.4), 1e-9) << alpha;
    }
    // Without warping, exp(a cos w) has energy I0(2a).
    MelCepstrumPostFilter plain(4, 0.0);
    for (double a : {0.3, 1.0, 2.5}) {
        std::vector<double> c = {0.0, a, 0.0, 0.0, 0.0};
        // Compared as a ratio because I0(2a) grows fast: at a = 2.5 it is I0(5), about 27.
        EXPECT_NEAR(plain.energy(c.data()) / std::cyl_bessel_i(0.0, 2 * a), 1.0, 1e-6) << a;
    }
}

TEST(MelCepstrumPostFilter, EmphasisKeepsEnergy) {
    struct Case {
        double alpha;
        double beta;
    };
    const Case cases[] = {{0.55, 0.4}, {0.55, 1.0}, {0.42, 0.1}, {0.0, 0.4}};
    for (const Case& c : cases) {
        MelCepstrumPostFilter filter(34, c.alpha);
        std::vector<double> before = vowelLike(34);
        std::vector<double> after = before;
        filter.apply(after.data(), c.beta);
        EXPECT_NEAR(filter.energy(after.data()) / filter.energy(before.data()), 1.0, 1e-4)
            << c.alpha << " " << c.beta;
        EXPECT_EQ(after[1], before[1]);
        for (size_t k = 2; k <= 34; ++k) {
            EXPECT_DOUBLE_EQ(after[k], before[k] * (1 + c.beta)) << k;
        }
        EXPECT_NE(after[0], before[0]);
    }
    MelCepstrumPostFilter filter(34, 0.55);
    std::vector<double> c = vowelLike(34);
    const std::vector<double> original = c;
    filter.apply(c.data(), 0.0);
    // With beta 0, every coefficient, c0 included, must come back bitwise equal.
    EXPECT_EQ(c, original);
}

}  // namespace
}  // namespace mirelva::engine
