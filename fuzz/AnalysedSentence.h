/*
 * Creates an engine, loads the language dictionary, analyses the sentence converted to CP932 and
 * returns the result; a failed load or analysis aborts.
 */
#pragma once

// The engine's analysed string (CP932) of a sentence, for the prosody fuzz targets.
#include "engine/include/sabrel3.h"
#include "platform/Folders.h"
#include "platform/Text.h"

#include <cstdlib>
#include <string>

inline std::string analysedSentence(const std::u16string& text) {
    SABREL3_HANDLE e = nullptr;
    Sabrel3_create(&e);
    const std::string dic = mirelva::platform::programFolder() + "dic/wd2k07-20131212.DIC";
    if (Sabrel3_loadDictionaryA(e, SABREL3_DIC_LANGUAGE, dic.c_str(), 0) != 0)
        std::abort();
    const std::string sentence = mirelva::platform::utf16ToCp932(text);
    char* out = nullptr;
    int32_t bytes = 0;
    if (Sabrel3_analyzeTextA(e, sentence.c_str(), int32_t(sentence.size()), &out, &bytes, 0) != 0)
        std::abort();
    // Copied with its byte count before the engine's buffer is freed, so the result outlives that
    // buffer.
    std::string analysed(out, std::size_t(bytes));
    Sabrel3_freeString(out);
    Sabrel3_destroy(e);
    return analysed;
}
