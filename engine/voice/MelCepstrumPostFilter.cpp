/*
 * Precomputes, for one order and alpha, a table over a grid of warped frequencies from 0 to pi:
 * column 0 holds dw/dtheta and the other columns hold cos(k theta). energies integrates the
 * log-spectrum's energy over that grid with the trapezoid rule, halving the stride until both the
 * plain and the emphasised sums settle. apply multiplies coefficients 2 and up by 1 + beta, then
 * shifts c[0] so the emphasised spectrum keeps the plain spectrum's energy.
 */
#include "engine/voice/MelCepstrumPostFilter.h"

#include <cmath>

namespace mirelva::engine {

// Energy over linear frequency w of exp(2 * sum c[k] cos(k * theta(w))), integrated over the
// warped frequency theta instead: the integrand is then a smooth periodic function and the
// trapezoid rule converges fast. dw/dtheta = (1 - a^2) / (1 + 2a cos(theta) + a^2).
MelCepstrumPostFilter::MelCepstrumPostFilter(size_t order, double alpha)
    : m_order(order), m_alpha(alpha), m_table((kFinestSteps + 1) * (order + 1)) {
    for (size_t i = 0; i <= kFinestSteps; ++i) {
        const double theta = M_PI * static_cast<double>(i) / kFinestSteps;
        double* row = &m_table[i * (order + 1)];
        row[0] = (1 - alpha * alpha) / (1 + 2 * alpha * std::cos(theta) + alpha * alpha);
        for (size_t k = 1; k <= order; ++k) {
            row[k] = std::cos(static_cast<double>(k) * theta);
        }
    }
}

void MelCepstrumPostFilter::energies(const double* c, double beta, double* plain,
                                     double* emphasised) const {
    const size_t width = m_order + 1;
    const double scale = 1 + beta;
    // Adds the grid points i = first, first + stride, ... to the two sums.
    auto addPoints = [&](size_t first, size_t stride, double* sumPlain, double* sumEmph) {
        for (size_t i = first; i <= kFinestSteps; i += stride) {
            const double* row = &m_table[i * width];
            double low = m_order >= 1 ? c[1] * row[1] : 0.0;
            double high = 0;
            for (size_t k = 2; k <= m_order; ++k) {
                high += c[k] * row[k];
            }
            // The trapezoid rule gives the two end points half weight.
            const double edge = (i == 0 || i == kFinestSteps) ? 0.5 : 1.0;
            *sumPlain += edge * row[0] * std::exp(2 * (low + high));
            *sumEmph += edge * row[0] * std::exp(2 * (low + scale * high));
        }
    };
    // The coarsest grid is summed first; each later pass adds only the midpoints, so earlier terms
    // are reused.
    size_t stride = kFinestSteps / kCoarsestSteps;
    double sumPlain = 0;
    double sumEmph = 0;
    addPoints(0, stride, &sumPlain, &sumEmph);
    double ePlain = sumPlain * stride / kFinestSteps;
    double eEmph = sumEmph * stride / kFinestSteps;
    while (stride > 1) {
        addPoints(stride / 2, stride, &sumPlain, &sumEmph);
        stride /= 2;
        const double nextPlain = sumPlain * stride / kFinestSteps;
        const double nextEmph = sumEmph * stride / kFinestSteps;
        // Refinement stops once both estimates change by at most a relative 1e-5, or at the finest
        // grid.
        const bool settled = std::fabs(nextPlain - ePlain) <= 1e-5 * nextPlain &&
                             std::fabs(nextEmph - eEmph) <= 1e-5 * nextEmph;
        ePlain = nextPlain;
        eEmph = nextEmph;
        if (settled) {
            break;
        }
    }
    *plain = ePlain;
    *emphasised = eEmph;
}

double MelCepstrumPostFilter::energy(const double* coefficients) const {
    double plain = 0;
    double unused = 0;
    energies(coefficients, 0.0, &plain, &unused);
    // c[0] is left out of the integral and folded back as the constant factor exp(2 c[0]).
    return plain * std::exp(2 * coefficients[0]);
}

void MelCepstrumPostFilter::apply(double* coefficients, double beta) const {
    // A zero, negative or NaN beta, or an order below 2, leaves the coefficients unchanged.
    if (!(beta > 0) || m_order < 2) {
        return;
    }
    double plain = 0;
    double emphasised = 0;
    energies(coefficients, beta, &plain, &emphasised);
    for (size_t k = 2; k <= m_order; ++k) {
        coefficients[k] *= 1 + beta;
    }
    if (plain > 0 && emphasised > 0 && std::isfinite(plain) && std::isfinite(emphasised)) {
        // Adding 0.5 * log(plain / emphasised) multiplies the emphasised energy by plain /
        // emphasised, making it equal to the plain energy.
        coefficients[0] += 0.5 * std::log(plain / emphasised);
    }
}

}  // namespace mirelva::engine
