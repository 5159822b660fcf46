// Feeds arbitrary bytes as a recording's WAV file to the prosody library, with a fixed sentence
// and the default voice: every outcome must be a status, never a crash or a leak.
#include "fuzz/AnalysedSentence.h"
#include "platform/Folders.h"
#include "platform/Text.h"
#include "prosody/include/kesta1.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const std::string& analysedText() {
    static const std::string text = analysedSentence(u"こんにちは。");
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 200000)
        return 0;
    static const std::string dictionary =
        mirelva::platform::programFolder() + "dic/mirelva22f_20140114b.vsd";
    static const std::string path = "/tmp/fuzz_kesta." + std::to_string(getpid()) + ".wav";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    PhoneNode* list = nullptr;
    const int32_t status = KESTA_getDpA(dictionary.c_str(), analysedText().c_str(), path.c_str(),
                                        nullptr, 0, size % 2, 1.0, 1.0, 1.0, &list);
    if (status == 0) {
        if (!list)
            std::abort();
        KESTA_freeDp(list);
    }
    std::remove(path.c_str());
    return 0;
}
