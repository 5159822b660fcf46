#pragma once

// The formant emphasis of mel-cepstral speech parameters (the HTS "beta" post-filter), done on
// the generated parameters before the waveform step. The HTS engine's own post-filter spends
// about 0.45 ms per frame on impulse responses (it makes the waveform step about 3.7 times
// slower); this one measures the energy with a short numerical integral in the warped
// frequency domain and comes within about 0.3 % (RMS) of the HTS waveform.
//
// For coefficients c[0..order] with all-pass constant alpha and emphasis beta:
// c[2..] are scaled by (1 + beta), c[1] is kept, and c[0] is moved so that the energy of the
// spectrum exp(c) over linear frequency stays what it was.

#include <cstddef>
#include <vector>

namespace mirelva::engine {

class MelCepstrumPostFilter {
  public:
    MelCepstrumPostFilter(size_t order, double alpha);

    size_t order() const { return m_order; }
    double alpha() const { return m_alpha; }

    // Emphasises one frame in place; beta <= 0 leaves it as it is.
    void apply(double* coefficients, double beta) const;

    // The energy of the spectrum exp(c) over linear frequency (the mean of |H|^2), exposed for
    // tests.
    double energy(const double* coefficients) const;

  private:
    static constexpr size_t kFinestSteps = 512;  // grid points over [0, pi] at the finest level
    static constexpr size_t kCoarsestSteps = 32;

    // Integrates the energies of c and of its emphasised form together; the grid is refined
    // until halving it changes neither by more than 1e-5 (relative).
    void energies(const double* c, double beta, double* plain, double* emphasised) const;

    size_t m_order;
    double m_alpha;
    std::vector<double> m_table;  // per grid point: the warp's Jacobian, then cos(k*theta), k>=1
};

}  // namespace mirelva::engine
