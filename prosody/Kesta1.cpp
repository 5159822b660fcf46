// The C interface of libKESTA1.
#include "prosody/include/kesta1.h"

#include <string>

#include "platform/Text.h"
#include "prosody/KestaObject.h"

namespace {

std::u16string fromWide(const uint16_t* text) {
    std::u16string out;
    for (; *text; ++text)
        out.push_back(char16_t(*text));
    return out;
}

// UTF-16 to CP932; false when a character has no CP932 form (the text would change).
bool toCp932(const uint16_t* text, std::string* out) {
    const std::u16string wide = fromWide(text);
    *out = mirelva::platform::utf16ToCp932(wide);
    return mirelva::platform::cp932ToUtf16(*out) == wide;
}

}  // namespace

extern "C" {

KESTA1_API int32_t KESTA_getDpW(const uint16_t* dictionaryPath, const uint16_t* phoneticText,
                                const uint16_t* waveFilePath, const void* samples,
                                int32_t sampleBytes, int32_t alignPitchBase, double reserved,
                                double pitchScale, double rangeScale, PhoneNode** list) {
    try {
        if (!dictionaryPath)
            return KESTA1RET_INVALID_PARAM;
        std::string dictionary;
        if (!toCp932(dictionaryPath, &dictionary))
            return KESTA1RET_NO_MEMORY;
        if (!phoneticText)
            return KESTA1RET_INVALID_PARAM;
        std::string text;
        if (!toCp932(phoneticText, &text))
            return KESTA1RET_INVALID_PARAM;
        std::string wave;
        if (waveFilePath && !toCp932(waveFilePath, &wave))
            return KESTA1RET_INVALID_PARAM;
        return KESTA_getDpA(dictionary.c_str(), text.c_str(), waveFilePath ? wave.c_str() : nullptr,
                            samples, sampleBytes, alignPitchBase, reserved, pitchScale, rangeScale,
                            list);
    } catch (...) {
        return KESTA1RET_EXCEPTION;
    }
}

KESTA1_API int32_t KESTA_getDpA(const char* dictionaryPath, const char* phoneticText,
                                const char* waveFilePath, const void* samples, int32_t sampleBytes,
                                int32_t alignPitchBase, double /*reserved*/, double pitchScale,
                                double rangeScale, PhoneNode** list) {
    mirelva::prosody::ExtractionRequest request;
    request.dictionaryPath = dictionaryPath;
    request.phoneticText = phoneticText;
    request.wavePath = waveFilePath;
    request.samples = samples;
    request.sampleBytes = sampleBytes;
    request.alignPitchBase = alignPitchBase != 0;
    request.pitchScale = pitchScale;
    request.rangeScale = rangeScale;
    return mirelva::prosody::runExtraction(request, list);
}

KESTA1_API int32_t KESTA_freeDp(PhoneNode* list) {
    if (!list)
        return 1;
    mirelva::prosody::freeResultList(list);
    return 0;
}

}  // extern "C"
