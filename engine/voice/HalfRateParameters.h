#pragma once

// Parameters of a voice trained at rate R, made fit for the vocoder running at R/2.
//
// Speech that ends up at 22050 Hz needs nothing above 11 kHz, so a 48 kHz voice can be
// vocoded at 24 kHz for half the cost. Running the vocoder at the lower rate with the frames
// as they are would misplace every formant: a frame's mel-cepstrum describes the spectrum on
// the frequency axis of R, warped with the voice's all-pass constant. Each frame is therefore
// refitted: the log spectrum over 0..R/4 is re-expressed as a mel-cepstrum of the same order on
// the axis of R/2 warped with the lower rate's constant (a fixed linear map, computed once).
// The gain term also drops by half of ln 2: the vocoder's excitation has unit power per sample
// at either rate, so the band that is kept would otherwise be 3 dB louder.
//
// The pulse low-pass of mixed excitation (an odd number of FIR taps at R) becomes the taps at
// every second sample around the same centre, doubled: the same response below R/4.

#include <cstddef>
#include <vector>

namespace mirelva::engine {

class HalfRateParameters {
  public:
    // order: of the mel-cepstrum; fromAlpha: the voice's all-pass constant at its own rate;
    // toAlpha: the constant at half the rate.
    HalfRateParameters(size_t order, double fromAlpha, double toAlpha);

    size_t order() const { return m_order; }
    double fromAlpha() const { return m_fromAlpha; }
    double toAlpha() const { return m_toAlpha; }

    // Refits one frame of order() + 1 coefficients; `in` and `out` must not overlap.
    void convertCepstrum(const double* in, double* out) const;

    // The low-pass taps at half the rate, written to out[0..]: every second tap of `in`, taken
    // so that the centre tap is among them, doubled. Returns their count (odd, about half of
    // `taps`); 0 when `taps` is even.
    static size_t convertLowPass(const double* in, size_t taps, double* out);

    // The all-pass constant usually used at half of a voice's rate: the mel scale's at 24 kHz.
    static constexpr double kAlphaAt24kHz = 0.466;

  private:
    size_t m_order;
    double m_fromAlpha;
    double m_toAlpha;
    std::vector<double> m_map;  // (order + 1)^2, row k = output coefficient k
};

}  // namespace mirelva::engine
