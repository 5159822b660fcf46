// The C interface of libKESTA1.
#include "prosody/include/kesta1.h"

#include <string>

#include "platform/Text.h"
#include "prosody/ProsodyExtractor.h"

namespace {

using mirelva::prosody::ExtractionRequest;

std::u16string fromWide(const uint16_t* text) {
    std::u16string out;
    for (; *text; ++text)
        out.push_back(char16_t(*text));
    return out;
}

// A UTF-16 path as the file system takes it, in UTF-8; false for a lone surrogate, which no
// UTF-8 name can hold.
bool wideToUtf8(const uint16_t* path, std::string* out) {
    const std::u16string wide = fromWide(path);
    *out = mirelva::platform::utf16ToUtf8(wide);
    return mirelva::platform::utf8ToUtf16(*out) == wide;
}

// A CP932 path in UTF-8; false for an invalid CP932 byte (U+FFFD after the conversion, a
// character CP932 itself has no form for).
bool cp932ToUtf8(const char* path, std::string* out) {
    const std::u16string wide = mirelva::platform::cp932ToUtf16(path);
    if (wide.find(u'\uFFFD') != std::u16string::npos)
        return false;
    *out = mirelva::platform::utf16ToUtf8(wide);
    return true;
}

// UTF-16 to CP932; false when a character has no CP932 form (the text would change).
bool toCp932(const uint16_t* text, std::string* out) {
    const std::u16string wide = fromWide(text);
    *out = mirelva::platform::utf16ToCp932(wide);
    return mirelva::platform::cp932ToUtf16(*out) == wide;
}

int32_t extract(ExtractionRequest* request, const void* samples, int32_t sampleBytes,
                int32_t alignPitchBase, double pitchScale, double rangeScale, PhoneNode** list) {
    request->samples = samples;
    request->sampleBytes = sampleBytes;
    request->alignPitchBase = alignPitchBase != 0;
    request->pitchScale = pitchScale;
    request->rangeScale = rangeScale;
    return mirelva::prosody::runExtraction(*request, list);
}

}  // namespace

extern "C" {

// Both variants hand the paths to the file system (and to the engine's wide entry points) as
// UTF-8 and the analysed text to the engine's code-page entry points as CP932. A path that
// cannot be converted is refused: 2 for the dictionary, 1 for the recording.
KESTA1_API int32_t KESTA_getDpW(const uint16_t* dictionaryPath, const uint16_t* phoneticText,
                                const uint16_t* waveFilePath, const void* samples,
                                int32_t sampleBytes, int32_t alignPitchBase, double /*reserved*/,
                                double pitchScale, double rangeScale, PhoneNode** list) {
    try {
        ExtractionRequest request;
        if (!dictionaryPath)
            return KESTA1RET_INVALID_PARAM;
        if (!wideToUtf8(dictionaryPath, &request.dictionaryPath))
            return KESTA1RET_NO_MEMORY;
        if (!phoneticText || !toCp932(phoneticText, &request.phoneticText))
            return KESTA1RET_INVALID_PARAM;
        if (waveFilePath && !wideToUtf8(waveFilePath, &request.wavePath.emplace()))
            return KESTA1RET_INVALID_PARAM;
        return extract(&request, samples, sampleBytes, alignPitchBase, pitchScale, rangeScale,
                       list);
    } catch (...) {
        return KESTA1RET_EXCEPTION;
    }
}

KESTA1_API int32_t KESTA_getDpA(const char* dictionaryPath, const char* phoneticText,
                                const char* waveFilePath, const void* samples, int32_t sampleBytes,
                                int32_t alignPitchBase, double /*reserved*/, double pitchScale,
                                double rangeScale, PhoneNode** list) {
    try {
        ExtractionRequest request;
        if (!dictionaryPath || !phoneticText)
            return KESTA1RET_INVALID_PARAM;
        if (!cp932ToUtf8(dictionaryPath, &request.dictionaryPath))
            return KESTA1RET_NO_MEMORY;
        request.phoneticText = phoneticText;
        if (waveFilePath && !cp932ToUtf8(waveFilePath, &request.wavePath.emplace()))
            return KESTA1RET_INVALID_PARAM;
        return extract(&request, samples, sampleBytes, alignPitchBase, pitchScale, rangeScale,
                       list);
    } catch (...) {
        return KESTA1RET_EXCEPTION;
    }
}

KESTA1_API int32_t KESTA_freeDp(PhoneNode* list) {
    if (!list)
        return 1;
    mirelva::prosody::freeResultList(list);
    return 0;
}

}  // extern "C"
