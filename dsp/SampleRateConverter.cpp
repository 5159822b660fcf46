/*
 * Converts a mono float stream from one sample rate to another by windowed-sinc interpolation,
 * with a first-order low-pass after upsampling, and wraps it in a command-block interface. open()
 * only checks and stores the configuration. The first process() or flush() calls prepare(), which
 * allocates the doubled history ring and takes kernel tables from a process-wide cache shared by
 * converters with the same taps and cutoff. process() first has fitsInRing() replay the call on a
 * copy of the cursor. It then writes each input into the ring and, between writes, calls
 * produceOne() for every output whose window is complete. flush() feeds zeros until floor(consumed
 * * out / in) outputs exist.
 */
#include "dsp/SampleRateConverter.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <new>

namespace mirelva::dsp {
namespace {

// A dot product in eight independent partial sums, a form the compiler turns into vector code.
// The order of the additions is fixed, so the result does not depend on the call pattern.
float dot(const float* a, const float* b, size_t n) {
    float lanes[8] = {};
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        for (size_t l = 0; l < 8; ++l) {
            lanes[l] += a[i + l] * b[i + l];
        }
    }
    // Elements past the last multiple of eight go into one serial sum that is added after the
    // lanes, e.g. the last 4 when n = 20.
    float tail = 0;
    for (; i < n; ++i) {
        tail += a[i] * b[i];
    }
    return ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) +
           ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7])) + tail;
}

}  // namespace

// Mode-1 taps: among the listed rates, lower output rates get more taps; any rate not listed, such
// as 48000, gets 42.
int SampleRateConverter::tapsForOutputRate(uint32_t outputRate) {
    switch (outputRate) {
        case 4000:
        case 8000:
        case 11025:
            return 160;
        case 22050:
            return 80;
        case 32000:
            return 54;
        case 44100:
        case 96000:
        case 192000:
            return 40;
        default:
            return 42;
    }
}

SampleRateConverter::Status SampleRateConverter::open(uint32_t inputRate, uint32_t outputRate,
                                                      uint32_t setupWord, double ratioFactor) {
    // Closing first means a failed reopen leaves the converter closed, not in its previous
    // configuration.
    close();
    int mode = int(setupWord & 0xFFFF);
    // Mode 0 takes the taps from the high 16 bits, and mode 1 ignores them. The clamp to kMaxTaps
    // comes before the check, so a request for 2000 becomes 512 and is accepted, while 0 or 1 is
    // refused.
    int taps = mode == 1 ? tapsForOutputRate(outputRate) : int(setupWord >> 16);
    taps = std::min(taps, kMaxTaps);
    // !(ratioFactor > 0) also rejects NaN. Any mode above 1 is refused here, after the taps were
    // already computed.
    if (inputRate == 0 || outputRate == 0 || taps < 2 || !(ratioFactor > 0) || mode > 1) {
        return kBadArgument;
    }
    m_inputRate = inputRate;
    m_outputRate = outputRate;
    m_taps = taps;
    // Input samples advanced per output: 22050 -> 44100 gives 0.5, and 44100 -> 22050 gives 2.
    m_step = double(inputRate) / double(outputRate) * ratioFactor;
    // Only an exact step of 1.0 bypasses the kernel; such converters never fetch tables.
    m_passThrough = m_step == 1.0;
    // Normalised cutoff: 1 when upsampling and out/in when downsampling, e.g. 0.5 for 44100 ->
    // 22050.
    m_cutoff = std::min(1.0, double(outputRate) / double(inputRate));
    m_postFilter = inputRate < outputRate;
    // Resetting the cursor and counters makes a reopened converter start like a fresh one;
    // prepare() rebuilds the ring.
    m_cursor = Cursor();
    m_consumed = m_produced = 0;
    m_prepared = m_flushed = false;
    m_open = true;
    return kOk;
}

