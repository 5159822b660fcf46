#include "engine/voice/HalfRateParameters.h"

#include <cmath>

namespace mirelva::engine {
namespace {

// The warped frequency of linear frequency w (radians per sample) under all-pass constant a;
// warping with -a undoes it.
double warp(double w, double a) {
    return w + 2 * std::atan2(a * std::sin(w), 1 - a * std::cos(w));
}

constexpr int kSteps = 4096;  // of the trapezoid rule over the lower rate's warped axis

}  // namespace

// log|H| = sum_m c[m] cos(m theta). On the lower rate's warped axis theta' (uniform grid), the
// frame's log spectrum is sum_m c[m] cos(m theta(theta')), with theta' -> linear frequency at
// R/2 -> the same frequency at R (half the radians) -> warped with the voice's constant. Its
// cosine series up to the order gives the new coefficients, so map[k][m] is the series
// coefficient k of cos(m theta(theta')).
HalfRateParameters::HalfRateParameters(size_t order, double fromAlpha, double toAlpha)
    : m_order(order),
      m_fromAlpha(fromAlpha),
      m_toAlpha(toAlpha),
      m_map((order + 1) * (order + 1), 0.0) {
    const size_t width = order + 1;
    std::vector<double> cosNew(width);
    for (int i = 0; i <= kSteps; ++i) {
        const double thetaNew = M_PI * i / kSteps;
        const double linearHalfRate = warp(thetaNew, -toAlpha);
        const double thetaOld = warp(linearHalfRate / 2, fromAlpha);
        const double weight = (i == 0 || i == kSteps) ? 0.5 / kSteps : 1.0 / kSteps;
        for (size_t k = 0; k < width; ++k) {
            cosNew[k] = std::cos(double(k) * thetaNew) * weight * (k == 0 ? 1.0 : 2.0);
        }
        for (size_t m = 0; m < width; ++m) {
            const double basis = std::cos(double(m) * thetaOld);
            for (size_t k = 0; k < width; ++k) {
                m_map[k * width + m] += cosNew[k] * basis;
            }
        }
    }
}

void HalfRateParameters::convertCepstrum(const double* in, double* out) const {
    const size_t width = m_order + 1;
    for (size_t k = 0; k < width; ++k) {
        const double* row = &m_map[k * width];
        double sum = 0;
        for (size_t m = 0; m < width; ++m) {
            sum += row[m] * in[m];
        }
        out[k] = sum;
    }
    out[0] -= 0.5 * std::log(2.0);
}

size_t HalfRateParameters::convertLowPass(const double* in, size_t taps, double* out) {
    if (taps % 2 == 0) {
        return 0;
    }
    const size_t centre = (taps - 1) / 2;
    size_t count = 0;
    for (size_t i = centre % 2; i < taps; i += 2) {
        out[count++] = 2 * in[i];
    }
    return count;
}

}  // namespace mirelva::engine
