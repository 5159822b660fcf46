/*
 * Implements 2BandEQ: a low shelf and a high shelf biquad run in series on each of two channels.
 * Parameters are atomics that the audio thread reads. Every parameter change, resume and
 * sample-rate change bumps a generation counter. processReplacing compares that counter with the
 * generation it last applied and recomputes both sections only when they differ. Each block is
 * first copied from input to output and then filtered in place, so bypass and 0 dB sections leave
 * the input bit for bit. saveState and loadState write and verify the chunk laid out in
 * EqParameters.h.
 */
#include "eqfx/TwoBandEq.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace mirelva::eqfx {

namespace {

constexpr double kPi = 3.14159265358979323846;
// States below this (about -300 dB) are set to zero after each block so that a decaying filter
// never reaches subnormal numbers.
constexpr double kStateFloor = 1e-15;

// Keeps the shelf frequency inside the band the bilinear design handles well.
double clampFrequency(double sampleRate, double hz) {
    // At 44100 Hz the upper limit is 19845 Hz, so a high shelf set to 20 kHz is pulled down to it;
    // the lower limit is 10 Hz.
    return std::clamp(hz, 10.0, 0.45 * sampleRate);
}

// Low byte first, so the chunk is little-endian whatever the machine's byte order; getU16/getU32
// read it back the same way.
void putU16(std::uint8_t* at, std::uint16_t v) {
    at[0] = static_cast<std::uint8_t>(v & 0xFF);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}
void putU32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t getU16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}
std::uint32_t getU32(const std::uint8_t* at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    return v;
}

// Runs one section over a block in place.
void runBiquad(const Biquad& f, double (&s)[2], float* data, std::int32_t frames) {
    // The state lives in locals for the whole block and is written back once at the end.
    double s1 = s[0], s2 = s[1];
    for (std::int32_t i = 0; i < frames; ++i) {
        const double x = data[i];
        // Transposed direct form II with a0 already divided out: y = b0 x + s1, then the two
        // states take the b and a terms of this sample. Only the output is rounded to float.
        const double y = f.b0 * x + s1;
        s1 = f.b1 * x - f.a1 * y + s2;
        s2 = f.b2 * x - f.a2 * y;
        data[i] = static_cast<float>(y);
    }
    // Flushing tiny states to exactly zero is what lets a silent tail become true zeros instead of
    // subnormals.
    s[0] = std::fabs(s1) < kStateFloor ? 0.0 : s1;
    s[1] = std::fabs(s2) < kStateFloor ? 0.0 : s2;
}

}  // namespace

// Shelf sections after the well-known bilinear cookbook design, shelf slope 1.
void Biquad::setLowShelf(double sampleRate, double hz, double db) {
    // Only exactly 0 dB counts as identity; a gain value of 0.5f gives (0.5 - 0.5) * 36 = 0.0
    // exactly, so the neutral default is skipped.
    identity = db == 0.0;
    // The amplitude a is the square root of the shelf gain: +12 dB gives a ≈ 1.995, and a² ≈ 3.98
    // is +12 dB in power.
    const double a = std::pow(10.0, db / 40.0);
    const double w = 2.0 * kPi * clampFrequency(sampleRate, hz) / sampleRate;
    const double c = std::cos(w);
    // sa is 2 sqrt(a) times the cookbook alpha, sin(w)/2 * sqrt(2), which is the slope-1 case.
    const double sa = 2.0 * std::sqrt(a) * (std::sin(w) / 2.0 * std::sqrt(2.0));
    // Every coefficient is divided by a0, so runBiquad can treat a0 as 1.
    const double a0 = (a + 1.0) + (a - 1.0) * c + sa;
    b0 = a * ((a + 1.0) - (a - 1.0) * c + sa) / a0;
    b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * c) / a0;
    b2 = a * ((a + 1.0) - (a - 1.0) * c - sa) / a0;
    a1 = -2.0 * ((a - 1.0) + (a + 1.0) * c) / a0;
    a2 = ((a + 1.0) + (a - 1.0) * c - sa) / a0;
}