void SampleRateConverter::close() {
    m_open = false;
    m_prepared = false;
    // Swapping with an empty vector releases the ring's storage, which clear() would keep.
    std::vector<float>().swap(m_ring);
    // Dropping this reference lets an evicted table set be freed; the raw pointers into it are
    // cleared with it.
    m_tables.reset();
    m_behind = m_ahead = nullptr;
}

std::shared_ptr<const SampleRateConverter::KernelTables> SampleRateConverter::kernelTables(
    int taps, double cutoff) {
    // A converter is made for every stretch and every edit, mostly at the same few
    // configurations: their tables stay built. Tables in use stay alive with their converters.
    struct Entry {
        int taps;
        double cutoff;
        std::shared_ptr<const KernelTables> tables;
    };
    constexpr size_t kKept = 8;
    static std::mutex mutex;
    static std::deque<Entry> recent;  // the most recently used first
    std::lock_guard<std::mutex> lock(mutex);
    // Cutoffs are compared with exact equality, so only identical doubles share tables. The entry
    // is copied before erase invalidates the iterator, then reinserted at the front.
    for (auto it = recent.begin(); it != recent.end(); ++it) {
        if (it->taps == taps && it->cutoff == cutoff) {
            Entry found = *it;
            recent.erase(it);
            recent.push_front(found);
            return found.tables;
        }
    }
    // h[0] = f; h[t] = f sin(x)/x w(n), x = pi f t / 1024, n = T*1024 + t, N = T*2048:
    // the right half of a Blackman-Harris window spanning 2T input samples.
    const int T = taps;
    const int half = T / 2;
    const double f = cutoff;
    const double N = double(T) * 2 * kTableSteps;
    auto h = [&](int t) {
        // sin(x)/x has no value at 0, so t = 0 returns f. The four window coefficients sum to 1,
        // so the window is 1 there and f equals the limit.
        if (t == 0) {
            return f;
        }
        // t is a distance in 1/1024 sample, so sin(x)/x crosses zero at multiples of 1024/f, e.g.
        // every 2048 entries for f = 0.5.
        double x = M_PI * f * t / kTableSteps;
        double n = double(T) * kTableSteps + t;
        double w = 0.35875 - 0.48829 * std::cos(2 * M_PI * n / N) +
                   0.14128 * std::cos(4 * M_PI * n / N) - 0.01168 * std::cos(6 * M_PI * n / N);
        return f * std::sin(x) / x * w;
    };
    // The tables are built while the mutex is held, so other threads asking for any configuration
    // wait until this build finishes.
    auto tables = std::make_shared<KernelTables>();
    // behind has 1024 phase rows of half entries. ahead has 1025 rows, because g reaches 1024 when
    // the fraction lies just below the next whole sample.
    tables->behind.assign(size_t(kTableSteps) * size_t(half), 0.0f);
    tables->ahead.assign(size_t(kTableSteps + 1) * size_t(half), 0.0f);
    // In row r, column half-1 holds h(r), the weight of the sample at base itself; column 0 holds
    // the farthest sample behind.
    for (int r = 0; r < kTableSteps; ++r) {
        for (int i = 0; i < half; ++i) {
            tables->behind[size_t(r) * size_t(half) + size_t(i)] =
                float(h((half - 1 - i) * kTableSteps + r));
        }
    }
    // In row g, column 0 holds the sample just past base, at distance 1024 - g.
    for (int g = 0; g <= kTableSteps; ++g) {
        for (int i = 0; i < half; ++i) {
            tables->ahead[size_t(g) * size_t(half) + size_t(i)] =
                float(h((i + 1) * kTableSteps - g));
        }
    }
    // New tables go in front and the oldest entry past eight is dropped. A converter still holding
    // dropped tables keeps them alive through its shared_ptr.
    recent.push_front({taps, cutoff, tables});
    if (recent.size() > kKept)
        recent.pop_back();
    return tables;
}

