#pragma once

// The 16-bit samples of a wave file, for tests: all channels interleaved, or one channel.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Profile.h"
#include "wave/WaveFile.h"

namespace mirelva::testsupport {

// All channels interleaved, with the file's header; empty when the file cannot be read or is
// not 16-bit.
inline std::vector<int16_t> readWaveSamples(const std::string& path,
                                            std::optional<wave::WaveInfo>* header = nullptr) {
    std::vector<int16_t> out;
    const auto info = wave::readWaveHeader(path);
    if (header)
        *header = info;
    const auto bytes = platform::readWholeFile(path);
    if (!info || !bytes || info->format.bitsPerSample != 16 ||
        bytes->size() < info->dataOffset + info->dataBytes) {
        return out;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes->data() + info->dataOffset);
    for (uint32_t i = 0; i + 1 < info->dataBytes; i += 2)
        out.push_back(int16_t(uint16_t(p[i] | p[i + 1] << 8)));
    return out;
}

inline std::vector<int16_t> readWaveChannel(const std::string& path, int channel = 0) {
    std::optional<wave::WaveInfo> info;
    const std::vector<int16_t> all = readWaveSamples(path, &info);
    std::vector<int16_t> out;
    if (!info || info->format.channels == 0)
        return out;
    const std::size_t channels = info->format.channels;
    for (std::size_t i = std::size_t(channel); i < all.size(); i += channels)
        out.push_back(all[i]);
    return out;
}

}  // namespace mirelva::testsupport