// Mirror of setLowShelf: the signs of the (a - 1) cos w terms are swapped, which moves the boost
// or cut to frequencies above the corner.
void Biquad::setHighShelf(double sampleRate, double hz, double db) {
    identity = db == 0.0;
    const double a = std::pow(10.0, db / 40.0);
    const double w = 2.0 * kPi * clampFrequency(sampleRate, hz) / sampleRate;
    const double c = std::cos(w);
    const double sa = 2.0 * std::sqrt(a) * (std::sin(w) / 2.0 * std::sqrt(2.0));
    const double a0 = (a + 1.0) - (a - 1.0) * c + sa;
    b0 = a * ((a + 1.0) + (a - 1.0) * c + sa) / a0;
    b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * c) / a0;
    b2 = a * ((a + 1.0) + (a - 1.0) * c - sa) / a0;
    a1 = 2.0 * ((a - 1.0) - (a + 1.0) * c) / a0;
    a2 = ((a + 1.0) - (a - 1.0) * c - sa) / a0;
}

TwoBandEq::TwoBandEq(vsthost::HostCallback host)
    : VstPlugin(host, vstplugin::VstPluginInfo{kUniqueId, 1, 1, kParamCount, kChannels, kChannels,
                                               true}) {
    // Defaults: power on, both gains 0 dB, low corner 20 * 100^0.5 = 200 Hz, high corner 1000 *
    // 20^0.5 ≈ 4472 Hz.
    for (std::int32_t i = 0; i < kParamCount; ++i)
        m_params[i].store(kDefaultParameters[i], std::memory_order_relaxed);
    setProgramName(0, "Default");
}

// A bad index or a non-finite value is dropped without a generation bump. A finite value is
// clamped to 0..1 and then marks the coefficients stale.
void TwoBandEq::setParameter(std::int32_t index, float value) {
    if (index < 0 || index >= kParamCount || !std::isfinite(value))
        return;
    m_params[index].store(std::clamp(value, 0.0f, 1.0f), std::memory_order_relaxed);
    markChanged();
}

float TwoBandEq::getParameter(std::int32_t index) const {
    // An out-of-range index reads as 0.
    if (index < 0 || index >= kParamCount)
        return 0.0f;
    return m_params[index].load(std::memory_order_relaxed);
}

const char* TwoBandEq::parameterName(std::int32_t index) const {
    static const char* const names[kParamCount] = {"Power", "LowGain", "LowFreq", "HiGain",
                                                   "HiFreq"};
    return index >= 0 && index < kParamCount ? names[index] : "";
}

const char* TwoBandEq::parameterLabel(std::int32_t index) const {
    switch (index) {
        case kParamLowGain:
        case kParamHighGain:
            return "dB";
        case kParamLowFrequency:
        case kParamHighFrequency:
            return "Hz";
        default:
            return "";
    }
}

// Formats through the same mappings as processing. For example, a low frequency value of 0.5 shows
// "200" and a gain value of 0.25 shows "-9.0".
void TwoBandEq::parameterDisplay(std::int32_t index, char* text, std::size_t size) const {
    const float value = getParameter(index);
    switch (index) {
        case kParamPower:
            std::snprintf(text, size, "%s", powerOn(value) ? "On" : "Off");
            break;
        case kParamLowGain:
        case kParamHighGain:
            std::snprintf(text, size, "%.1f", gainDb(value));
            break;
        case kParamLowFrequency:
            std::snprintf(text, size, "%.0f", lowFrequencyHz(value));
            break;
        case kParamHighFrequency:
            std::snprintf(text, size, "%.0f", highFrequencyHz(value));
            break;
        default:
            // Guarded so that a zero-size buffer is never written.
            if (size > 0)
                text[0] = '\0';
            break;
    }
}

// Exact string match: 1 for the three listed features, -1 for anything else.
std::int32_t TwoBandEq::canDo(const char* feature) const {
    static const char* const yes[] = {"plugAsChannelInsert", "plugAsSend", "2in2out"};
    for (const char* f : yes) {
        if (std::strcmp(feature, f) == 0)
            return 1;
    }
    return -1;
}

// Clearing the state and bumping the generation makes the next block start from silence with
// freshly computed coefficients.
void TwoBandEq::resume() {
    clearState();
    markChanged();
}

void TwoBandEq::clearState() {
    std::memset(m_lowState, 0, sizeof m_lowState);
    std::memset(m_highState, 0, sizeof m_highState);
}

void TwoBandEq::updateCoefficients() {
    const double rate = sampleRate();
    m_low.setLowShelf(rate, lowFrequencyHz(getParameter(kParamLowFrequency)),
                      gainDb(getParameter(kParamLowGain)));
    m_high.setHighShelf(rate, highFrequencyHz(getParameter(kParamHighFrequency)),
                        gainDb(getParameter(kParamHighGain)));
}