void SampleRateConverter::prepare() {
    // Zeros stand for the input before the first sample, so early windows that reach back before
    // sample 0 read silence.
    m_ring.assign(2 * kRingSize, 0.0f);
    m_xPrev = m_yPrev = 0;
    // Pass-through converters keep null table pointers, and kernel() tests m_passThrough before
    // reading them.
    if (!m_passThrough) {
        m_tables = kernelTables(m_taps, m_cutoff);
        m_behind = m_tables->behind.data();
        m_ahead = m_tables->ahead.data();
    }
    if (m_postFilter) {
        // The post filter exists only when upsampling, so this is max(in/2, 20) whenever in/2
        // stays below out/2.
        double fc = std::min(std::max(m_inputRate / 2.0, 20.0), m_outputRate / 2.0);
        double omega = 2 * M_PI * fc / m_outputRate;
        double c = std::cos(omega);
        // At 22050 -> 44100, fc = 11025 and omega = pi/2, whose computed cosine is about 6e-17.
        // The guard then gives alpha 0 and b 0.5, a plain two-sample average.
        if (std::fabs(c) < 1e-12) {
            m_b = 0.5;
            m_alpha = 0;
        } else {
            // For 16000 -> 44100, omega is about 1.14, alpha about 0.22 and b about 0.39. Setting
            // b = (1 - alpha)/2 makes the DC gain 2b/(1 - alpha) equal 1.
            m_alpha = (1 - std::sin(omega)) / c;
            m_b = (1 - m_alpha) / 2;
        }
    }
    m_prepared = true;
}

float SampleRateConverter::kernel(int t) const {
    const int half = m_taps / 2;
    // t = q*1024 + r is read from behind row r, column half-1-q, which the build filled with
    // h(q*1024 + r).
    if (!m_prepared || m_passThrough || t < 0 || t >= half * kTableSteps) {
        return 0.0f;
    }
    int q = t / kTableSteps, r = t % kTableSteps;
    return m_behind[size_t(r) * size_t(half) + size_t(half - 1 - q)];
}

void SampleRateConverter::advance(Cursor& c) const {
    // Whole ring lengths move into posBase, so pos stays below 1024 and its fraction keeps its
    // precision on long streams.
    c.pos += m_step;
    while (c.pos >= kRingSize) {
        c.pos -= kRingSize;
        c.posBase += kRingSize;
    }
}

void SampleRateConverter::write(float sample) {
    // The mask relies on kRingSize being a power of two. Each sample lands at slot and at slot +
    // 1024.
    int slot = int(m_cursor.written & (kRingSize - 1));
    m_ring[size_t(slot)] = sample;
    m_ring[size_t(slot + kRingSize)] = sample;
    ++m_cursor.written;
}

float SampleRateConverter::produceOne() {
    // Pass-through copies the sample at base, with no kernel or table.
    const int64_t base = m_cursor.readIndex();
    double value;
    if (m_passThrough) {
        value = m_ring[size_t(base & (kRingSize - 1))];
    } else {
        // Sum over the ring samples base-(T/2-1) ... base+T/2 of sample * h[|d|], d the
        // distance from the read position in 1/1024 sample, truncated. With fi = frac * 1024
        // and fl = floor(fi), the sample j >= 0 behind base lies at |d| = j*1024 + fl, and the
        // one k >= 1 ahead at k*1024 - g, g = fl when fi is whole and fl + 1 otherwise.
        const size_t half = size_t(m_taps / 2);
        // Example: a fraction of 0.3 gives fi = 307.2, fl = 307 and g = 308. The sample behind is
        // then weighted at distance 307, and the one ahead at 1024 - 308 = 716, the truncation of
        // 716.8.
        const double fi = (m_cursor.pos - std::floor(m_cursor.pos)) * kTableSteps;
        const int fl = int(fi);
        const int g = fi == double(fl) ? fl : fl + 1;
        // base - (half-1) is negative at the start; masking the int64 maps -79 to 945, a slot
        // prepare() left at zero. Because the ring is doubled, the 2*half samples from there are
        // contiguous.
        const float* window = &m_ring[size_t((base - int64_t(half - 1)) & (kRingSize - 1))];
        value = double(dot(window, &m_behind[size_t(fl) * half], half)) +
                double(dot(window + half, &m_ahead[size_t(g) * half], half));
    }
    // y = b(x + x_prev) + alpha*y_prev, with its state kept in double across calls.
    if (m_postFilter) {
        double y = m_b * (value + m_xPrev) + m_alpha * m_yPrev;
        m_xPrev = value;
        m_yPrev = y;
        value = y;
    }
    // The cursor advances only after the value is made, since due() and roomFor() describe the
    // next output.
    advance(m_cursor);
    ++m_produced;
    return float(value);
}

