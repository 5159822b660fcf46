// The parameters of 2BandEQ and how their normalised values map to dB and Hz; shared by the
// plug-in and its tests.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace mirelva::eqfx {

enum EqParameter : std::int32_t {
    kParamPower = 0,  // 0.0 = off (bypass), anything from 0.5 up = on
    kParamLowGain,
    kParamLowFrequency,
    kParamHighGain,
    kParamHighFrequency,
    kParamCount,
};

constexpr float kDefaultParameters[kParamCount] = {1.0f, 0.5f, 0.5f, 0.5f, 0.5f};

constexpr double kMaxGainDb = 18.0;
constexpr double kLowMinHz = 20.0;  // low shelf: 20 Hz .. 2 kHz, logarithmic
constexpr double kLowMaxHz = 2000.0;
constexpr double kHighMinHz = 1000.0;  // high shelf: 1 kHz .. 20 kHz, logarithmic
constexpr double kHighMaxHz = 20000.0;

// The 32-bit FNV-1a hash that seals the program chunk.
inline std::uint32_t fnv1a(const std::uint8_t* data, std::size_t size) {
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 16777619u;
    }
    return hash;
}

inline bool powerOn(float value) {
    return value >= 0.5f;
}

// 0.5 is 0 dB; 0 and 1 are -18 and +18 dB.
inline double gainDb(float value) {
    return (static_cast<double>(value) - 0.5) * 2.0 * kMaxGainDb;
}
inline float gainValue(double db) {
    return static_cast<float>(db / (2.0 * kMaxGainDb) + 0.5);
}

inline double lowFrequencyHz(float value) {
    return kLowMinHz * std::pow(kLowMaxHz / kLowMinHz, static_cast<double>(value));
}
inline float lowFrequencyValue(double hz) {
    return static_cast<float>(std::log(hz / kLowMinHz) / std::log(kLowMaxHz / kLowMinHz));
}
inline double highFrequencyHz(float value) {
    return kHighMinHz * std::pow(kHighMaxHz / kHighMinHz, static_cast<double>(value));
}
inline float highFrequencyValue(double hz) {
    return static_cast<float>(std::log(hz / kHighMinHz) / std::log(kHighMaxHz / kHighMinHz));
}

// The state chunk: tag "2BEQ", uint16 version, uint16 parameter count, the parameters as
// little-endian float32, then a uint32 FNV-1a hash of everything before it.
constexpr std::uint8_t kChunkTag[4] = {'2', 'B', 'E', 'Q'};
constexpr std::uint16_t kChunkVersion = 1;
constexpr std::size_t kChunkVersionOffset = 4;
constexpr std::size_t kChunkSize = 4 + 2 + 2 + 4 * kParamCount + 4;

}  // namespace mirelva::eqfx
