#pragma once

// Calls on the engine's C interface that the engine benches share.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/include/sabrel3.h"
#include "platform/Text.h"

namespace mirelva::bench {

// The engine's analysis of a text (empty when it fails). A handle that has analysed a sentence
// renders phone lists of it with the sentence's full context.
inline std::u16string analyse(SABREL3_HANDLE h, const std::string& text) {
    const std::u16string t = platform::utf8ToUtf16(text);
    uint16_t* analysed = nullptr;
    int32_t bytes = 0;
    if (Sabrel3_analyzeTextW(h, reinterpret_cast<const uint16_t*>(t.c_str()), int32_t(t.size() * 2),
                             &analysed, &bytes, 0) != 0) {
        return {};
    }
    std::u16string out(reinterpret_cast<const char16_t*>(analysed), size_t(bytes) / 2);
    Sabrel3_freeString(analysed);
    return out;
}

// Every sample of the prepared utterance; the handle is stopped afterwards.
inline std::vector<int16_t> generateAll(SABREL3_HANDLE h) {
    std::vector<int16_t> out;
    int16_t block[512];
    int32_t s, got;
    do {
        s = Sabrel3_generate(h, block, int32_t(sizeof block), &got, 0);
        out.insert(out.end(), block, block + got / 2);
    } while (s == SABREL3_MORE);
    Sabrel3_stop(h);
    return out;
}

// A phone list rendered by prepare kind 3.
inline std::vector<int16_t> renderList(SABREL3_HANDLE h, const PhoneNode* list) {
    Sabrel3_prepareW(h, 3, list, int32_t(sizeof(PhoneNode)), 0);
    return generateAll(h);
}

}  // namespace mirelva::bench
