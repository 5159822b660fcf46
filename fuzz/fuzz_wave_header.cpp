// Parses arbitrary bytes as a wave file and checks what an accepted header promises: the data
// lies inside the input, the frame size is not zero and the frame count matches it.
#include "wave/WaveFile.h"

#include <cstdint>
#include <cstdlib>

using mirelva::wave::parseWaveHeader;
using mirelva::wave::WaveError;
using mirelva::wave::waveErrorText;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WaveError error = WaveError::None;
    const auto info = parseWaveHeader(data, size, &error);
    if (!info) {
        if (error == WaveError::None || error == WaveError::CannotOpen ||
            waveErrorText(error)[0] == '\0') {
            std::abort();
        }
        return 0;
    }
    if (error != WaveError::None) {
        std::abort();
    }
    const uint32_t frameBytes = info->format.frameBytes();
    if (frameBytes == 0 || info->format.channels == 0) {
        std::abort();
    }
    if (info->dataOffset < 20 || uint64_t{info->dataOffset} + info->dataBytes > size) {
        std::abort();
    }
    if (info->frameCount != info->dataBytes / frameBytes) {
        std::abort();
    }
    // Touch every data byte so the sanitizers see any reach past the buffer.
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < info->dataBytes; ++i) {
        sum = static_cast<uint8_t>(sum + data[info->dataOffset + i]);
    }
    return 0;
}