bool SampleRateConverter::fitsInRing(size_t count, size_t capacity) const {
    // Cheap bound first: when every output this call can make fits, the ring never waits.
    double outputsBound = (double(m_cursor.written) + double(count)) / m_step -
                          double(m_cursor.readIndex()) / m_step + 2;
    // Each output advances the read position by step, so about (written + count - readIndex) /
    // step outputs, plus a margin of 2, can come due in this call.
    if (outputsBound <= double(capacity)) {
        return true;
    }
    // Otherwise run the call's bookkeeping without the arithmetic.
    Cursor c = m_cursor;
    // Replays process() on a copy of the cursor: drain the leftovers, then for each input check
    // that writing it keeps the oldest sample the next output reads, write it, and drain. The cost
    // grows with count + capacity.
    size_t room = capacity;
    auto drain = [&] {
        while (room > 0 && due(c)) {
            advance(c);
            --room;
        }
    };
    drain();
    for (size_t i = 0; i < count; ++i) {
        // Only this check guards the ring, because process() writes without it; the two loops must
        // stay in step.
        if (!roomFor(c)) {
            return false;
        }
        ++c.written;
        drain();
    }
    return true;
}

SampleRateConverter::Status SampleRateConverter::process(const float* input, size_t count,
                                                         float* output, size_t capacity,
                                                         size_t* produced) {
    *produced = 0;
    // produced is zeroed first, so every error return reports 0.
    if (!m_open) {
        return kNotOpen;
    }
    if (m_flushed) {
        return kAlreadyFlushed;
    }
    if ((count > 0 && !input) || (capacity > 0 && !output)) {
        return kBadArgument;
    }
    // The first call allocates here even if fitsInRing() then refuses it.
    if (!m_prepared) {
        prepare();
    }
    // The refusal comes before any write, so the cursor, ring and counts stay as they were and the
    // call can be retried with more capacity.
    if (!fitsInRing(count, capacity)) {
        return kOutputTooSmall;
    }
    size_t n = 0;
    // Outputs left due by an earlier call that ran out of capacity come out before any new input
    // is written.
    while (n < capacity && due(m_cursor)) {
        output[n++] = produceOne();
    }
    for (size_t i = 0; i < count; ++i) {
        write(input[i]);
        // When capacity runs out, later outputs stay due while the rest of the input is still
        // written, which fitsInRing() allowed for.
        while (n < capacity && due(m_cursor)) {
            output[n++] = produceOne();
        }
    }
    m_consumed += count;
    *produced = n;
    return kOk;
}

SampleRateConverter::Status SampleRateConverter::flush(float* output, size_t capacity,
                                                       size_t* produced) {
    *produced = 0;
    // flush() never reads input, so only the output pointer is checked.
    if (!m_open) {
        return kNotOpen;
    }
    if (capacity > 0 && !output) {
        return kBadArgument;
    }
    if (!m_prepared) {
        prepare();
    }
    // The flag is set before anything is produced, so process() is refused even after a flush that
    // returned nothing; further flush() calls continue.
    m_flushed = true;
    // Outputs still due: floor(consumed * out / in) - produced.
    const uint64_t total = m_consumed * m_outputRate / m_inputRate;
    size_t n = 0;
    while (n < capacity && m_produced < total) {
        // When no output is due, a zero is written as input past the end until the next window is
        // complete. m_consumed does not count these zeros.
        if (due(m_cursor)) {
            output[n++] = produceOne();
        } else {
            write(0.0f);
        }
    }
    *produced = n;
    return kOk;
}

