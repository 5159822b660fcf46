/*
 * Estimates one pitch value per 12.8 ms frame. run() band-limits the samples with Butterworth
 * filters. It then scores every candidate lag of each frame, by LPC residual autocorrelation (Lpc)
 * or by the real cepstrum (Cepstrum, ShortWindow). LagTracker chooses a lag path whose steps are
 * limited per lag, and the chosen lags are turned into Hz with silence and voicing gates and
 * octave correction. Calls go setInput(), extract(), getResult(). setInput() keeps the pointer,
 * not a copy, so the samples must outlive extract(). The free helpers pick a variant from a base
 * pitch and resample the track to 8 ms.
 */
#include "prosody/PitchExtractor.h"

#include "prosody/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

namespace mirelva::prosody {

namespace {

constexpr int kCepstrumSize = 1024;
constexpr double kPi = 3.14159265358979323846;

// One bilinear-transform section of a Butterworth filter, transposed direct form II.
struct Biquad {
    double b0, b1, b2, a1, a2;
    double z1 = 0, z2 = 0;

    // Transposed direct form II: the output needs only the current input and the state z1, and the
    // states then carry the feedback to the next sample.
    double process(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// A 4th-order Butterworth filter over x in place: two sections with the poles at π/8 and 3π/8
// from the negative real axis, the cut-off prewarped for the bilinear transform.
void butterworth(std::vector<double>& x, std::size_t count, double cutoff, int rate,
                 bool highPass) {
    // This is the prewarped cut-off of the bilinear transform; for example, 50 Hz at 16000 Hz
    // gives k ≈ 0.00982.
    const double k = std::tan(kPi * cutoff / rate);
    // The sections are applied one after the other, each over the whole buffer, and each starts
    // from zero state.
    for (const double angle : {kPi / 8, 3 * kPi / 8}) {
        // The damping is 2cos(π/8) ≈ 1.848 for one section and 2cos(3π/8) ≈ 0.765 for the other.
        const double damping = 2 * std::cos(angle);
        const double norm = 1 / (1 + damping * k + k * k);
        Biquad s{};
        if (highPass) {
            s.b0 = norm;
            s.b1 = -2 * norm;
        } else {
            s.b0 = k * k * norm;
            s.b1 = 2 * s.b0;
        }
        s.b2 = s.b0;
        // The denominator is the same for high and low pass; only the numerator differs.
        s.a1 = 2 * (k * k - 1) * norm;
        s.a2 = (1 - damping * k + k * k) * norm;
        for (std::size_t i = 0; i < count; ++i)
            x[i] = s.process(x[i]);
    }
}

// Levinson-Durbin: a[0 … p] of the error filter 1 + Σ a_i z^-i from r[0 … p]. The band-limiting
// leaves almost nothing above the upper cut-off, which makes the normal equations nearly
// singular and the residual pure rounding noise; a white-noise floor 60 dB below the frame power
// (r[0] raised by 10^-6) keeps them well conditioned. A step whose reflection coefficient would
// still make the filter unstable ends the recursion with the coefficients found so far.
void levinson(const double* r, int p, double* a, double* tmp) {
    std::fill(a, a + p + 1, 0.0);
    a[0] = 1;
    const double r0 = r[0] * (1 + 1e-6);
    double err = r0;
    for (int i = 1; i <= p && err > 0; ++i) {
        double acc = r[i];
        for (int j = 1; j < i; ++j)
            acc += a[j] * r[i - j];
        const double k = -acc / err;
        // The negated test also stops on a NaN coefficient.
        if (!(std::abs(k) < 1))
            break;
        std::copy(a, a + i, tmp);
        for (int j = 1; j < i; ++j)
            a[j] = tmp[j] + k * tmp[i - j];
        a[i] = k;
        // err is the prediction error power, and it shrinks by 1 − k² at each order.
        err *= 1 - k * k;
    }
}

// For example, 1500 gives 2048; n ≤ 1 gives 1.
int nextPowerOfTwo(int n) {
    int size = 1;
    while (size < n)
        size *= 2;
    return size;
}

}  // namespace

// m_total holds the best cumulative score per lag, m_next is scratch for the next frame, and
// m_back keeps one row of back indices per frame.
LagTracker::LagTracker(std::vector<int> limits, std::size_t frames)
    : m_limits(std::move(limits)),
      m_total(m_limits.size()),
      m_next(m_limits.size()),
      m_back(m_limits.size() * frames),
      m_capacity(frames) {}

void LagTracker::addFrame(const double* scores) {
    // Frames beyond the capacity given at construction are ignored.
    if (m_frames >= m_capacity)
        return;
    const int n = int(m_limits.size());
    // The first frame only seeds the totals; its row of m_back is never read.
    if (m_frames == 0) {
        std::copy(scores, scores + n, m_total.begin());
        ++m_frames;
        return;
    }
    int16_t* back = m_back.data() + m_frames * std::size_t(n);
    for (int j = 0; j < n; ++j) {
        const int limit = m_limits[std::size_t(j)];
        // Lag j may come from any lag within ±limit of it, clipped to the range.
        const int first = std::max(0, j - limit);
        const int last = std::min(n - 1, j + limit);
        // The same lag keeps equal totals; among strictly larger ones the first (smallest) wins.
        int best = j;
        for (int q = first; q <= last; ++q)
            if (m_total[std::size_t(q)] > m_total[std::size_t(best)])
                best = q;
        m_next[std::size_t(j)] = m_total[std::size_t(best)] + scores[j];
        back[j] = int16_t(best);
    }
    m_total.swap(m_next);
    ++m_frames;
}

std::vector<int> LagTracker::path() const {
    std::vector<int> path(m_frames);
    if (m_frames == 0 || m_total.empty())
        return path;
    // max_element returns the first maximum, so ties end on the smallest lag index.
    int lag = int(std::max_element(m_total.begin(), m_total.end()) - m_total.begin());
    // Row f stores, for each lag of frame f, the lag index chosen at frame f − 1.
    for (std::size_t f = m_frames; f-- > 0;) {
        path[f] = lag;
        if (f > 0)
            lag = m_back[f * m_limits.size() + std::size_t(lag)];
    }
    return path;
}

int correctOctave(int hz, int low, int high) {
    // With low 50 and high 600, 1300 becomes 650 and then 325, and 30 becomes 60. Zero stays zero,
    // and a non-positive high skips the halving.
    while (hz > high && high > 0)
        hz /= 2;
    while (hz > 0 && hz < low)
        hz *= 2;
    return hz;
}

PitchExtractor::PitchExtractor() : PitchExtractor(Kind::Lpc) {}

PitchExtractor::PitchExtractor(Kind kind) : m_kind(kind) {
    // These defaults last only until extract(), which sets all three.
    if (kind != Kind::Lpc) {
        m_high = 800;
        m_threshold = 2;
    }
}

PitchExtractor::~PitchExtractor() = default;

CepstrumPitchExtractor::CepstrumPitchExtractor() : PitchExtractor(Kind::Cepstrum) {}

ShortWindowPitchExtractor::ShortWindowPitchExtractor() : PitchExtractor(Kind::ShortWindow) {}

void PitchExtractor::setInput(const int16_t* samples, std::size_t count, int rate) {
    m_samples = samples;
    m_count = count;
    m_rate = rate;
    m_done = false;
}

bool PitchExtractor::extract(int low, int high, int threshold) {
    m_low = low;
    m_high = high;
    m_threshold = threshold;
    // Results are cleared before running, so a failed run never leaves old values.
    m_done = false;
    m_pitch.clear();
    m_times.clear();
    m_frameCount = 0;
    m_minPitch = 0;
    m_maxPitch = 400;
    try {
        m_done = run();
    } catch (const std::bad_alloc&) {
        m_done = false;
    }
    if (!m_done) {
        m_pitch.clear();
        m_times.clear();
        m_frameCount = 0;
    }
    return m_done;
}

bool PitchExtractor::run() {
    const int rate = m_rate;
    // Without a band between the high-pass and half the rate, or without samples to go with a
    // count, there is nothing to analyse.
    if (rate <= 0 || m_low < 1 || m_high < m_low || m_low >= (rate + 1) / 2 ||
        (m_count > 0 && !m_samples))
        return false;

    const bool lpc = m_kind == Kind::Lpc;
    const double hop = rate * 0.0128;
    // At 16000 Hz the hop is 204.8 samples. The window is 5 hops (64 ms), or 2 hops for
    // ShortWindow.
    const int win = int(std::floor(hop * (m_kind == Kind::ShortWindow ? 2 : 5)));
    // At 16000 Hz the order is 18. An order of 64 or more, that is a rate of 62000 Hz or more, is
    // rejected.
    const int order = rate / 1000 + 2;
    if (order >= 64)
        return false;
    // A 1000-sample window gives 8 for Cepstrum and 20 otherwise; zero means the window is too
    // short to track.
    const int trackFactor = int(std::floor(win * (m_kind == Kind::Cepstrum ? 0.008 : 0.02)));
    if (trackFactor == 0)
        return false;

    // Scores exist for lags minLag … maxScoredLag; the tracker uses those inside the search range.
    const int minLag = std::max(1, rate / m_high);
    const int maxScoredLag = win - order - 1;
    const int maxLag = std::min((rate + m_low - 1) / m_low, maxScoredLag);
    if (maxLag < minLag)
        return false;
    const int lagCount = maxLag - minLag + 1;

    const std::size_t count = m_count;
    // This is count ÷ (rate × 0.0128) in integers: 16000 samples at 16000 Hz give 160000000 ÷
    // 2048000 = 78 frames.
    const auto frameCount = std::size_t((int64_t(count) * 10000) / (int64_t(rate) * 128));

    int peak = 0;
    for (std::size_t i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(int(m_samples[i])));

    // Band-limited input followed by win zeros, so every window start up to count reads in range.
    std::vector<double> filtered(count + std::size_t(win), 0.0);
    std::copy(m_samples, m_samples + count, filtered.begin());
    // The filters run over the count samples only; the zero padding stays zero.
    butterworth(filtered, count, m_low, rate, true);
    const double lowPass = m_kind == Kind::ShortWindow ? 2.0 * m_high : m_high;
    if (2 * lowPass < rate)  // a cut-off at or above half the rate removes nothing
        butterworth(filtered, count, lowPass, rate, false);

    std::vector<double> framePeak(frameCount, 0.0);
    const auto hopSamples = std::size_t(hop);
    // framePeak[k] is the largest filtered magnitude inside hop k; it drives both the silence test
    // and the voicing test.
    for (std::size_t k = 0; k < frameCount; ++k)
        for (std::size_t j = 0; j < hopSamples; ++j) {
            const auto i = std::size_t(std::floor(double(k) * hop + double(j)));
            if (i < filtered.size())
                framePeak[k] = std::max(framePeak[k], std::abs(filtered[i]));
        }
    // The limit is 10 % of the raw peak for LPC and 2 % for the cepstral variants, rounded down.
    const int silentLimit = peak * (lpc ? 10 : 2) / 100;

    std::vector<double> hann(std::size_t(win), 0.0);
    for (int i = 0; i < win; ++i)
        hann[std::size_t(i)] = 0.5 - 0.5 * std::cos(2 * kPi * i / win);

    std::vector<int> limits(std::size_t(lagCount), 1);
    for (int j = 0; j < lagCount; ++j) {
        int limit = trackFactor;
        if (m_kind == Kind::Cepstrum)
            limit = trackFactor * j / 106 * (rate / 16000);
        else if (m_kind == Kind::ShortWindow)
            limit = trackFactor * j / 43 * (rate / 16000);
        limits[std::size_t(j)] = std::max(1, limit);
    }
    LagTracker tracker(std::move(limits), frameCount);

    // Per-frame buffers, allocated once.
    const int fftSize = lpc ? nextPowerOfTwo(2 * win) : kCepstrumSize;
    Fft fft(fftSize);
    std::complex<double>* bins = fft.data();
    std::vector<double> r(std::size_t(win), 0.0);  // frame autocorrelation (base)
    std::vector<double> a(std::size_t(order) + 1), tmp(std::size_t(order) + 1);
    std::vector<double> ra(std::size_t(order) + 1);  // autocorrelation of the coefficients
    std::vector<double> scores(std::size_t(maxScoredLag) + 1, 0.0);
    std::vector<int> bestLag(frameCount, minLag);

    for (std::size_t k = 0; k < frameCount; ++k) {
        std::fill(scores.begin(), scores.end(), 0.0);
        const bool silent = framePeak[k] <= silentLimit;
        // The cepstral variants give silent frames no pitch, so their analysis is skipped.
        if (k >= 2 && (lpc || !silent)) {
            const auto start = std::size_t(std::floor(double(k - 2) * hop));
            const double* x = filtered.data() + start;
            std::fill(bins, bins + fftSize, std::complex<double>());
            const int taken = lpc ? win : std::min(win, kCepstrumSize);
            for (int i = 0; i < taken; ++i)
                bins[i] = x[i] * hann[std::size_t(i)];
            fft.forward();
            if (lpc) {
                // Inverting the power spectrum gives the frame's autocorrelation in r.
                for (int i = 0; i < fftSize; ++i)
                    bins[i] = std::norm(bins[i]);
                fft.inverse();
                for (int t = 0; t < win; ++t)
                    r[std::size_t(t)] = bins[t].real() / fftSize;
                // A zero-energy frame keeps zero scores, because levinson() divides by the error
                // power.
                if (r[0] > 0) {
                    levinson(r.data(), order, a.data(), tmp.data());
                    for (int d = 0; d <= order; ++d) {
                        double sum = 0;
                        for (int i = 0; i + d <= order; ++i)
                            sum += a[std::size_t(i)] * a[std::size_t(i + d)];
                        ra[std::size_t(d)] = sum;
                    }
                    // Residual autocorrelation: Σ_d ra(d) (r(τ − d) + r(τ + d)); τ + order stays
                    // inside the window because τ ≤ win − order − 1.
                    for (int t = minLag; t <= maxScoredLag; ++t) {
                        double c = ra[0] * r[std::size_t(t)];
                        for (int d = 1; d <= order; ++d)
                            c += ra[std::size_t(d)] *
                                 (r[std::size_t(std::abs(t - d))] + r[std::size_t(t + d)]);
                        // The weight (win − t/2) / win falls from 1 toward 0.5 as the lag grows,
                        // which favours shorter lags.
                        scores[std::size_t(t)] = (win - t / 2) * c / win;
                    }
                }
            } else {
                for (int i = 0; i < fftSize; ++i) {
                    const double power = std::norm(bins[i]);
                    // The power spectrum of real input is real and even, so a second forward
                    // transform of its log gives the real cepstrum up to scale.
                    bins[i] = power > 0 ? std::log(power) : 0.0;
                }
                fft.forward();
                // Only lags up to 512 get a cepstral score; longer lags keep 0.
                for (int t = minLag; t <= std::min(maxScoredLag, kCepstrumSize / 2); ++t)
                    scores[std::size_t(t)] = (win - t / 2) * bins[t].real() / win;
            }
            // This per-frame maximum is used only for silent frames, and only by LPC.
            int best = minLag;
            for (int t = minLag + 1; t <= maxScoredLag; ++t)
                if (scores[std::size_t(t)] > scores[std::size_t(best)])
                    best = t;
            bestLag[k] = best;
        }
        if (silent) {
            std::fill(scores.begin(), scores.end(), 0.0);
            // A negative value marks the frame as silent, and its zeroed scores leave the tracker
            // totals unchanged.
            bestLag[k] = -bestLag[k];
        }
        tracker.addFrame(scores.data() + minLag);
    }

    const std::vector<int> path = tracker.path();
    if (path.size() != frameCount)
        return false;

    m_frameCount = int(frameCount);
    m_pitch.assign(frameCount, 0);
    m_times.resize(frameCount);
    // The product is taken in 64 bits. Frames whose filtered peak is at or below threshold % of
    // the raw peak become 0.
    const int64_t voicedLimit = int64_t(peak) * m_threshold / 100;
    for (std::size_t k = 0; k < frameCount; ++k) {
        m_times[k] = 12.8 * double(k);
        int value = 0;
        if (bestLag[k] < 0)
            value = lpc ? rate / -bestLag[k] : 0;
        else
            value = rate / (minLag + path[k]);
        if (framePeak[k] <= double(voicedLimit))
            value = 0;
        m_pitch[k] = value;
    }

    // The minimum and maximum are taken over the positive values before octave correction; 400 is
    // used when no frame is voiced.
    int minPitch = 0;
    int maxPitch = 0;
    for (const int32_t value : m_pitch) {
        if (value <= 0)
            continue;
        minPitch = minPitch == 0 ? value : std::min(minPitch, int(value));
        maxPitch = std::max(maxPitch, int(value));
    }
    m_minPitch = minPitch;
    m_maxPitch = maxPitch > 0 ? maxPitch : 400;
    for (int32_t& value : m_pitch)
        value = correctOctave(value, m_low, m_high);
    return true;
}

bool PitchExtractor::getResult(std::vector<int32_t>* pitch, int* frameCount, int* maxPitch,
                               int* minPitch) const {
    if (!m_done)
        return false;
    if (pitch)
        *pitch = m_pitch;
    if (frameCount)
        *frameCount = m_frameCount;
    if (maxPitch)
        *maxPitch = m_maxPitch;
    if (minPitch)
        *minPitch = m_minPitch;
    return true;
}

PitchSelection selectPitchVariant(int basePitch) {
    PitchSelection selection;
    // Only a base pitch of 200 or more raises high above 800, so only that case selects the short
    // window.
    if (basePitch < 140) {
        selection.low = 20;
        selection.high = 600;
    } else if (basePitch < 200) {
        selection.low = 50;
        selection.high = 800;
    } else {
        selection.low = 50;
        selection.high = 1200;
    }
    selection.shortWindow = selection.high > 800;
    return selection;
}

std::optional<int> extractPitchWithBase(const int16_t* samples, std::size_t count, int rate) {
    PitchExtractor extractor;
    extractor.setInput(samples, count, rate);
    // Threshold 10 is tried first and 2 only when it leaves no frame in 1 … 999. A failed
    // extraction ends the search at once.
    for (const int threshold : {10, 2}) {
        std::vector<int32_t> pitch;
        if (!extractor.extract(50, 600, threshold) ||
            !extractor.getResult(&pitch, nullptr, nullptr, nullptr))
            return std::nullopt;
        int base = 0;
        for (const int32_t value : pitch)
            if (value >= 1 && value <= 999 && (base == 0 || value < base))
                base = value;
        if (base > 0)
            return base;
    }
    return std::nullopt;
}

bool extractPitchWithSelector(const int16_t* samples, std::size_t count, int rate, int basePitch,
                              std::vector<int32_t>* pitch) {
    const PitchSelection selection = selectPitchVariant(basePitch);
    std::unique_ptr<PitchExtractor> extractor;
    if (selection.shortWindow)
        extractor = std::make_unique<ShortWindowPitchExtractor>();
    else
        extractor = std::make_unique<CepstrumPitchExtractor>();
    extractor->setInput(samples, count, rate);
    std::vector<int32_t> values;
    if (!extractor->extract(selection.low, selection.high, 2) ||
        !extractor->getResult(&values, nullptr, nullptr, nullptr))
        return false;
    // Values outside 1 … 999 are set to 0, the same as unvoiced frames.
    for (int32_t& value : values)
        if (value < 1 || value > 999)
            value = 0;
    if (pitch)
        *pitch = std::move(values);
    return true;
}

std::vector<int32_t> resampleTo8ms(const std::vector<int32_t>& pitch) {
    // Output frame i reads position i ÷ 1.6 = 5i ÷ 8, kept exact in integers.
    std::vector<int32_t> out;
    for (std::size_t i = 0;; ++i) {
        const std::size_t j = 5 * i / 8;
        // The loop stops when frame j + 1 is missing, so fewer than two input frames give an empty
        // result.
        if (j + 1 >= pitch.size())
            break;
        // For example, i = 3 gives j = 1 and f = 7/8, a point between frames 1 and 2 weighted 7/8
        // toward frame 2.
        const double f = double(5 * i % 8) / 8;
        const int32_t a = pitch[j];
        const int32_t b = pitch[j + 1];
        // When one neighbour is unvoiced the other is copied as it is, so voiced values are not
        // pulled toward 0.
        if (a == 0)
            out.push_back(b);
        else if (b == 0)
            out.push_back(a);
        else
            out.push_back(int32_t(std::floor((1 - f) * a + f * b + 0.5)));
    }
    return out;
}

}  // namespace mirelva::prosody
