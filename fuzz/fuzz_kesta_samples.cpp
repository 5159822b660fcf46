// Feeds arbitrary bytes as 16-bit recording samples at the voice's rate to the prosody extraction
// (noise reduction, voice activity, pitch, label alignment, the result list) against a reference
// made once; the parity of the size picks the plain or the shaped result. Inputs longer than
// fuzzing::kMaxSamples samples are skipped.
#include "fuzz/PreparedExtraction.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::preparedExtraction(false);
    fuzzing::preparedExtraction(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2 * fuzzing::kMaxSamples + 1)
        return 0;
    std::vector<int16_t> samples(size / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(data[2 * i] | data[2 * i + 1] << 8);
    mirelva::prosody::freeResultList(fuzzing::extract(std::move(samples), size % 2 != 0));
    return 0;
}
