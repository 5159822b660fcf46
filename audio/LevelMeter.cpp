/*
 * Turns a stream of two-channel samples into meter levels 0 … 255. feed() runs each sample pair
 * through one exponential envelope follower per channel, whose coefficient an AveDetector derives
 * from a time and a rate. It then writes both envelopes into rings indexed by the running sample
 * count. reset() must run first: it makes the rings and publishes them through an atomic pointer,
 * so level() can read any entry without the lock and convert it with levelOf().
 */
#include "audio/LevelMeter.h"

#include <cmath>
#include <initializer_list>

namespace mirelva::audio {

namespace {

constexpr double kFloor = 1e-25;  // keeps the envelope, and so its logarithm, above zero
constexpr double kDetectorRate = 22050;
constexpr double kDetectorTime = 10;
constexpr double kLowestDb = -38;
constexpr double kHighestDb = 6;
constexpr double kDbOfZero = -35;
// Spreads the 44 dB from kLowestDb to kHighestDb over 255 level steps.
constexpr double kStepsPerDb = 5.795454545454546;  // 255 ÷ 44

double follow(double envelope, float value, double coefficient) {
    const double x = std::fabs(double(value)) + kFloor;
    // Moves the envelope towards |value| by (1 − coefficient) of the gap, so a coefficient near 1
    // smooths slowly.
    return x + (envelope - x) * coefficient;
}

}  // namespace

AveDetector::AveDetector() {
    recompute();
}

void AveDetector::setTime(double time) {
    m_time = time;
    recompute();
}

double AveDetector::getTime() {
    return m_time;
}

void AveDetector::setRate(double rate) {
    m_rate = rate;
    recompute();
}

double AveDetector::getRate() {
    return m_rate;
}

void AveDetector::recompute() {
    // With time 10 and rate 22050, as reset() sets them: exp(-1000 / 317520) ≈ 0.99685.
    m_coefficient = std::exp(-1000.0 / (m_time * 1.44 * m_rate));
}

LevelMeter::LevelMeter() = default;
LevelMeter::~LevelMeter() = default;

void LevelMeter::reset() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_storage) {
        m_storage.reset(new std::atomic<float>[2 * kRingLength]());
    }
    for (int i = 0; i < 2 * kRingLength; ++i) {
        m_storage[i].store(0.0f, std::memory_order_relaxed);
    }
    // Published only after the entries are zeroed, so a level() whose acquire load sees this
    // pointer also sees cleared rings.
    m_rings.store(m_storage.get(), std::memory_order_release);
    m_writePos = 0;
    m_fedCount = 0;
    for (AveDetector* detector : {&m_detectorA, &m_detectorB}) {
        detector->setRate(kDetectorRate);
        detector->setTime(kDetectorTime);
    }
    m_envelopeA = m_envelopeB = kFloor;
}

void LevelMeter::feed(float a, float b) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_storage) {
        return;
    }
    m_envelopeA = follow(m_envelopeA, a, m_detectorA.coefficient());
    m_envelopeB = follow(m_envelopeB, b, m_detectorB.coefficient());
    m_storage[m_writePos].store(float(m_envelopeA), std::memory_order_relaxed);
    m_storage[kRingLength + m_writePos].store(float(m_envelopeB), std::memory_order_relaxed);
    ++m_fedCount;
    if (++m_writePos == kRingLength) {
        m_writePos = 0;
    }
}

MeterLevels LevelMeter::level(std::int64_t count) const {
    const std::atomic<float>* rings = m_rings.load(std::memory_order_acquire);
    if (rings == nullptr) {
        return {};
    }
    // Count 22051, for example, reads entry 1.
    const std::int64_t index = count < 0 ? 0 : count % kRingLength;
    return {levelOf(rings[index].load(std::memory_order_relaxed)),
            levelOf(rings[kRingLength + index].load(std::memory_order_relaxed))};
}

std::uint64_t LevelMeter::fedCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_fedCount;
}

int LevelMeter::levelOf(float envelope) {
    double db = envelope == 0.0f ? kDbOfZero : 6 * std::log2(double(envelope)) + 4;
    // Written so that a NaN envelope reads as the lowest level.
    if (!(db > kLowestDb)) {
        db = kLowestDb;
    } else if (db > kHighestDb) {
        db = kHighestDb;
    }
    // Envelope 1.0 gives 4 dB and (4 + 38) × 5.795… = 243; envelope 0 gives -35 dB and level 17.
    return int((db - kLowestDb) * kStepsPerDb);
}

}  // namespace mirelva::audio