void TwoBandEq::processReplacing(const float* const* inputs, float* const* outputs,
                                 std::int32_t frames) {
    // The output is filled from the input first, so the sections can run in place on it. memmove
    // tolerates buffers that overlap, and identical pointers skip the copy.
    const std::size_t bytes = static_cast<std::size_t>(frames) * sizeof(float);
    for (std::int32_t c = 0; c < kChannels; ++c) {
        if (outputs[c] != inputs[c])
            std::memmove(outputs[c], inputs[c], bytes);
    }
    // Returning after the copy gives the bit-exact bypass. Remembering "off" makes the next "on"
    // block clear the state.
    if (!powerOn(getParameter(kParamPower))) {
        m_wasOn = false;
        return;  // bypass: the output is the input, bit for bit
    }
    // m_wasOn starts false, so the first processed block also starts from cleared state. Stale
    // state from before a bypass never leaks into the sound.
    if (!m_wasOn) {
        clearState();
        m_wasOn = true;
    }
    // Acquire pairs with the release in markChanged. m_generation starts at 1 and
    // m_appliedGeneration at 0, so the first processed block always computes coefficients.
    const std::uint32_t generation = m_generation.load(std::memory_order_acquire);
    if (generation != m_appliedGeneration) {
        m_appliedGeneration = generation;
        updateCoefficients();
    }
    // Per channel the low section runs before the high one, each with its own state. With both at
    // 0 dB the output is just the copied input.
    for (std::int32_t c = 0; c < kChannels; ++c) {
        if (!m_low.identity)
            runBiquad(m_low, m_lowState[c], outputs[c], frames);
        if (!m_high.identity)
            runBiquad(m_high, m_highState[c], outputs[c], frames);
    }
}

bool TwoBandEq::saveState(bool /*programOnly*/, std::vector<std::uint8_t>& out) const {
    // kChunkSize is 4 + 2 + 2 + 4 * 5 + 4 = 32. Parameters start at byte 8, and programOnly does
    // not change the layout.
    out.assign(kChunkSize, 0);
    std::uint8_t* at = out.data();
    std::memcpy(at, kChunkTag, 4);
    putU16(at + kChunkVersionOffset, kChunkVersion);
    putU16(at + 6, static_cast<std::uint16_t>(kParamCount));
    for (std::int32_t i = 0; i < kParamCount; ++i) {
        std::uint32_t bits = 0;
        const float value = getParameter(i);
        // Copying the float's bits into an integer avoids aliasing, and putU32 stores them
        // little-endian.
        std::memcpy(&bits, &value, sizeof bits);
        putU32(at + 8 + 4 * i, bits);
    }
    // The hash covers the first 28 bytes, tag through the last parameter.
    putU32(at + kChunkSize - 4, fnv1a(at, kChunkSize - 4));
    return true;
}

// Every check passes before any parameter changes, so a refused record leaves the state as it was.
bool TwoBandEq::loadState(bool /*programOnly*/, const std::uint8_t* data, std::size_t size) {
    // Size is checked first, so every later read stays within the 32 bytes. The hash is checked
    // last, against the record as received.
    if (!data || size != kChunkSize || std::memcmp(data, kChunkTag, 4) != 0 ||
        getU16(data + kChunkVersionOffset) != kChunkVersion ||
        getU16(data + 6) != static_cast<std::uint16_t>(kParamCount) ||
        getU32(data + kChunkSize - 4) != fnv1a(data, kChunkSize - 4)) {
        return false;
    }
    // Values are decoded into a local array, so a bad later value rejects the record before any
    // parameter is stored.
    float values[kParamCount];
    for (std::int32_t i = 0; i < kParamCount; ++i) {
        const std::uint32_t bits = getU32(data + 8 + 4 * i);
        std::memcpy(&values[i], &bits, sizeof bits);
        if (!std::isfinite(values[i]) || values[i] < 0.0f || values[i] > 1.0f)
            return false;
    }
    for (std::int32_t i = 0; i < kParamCount; ++i)
        m_params[i].store(values[i], std::memory_order_relaxed);
    // A single generation bump after all stores makes the audio thread rebuild both sections from
    // the loaded values.
    markChanged();
    return true;
}

}  // namespace mirelva::eqfx
