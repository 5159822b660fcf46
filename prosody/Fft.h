#pragma once

#include <complex>

struct fftw_plan_s;

namespace mirelva::prosody {

// A complex FFT of one power-of-two size, planned once with FFTW over its own buffers: fill
// data(), run forward() or inverse(), read the result from data(). The inverse is unscaled
// (divide by size()). The plans run out of place into a second buffer that is copied back:
// FFTW's in-place plans of these sizes run the same kernels through a scratch buffer, copied
// both ways and, for the larger sizes, allocated on every run, which is slower and gives the
// same values. Planning is serialized across threads; transforms of different objects may run at
// once.
class Fft {
  public:
    explicit Fft(int size);
    ~Fft();
    Fft(const Fft&) = delete;
    Fft& operator=(const Fft&) = delete;

    int size() const { return m_size; }
    std::complex<double>* data() { return m_data; }
    const std::complex<double>* data() const { return m_data; }
    void forward();
    void inverse();

  private:
    int m_size;
    std::complex<double>* m_data;
    std::complex<double>* m_result;  // where the plans write
    fftw_plan_s* m_forward;
    fftw_plan_s* m_inverse;
};

}  // namespace mirelva::prosody
