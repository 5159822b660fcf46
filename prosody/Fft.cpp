/*
 * Each object holds one size of complex FFTW transform. The constructor allocates the input and
 * output buffers and plans both directions under a shared mutex. Each run writes the output buffer
 * and copies it back into the input. The destructor destroys the plans under the same mutex before
 * freeing the buffers.
 */
#include "prosody/Fft.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>
#include <new>

namespace mirelva::prosody {

namespace {
// FFTW's planner is not thread-safe; execution of existing plans is.
std::mutex& plannerLock() {
    static std::mutex lock;
    return lock;
}
}  // namespace

Fft::Fft(int size) : m_size(size) {
    auto* input = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * size_t(size)));
    auto* output = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * size_t(size)));
    // Both buffers are freed before throwing, so a partial allocation does not leak.
    if (!input || !output) {
        fftw_free(input);
        fftw_free(output);
        throw std::bad_alloc();
    }
    m_data = reinterpret_cast<std::complex<double>*>(input);
    m_result = reinterpret_cast<std::complex<double>*>(output);
    std::lock_guard<std::mutex> lock(plannerLock());
    // FFTW_ESTIMATE chooses a plan without trial runs, so planning leaves the buffers untouched.
    m_forward = fftw_plan_dft_1d(size, input, output, FFTW_FORWARD, FFTW_ESTIMATE);
    m_inverse = fftw_plan_dft_1d(size, input, output, FFTW_BACKWARD, FFTW_ESTIMATE);
}

Fft::~Fft() {
    {
        std::lock_guard<std::mutex> lock(plannerLock());
        fftw_destroy_plan(m_forward);
        fftw_destroy_plan(m_inverse);
    }
    fftw_free(m_data);
    fftw_free(m_result);
}

void Fft::forward() {
    fftw_execute(m_forward);
    // Copied back so the result is read from data(), the buffer the next run takes as input.
    std::copy(m_result, m_result + m_size, m_data);
}

void Fft::inverse() {
    fftw_execute(m_inverse);
    std::copy(m_result, m_result + m_size, m_data);
}

}  // namespace mirelva::prosody
