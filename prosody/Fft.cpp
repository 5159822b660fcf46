#include "prosody/Fft.h"

#include <fftw3.h>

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
    auto* buffer = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * size_t(size)));
    if (!buffer)
        throw std::bad_alloc();
    m_data = reinterpret_cast<std::complex<double>*>(buffer);
    std::lock_guard<std::mutex> lock(plannerLock());
    m_forward = fftw_plan_dft_1d(size, buffer, buffer, FFTW_FORWARD, FFTW_ESTIMATE);
    m_inverse = fftw_plan_dft_1d(size, buffer, buffer, FFTW_BACKWARD, FFTW_ESTIMATE);
}

Fft::~Fft() {
    {
        std::lock_guard<std::mutex> lock(plannerLock());
        fftw_destroy_plan(m_forward);
        fftw_destroy_plan(m_inverse);
    }
    fftw_free(m_data);
}

void Fft::forward() {
    fftw_execute(m_forward);
}

void Fft::inverse() {
    fftw_execute(m_inverse);
}

}  // namespace mirelva::prosody
