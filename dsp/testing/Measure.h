#pragma once

// Measurements of rendered speech for tests and benchmarks: the pitch of a stretch by
// autocorrelation, its level, an in-place FFT for spectra and a smoothed spectral envelope.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace mirelva::testsupport {

// In-place radix-2 FFT; the size must be a power of two.
inline void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(a[i], a[j]);
        }
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (size_t k = 0; k < len / 2; ++k, wk *= w) {
                const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// The pitch (80-500 Hz) of samples [fromMs, toMs) at `rate`, refined between lags with a
// parabola; 0 when nothing periodic is found. `periodicity` (optional) receives the normalised
// correlation at the pitch's lag: near 1 for voiced speech, low for noise.
inline double pitchAt(const std::vector<int16_t>& x, int rate, double fromMs, double toMs,
                      double* periodicity = nullptr) {
    const size_t a = size_t(std::max(0.0, fromMs) * rate / 1000);
    const size_t b = std::min(x.size(), size_t(toMs * rate / 1000));
    auto correlation = [&](int lag, bool normalised) {
        double num = 0, e1 = 0, e2 = 0;
        for (size_t i = a; i + size_t(lag) < b; ++i) {
            num += double(x[i]) * x[i + size_t(lag)];
            e1 += double(x[i]) * x[i];
            e2 += double(x[i + size_t(lag)]) * x[i + size_t(lag)];
        }
        if (!normalised) {
            return e1 > 0 ? num / e1 : 0.0;
        }
        return e1 > 0 && e2 > 0 ? num / std::sqrt(e1 * e2) : 0.0;
    };
    double best = 0;
    int bestLag = 0;
    for (int lag = rate / 500; lag <= rate / 80; ++lag) {
        double r = correlation(lag, true);
        if (r > best) {
            best = r;
            bestLag = lag;
        }
    }
    if (periodicity) {
        *periodicity = best;
    }
    if (bestLag == 0) {
        return 0;
    }
    double l = correlation(bestLag - 1, false), c = correlation(bestLag, false),
           r = correlation(bestLag + 1, false);
    double shift = (l - r) / (2 * (l - 2 * c + r));
    if (!std::isfinite(shift) || std::fabs(shift) > 1) {
        shift = 0;
    }
    return rate / (bestLag + shift);
}

// The root-mean-square level of samples [fromMs, toMs) at `rate`.
inline double rmsOf(const std::vector<int16_t>& x, int rate, double fromMs, double toMs) {
    const size_t a = size_t(std::max(0.0, fromMs) * rate / 1000);
    const size_t b = std::min(x.size(), size_t(toMs * rate / 1000));
    double s = 0;
    for (size_t i = a; i < b; ++i) {
        s += double(x[i]) * x[i];
    }
    return b > a ? std::sqrt(s / double(b - a)) : 0;
}

// The spectral envelope of 512 samples from `at` in dB (bins 0..256): the Hann-windowed log
// power spectrum with its cepstrum cut after `lifter` coefficients. Smooth enough that the
// random noise of unvoiced and mixed excitation hardly shows, fine enough for formants.
inline std::vector<double> envelopeDb(const std::vector<int16_t>& x, size_t at, size_t lifter) {
    constexpr size_t n = 512;
    std::vector<std::complex<double>> v(n);
    for (size_t i = 0; i < n; ++i) {
        const double sample = at + i < x.size() ? x[at + i] : 0.0;
        v[i] = sample * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / n));
    }
    fft(v);
    for (auto& bin : v) {
        bin = std::log(std::norm(bin) + 1.0);
    }
    fft(v);  // the log spectrum is real and even, so a forward FFT gives n times its cepstrum
    for (size_t q = lifter; q <= n - lifter; ++q) {
        v[q] = 0;
    }
    fft(v);
    std::vector<double> db(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k) {
        db[k] = 10 / std::log(10.0) * v[k].real() / double(n);
    }
    return db;
}

// How far apart two frames' spectral envelopes (envelopeDb, liftered at `lifter`) lie: the RMS
// of their difference in dB over bins 1..`bins`.
inline double envelopeDistanceDb(const std::vector<int16_t>& a, size_t atA,
                                 const std::vector<int16_t>& b, size_t atB, size_t lifter,
                                 size_t bins) {
    const std::vector<double> ea = envelopeDb(a, atA, lifter), eb = envelopeDb(b, atB, lifter);
    double squares = 0;
    for (size_t k = 1; k <= bins; ++k) {
        squares += (ea[k] - eb[k]) * (ea[k] - eb[k]);
    }
    return std::sqrt(squares / double(bins));
}

}  // namespace mirelva::testsupport
