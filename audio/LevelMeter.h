#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace mirelva::audio {

// The time constant of an exponential envelope follower: a time (in ms) and a sample rate give
// the coefficient by which the distance between envelope and input shrinks per sample.
class AveDetector {
  public:
    AveDetector();
    virtual ~AveDetector() = default;

    // Store the value, then recompute the coefficient.
    virtual void setTime(double time);
    virtual double getTime();
    virtual void setRate(double rate);
    virtual double getRate();
    // coefficient = exp(-1000 / (time × 1.44 × rate))
    virtual void recompute();

    double coefficient() const { return m_coefficient; }

  private:
    double m_rate = 44100;
    double m_time = 1.0;
    double m_coefficient = 0;
};

// The levels 0 … 255 of the two channels.
struct MeterLevels {
    int levelA = 0;
    int levelB = 0;
};

// The input level meter of the recording dialog: two envelope followers (channels A and B) and
// rings of the last 22050 envelope values, so that a reader can look up the envelope stored for
// a running sample count.
//
// Threading: feed() (device callback) and reset() take the lock; level() reads one ring entry
// per channel without it. The entries are atomic, and the ring storage, once made by the first
// reset(), stays in place until destruction (later resets clear it), so level() may run on any
// thread at any time.
class LevelMeter {
  public:
    static constexpr int kRingLength = 22050;

    LevelMeter();
    ~LevelMeter();
    LevelMeter(const LevelMeter&) = delete;
    LevelMeter& operator=(const LevelMeter&) = delete;

    // Makes (or clears) both rings, restarts writing at entry 0 and at a fed count of 0, sets
    // both detectors to rate 22050 and time 10, and both envelopes to 1e-25.
    void reset();

    // One sample pair, each in -1 … 1. Ignored until the first reset().
    void feed(float a, float b);

    // The levels of the envelopes stored for running sample count `count` (count modulo 22050;
    // a negative count reads entry 0). Both 0 before the first reset().
    MeterLevels level(std::int64_t count) const;

    std::uint64_t fedCount() const;

    // The level byte of one envelope value: 6 × log2(e) + 4 dB (-35 dB for 0), clamped to
    // -38 … 6 dB, mapped to 0 … 255 and truncated.
    static int levelOf(float envelope);

  private:
    mutable std::mutex m_lock;
    AveDetector m_detectorA;
    AveDetector m_detectorB;
    double m_envelopeA = 1e-25;
    double m_envelopeB = 1e-25;
    std::unique_ptr<std::atomic<float>[]> m_storage;    // ring A, then ring B
    std::atomic<std::atomic<float>*> m_rings{nullptr};  // m_storage once made
    int m_writePos = 0;
    std::uint64_t m_fedCount = 0;
};

}  // namespace mirelva::audio
