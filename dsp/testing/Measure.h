#pragma once

// Measurements of rendered speech for tests and benchmarks: the pitch of a stretch by
// autocorrelation, its level, and an in-place FFT for spectra.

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
// parabola; 0 when nothing periodic is found.
inline double pitchAt(const std::vector<int16_t>& x, int rate, double fromMs, double toMs) {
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

}  // namespace mirelva::testsupport
