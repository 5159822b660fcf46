#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mirelva::dsp {

// The streaming converter every rate change goes through: mono 32-bit float in, mono float out.
// A windowed-sinc interpolator over a 1024-sample history ring with a kernel table in steps of
// 1/1024 input sample (4-term Blackman-Harris window), and a first-order low-pass after
// upsampling. The output is aligned with the input: no delay.
//
// Threading: one thread at a time per converter. open() and the first process()/flush()
// allocate; later calls allocate nothing. The kernel tables of a configuration (taps and
// cutoff) are built once and shared, read-only, by every converter that uses it.
class SampleRateConverter {
  public:
    enum Status : int32_t {
        kOk = 0,
        kBadArgument = 1,  // rates, taps or buffer sizes the converter cannot take
        kNotOpen = 2,
        kOutputTooSmall = 3,  // the call would need more output room than the ring can wait for
        kAlreadyFlushed = 4,  // input after the flush
    };

    // Set-up word: low 16 bits the mode, high 16 bits the taps. Mode 0 takes the taps from the
    // word; mode 1 from the output rate.
    static constexpr uint32_t makeSetupWord(uint16_t mode, uint16_t taps) {
        return uint32_t(taps) << 16 | mode;
    }
    static constexpr uint32_t kDefaultSetup = 160u << 16;
    static constexpr int kRingSize = 1024;
    static constexpr int kTableSteps = 1024;  // table entries per input sample
    static constexpr int kMaxTaps = 512;

    // Prepares the state; nothing is allocated before the first process or flush.
    Status open(uint32_t inputRate, uint32_t outputRate, uint32_t setupWord = kDefaultSetup,
                double ratioFactor = 1.0);
    void close();
    bool isOpen() const { return m_open; }

    // Consumes all `count` input samples and writes the outputs that are due, at most
    // `capacity`; outputs that do not fit stay due and come first in the next call. When the
    // ring could not hold the input waiting for those outputs, the call is refused whole
    // (kOutputTooSmall) and nothing is consumed.
    Status process(const float* input, size_t count, float* output, size_t capacity,
                   size_t* produced);

    // Writes the outputs still due for the input consumed so far (feeding silence through the
    // kernel), at most `capacity`; call again while it fills the capacity.
    Status flush(float* output, size_t capacity, size_t* produced);

    int taps() const { return m_taps; }
    double step() const { return m_step; }
    double cutoff() const { return m_cutoff; }
    bool hasPostFilter() const { return m_postFilter; }
    uint64_t consumed() const { return m_consumed; }
    uint64_t producedTotal() const { return m_produced; }
    // Kernel entry t for the entries a sum uses (t < taps / 2 * 1024), 0 elsewhere; prepared
    // at the first process or flush.
    float kernel(int t) const;

    // Taps used in mode 1 for an output rate.
    static int tapsForOutputRate(uint32_t outputRate);

  private:
    struct Cursor {
        double pos = 0;       // read position in input samples, modulo the ring size
        int64_t posBase = 0;  // absolute index of ring position 0 under `pos`
        int64_t written = 0;  // samples written into the ring
        int64_t readIndex() const { return posBase + int64_t(pos); }
    };

    void prepare();
    bool due(const Cursor& c) const { return c.written - 1 - c.readIndex() > m_taps / 2; }
    bool roomFor(const Cursor& c) const {
        return c.written - (c.readIndex() - (m_taps / 2 - 1)) < kRingSize;
    }
    void advance(Cursor& c) const;
    void write(float sample);
    float produceOne();
    bool fitsInRing(size_t count, size_t capacity) const;

    bool m_open = false;
    bool m_prepared = false;
    bool m_flushed = false;
    uint32_t m_inputRate = 0;
    uint32_t m_outputRate = 0;
    int m_taps = 0;
    double m_step = 1;
    double m_cutoff = 1;
    bool m_passThrough = false;

    Cursor m_cursor;
    uint64_t m_consumed = 0;
    uint64_t m_produced = 0;

    // The kernel as two banks of T/2-tap filters, one row per sub-sample phase, laid out in
    // window order so that an output is two contiguous dot products:
    // behind[r][i] = h[(T/2 - 1 - i) * 1024 + r], r = 0..1023;
    // ahead[g][i] = h[(i + 1) * 1024 - g], g = 0..1024.
    struct KernelTables {
        std::vector<float> behind;
        std::vector<float> ahead;
    };
    // The tables of a configuration, built on first use; the last few configurations are kept.
    static std::shared_ptr<const KernelTables> kernelTables(int taps, double cutoff);

    // The ring is kept twice over (index i and i + 1024) so a kernel window is contiguous.
    std::vector<float> m_ring;
    std::shared_ptr<const KernelTables> m_tables;
    const float* m_behind = nullptr;  // into m_tables
    const float* m_ahead = nullptr;

    bool m_postFilter = false;
    double m_b = 0.5;  // (1 - alpha) / 2
    double m_alpha = 0;
    double m_xPrev = 0;
    double m_yPrev = 0;
};

// The operation-block interface of the converter, filled by the caller for every call.
struct ConverterFormat {
    uint16_t formatTag = 3;  // IEEE float
    uint16_t channels = 1;
    uint32_t sampleRate = 0;
    uint32_t bytesPerSecond = 0;
    uint16_t blockAlign = 4;
    uint16_t bitsPerSample = 32;
};

enum ConverterCommand : int32_t {
    kConverterProcess = 0,
    kConverterFlush = 1,
    kConverterOpen = 2,
    kConverterClose = 3
};

struct ConverterOp {
    int32_t command = kConverterProcess;
    ConverterFormat inputFormat;
    ConverterFormat outputFormat;
    const float* input = nullptr;
    uint32_t inputBytes = 0;
    float* output = nullptr;
    uint32_t outputCapacityBytes = 0;
    uint32_t producedBytes = 0;
    double ratioFactor = 1.0;
    uint32_t setupWord = SampleRateConverter::kDefaultSetup;
    SampleRateConverter* state = nullptr;  // made by open, freed by close
};

// Runs one command; returns a SampleRateConverter::Status.
int32_t runConverter(ConverterOp& op);

// Fills both formats for mono float at the given rates, sets mode 0 with 160 taps and opens.
int32_t openConverter(uint32_t outputRate, ConverterOp& op, uint32_t inputRate);

const char* converterStatusText(int32_t status);

}  // namespace mirelva::dsp
