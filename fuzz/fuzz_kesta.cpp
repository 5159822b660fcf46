// Feeds arbitrary bytes as a recording's WAV file to the prosody library. Each input first goes
// through the C interface (KESTA_getDpA: the path conversions, the WAV reader, the format checks)
// with a voice dictionary that does not exist, so the call ends where the library would load the
// voice and synthesize the reference, which would take most of an execution. What the reader
// accepts and the library would analyse (16-bit mono PCM at the voice's rate) is then analysed
// against the reference prepared once. Every outcome must be a status, never a crash or a leak.
// The parity of the size picks the plain or the shaped result; files longer than
// fuzzing::kMaxSamples samples and some room for chunks are skipped.
#include "fuzz/PreparedExtraction.h"
#include "prosody/RecordingReader.h"
#include "prosody/include/kesta1.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The samples of a file the library would analyse, read by the library's reader under the
// library's rules; false for a file it refuses.
bool readRecording(const std::string& path, std::vector<int16_t>* samples) {
    mirelva::prosody::RecordingReader reader;
    mirelva::wave::WaveFormat format;
    if (!reader.open(path, &format))
        return false;
    if (format.formatTag != mirelva::wave::WaveFormat::kPcm || format.channels != 1 ||
        format.bitsPerSample != 16 || format.sampleRate != fuzzing::kRate)
        return false;
    // Inputs are far shorter than 4 × kMaxSamples bytes, so a larger data size cannot be read in
    // full and fails, as it does in the library.
    std::vector<uint8_t> bytes(std::min<uint32_t>(reader.dataSize(), 4 * fuzzing::kMaxSamples));
    uint32_t read = 0;
    if (!reader.read(bytes.data(), uint32_t(bytes.size()), &read) || read != reader.dataSize())
        return false;
    samples->resize(read / 2);
    for (std::size_t i = 0; i < samples->size(); ++i)
        (*samples)[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::preparedExtraction(false);
    fuzzing::preparedExtraction(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2 * fuzzing::kMaxSamples + 4096)
        return 0;
    static const std::string missingVoice =
        mirelva::platform::programFolder() + "dic/no-such-folder/no-such-voice.vsd";
    static const std::string path = "/tmp/fuzz_kesta." + std::to_string(getpid()) + ".wav";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    const bool shaped = size % 2 != 0;
    // Every eighth input also gives the library its first eight bytes as the scale factors,
    // whatever number they are (a NaN, an infinity, a huge negative one).
    double scale = shaped ? 1.5 : 1.0;
    if (size >= sizeof scale && size % 8 == 3)
        std::memcpy(&scale, data, sizeof scale);
    PhoneNode* list = nullptr;
    const int32_t status = KESTA_getDpA(missingVoice.c_str(), fuzzing::analysedText().c_str(),
                                        path.c_str(), nullptr, 0, shaped, 1.0, scale, scale, &list);
    // Without a voice there is no reference, so nothing can succeed.
    if (status == 0 || list)
        std::abort();

    std::vector<int16_t> samples;
    if (readRecording(path, &samples)) {
        if (PhoneNode* result = fuzzing::extract(std::move(samples), shaped))
            KESTA_freeDp(result);
    }
    std::remove(path.c_str());
    return 0;
}