int32_t runConverter(ConverterOp& op) {
    // Accepts only mono 32-bit float with block align 4 and a nonzero rate; bytesPerSecond is not
    // checked.
    auto validFormat = [](const ConverterFormat& f) {
        return f.formatTag == 3 && f.channels == 1 && f.bitsPerSample == 32 && f.blockAlign == 4 &&
               f.sampleRate > 0;
    };
    switch (op.command) {
        case kConverterOpen: {
            op.producedBytes = 0;
            delete op.state;  // opening again replaces the old state
            op.state = nullptr;
            // A rejected format leaves op.state null, so a later process returns kNotOpen.
            if (!validFormat(op.inputFormat) || !validFormat(op.outputFormat)) {
                return SampleRateConverter::kBadArgument;
            }
            auto* state = new (std::nothrow) SampleRateConverter;
            // A failed allocation is reported as kBadArgument.
            if (!state) {
                return SampleRateConverter::kBadArgument;
            }
            auto status = state->open(op.inputFormat.sampleRate, op.outputFormat.sampleRate,
                                      op.setupWord, op.ratioFactor);
            if (status != SampleRateConverter::kOk) {
                delete state;
                return status;
            }
            op.state = state;
            return SampleRateConverter::kOk;
        }
        case kConverterClose:
            // Deleting null does nothing, so closing twice returns kOk.
            delete op.state;
            op.state = nullptr;
            return SampleRateConverter::kOk;
        case kConverterProcess:
        case kConverterFlush: {
            op.producedBytes = 0;
            if (!op.state) {
                return SampleRateConverter::kNotOpen;
            }
            // This check also applies to flush, which reads no input.
            if (op.inputBytes % 4 != 0) {
                return SampleRateConverter::kBadArgument;
            }
            size_t produced = 0;
            // Sizes are in bytes. A capacity that is not a multiple of 4 is rounded down to whole
            // samples.
            size_t capacity = op.outputCapacityBytes / 4;
            auto status =
                op.command == kConverterProcess
                    ? op.state->process(op.input, op.inputBytes / 4, op.output, capacity, &produced)
                    : op.state->flush(op.output, capacity, &produced);
            // This is also set on error returns, where produced is 0.
            op.producedBytes = uint32_t(produced * 4);
            return status;
        }
        default:
            return SampleRateConverter::kBadArgument;
    }
}

// The output rate comes first and the input rate last.
int32_t openConverter(uint32_t outputRate, ConverterOp& op, uint32_t inputRate) {
    // Resets the whole format to its defaults (mono 32-bit float, block align 4), then sets the
    // rate and bytesPerSecond = 4 * rate, e.g. 88200 at 22050.
    auto fill = [](ConverterFormat& f, uint32_t rate) {
        f = ConverterFormat();
        f.sampleRate = rate;
        f.bytesPerSecond = 4 * rate;
    };
    fill(op.inputFormat, inputRate);
    fill(op.outputFormat, outputRate);
    // Mode 0 with 160 taps.
    op.setupWord = SampleRateConverter::kDefaultSetup;
    op.ratioFactor = 1.0;
    op.command = kConverterOpen;
    return runConverter(op);
}

const char* converterStatusText(int32_t status) {
    // Any code outside the enum gets the generic text.
    switch (status) {
        case SampleRateConverter::kOk:
            return "no error";
        case SampleRateConverter::kBadArgument:
            return "unsupported rates, taps or buffer sizes";
        case SampleRateConverter::kNotOpen:
            return "the converter is not open";
        case SampleRateConverter::kOutputTooSmall:
            return "the output buffer is too small for the rate ratio";
        case SampleRateConverter::kAlreadyFlushed:
            return "input after the end of input";
        default:
            return "unknown converter status";
    }
}

}  // namespace mirelva::dsp
