// Fuzz target for the analysed-string notation: arbitrary UTF-16 in; whatever parses must format
// into a string that parses back into the same utterance.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/frontend/Notation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text(size / 2, u'\0');
    if (!text.empty()) {
        std::memcpy(text.data(), data, text.size() * 2);
    }
    using namespace mirelva::engine;
    Utterance first;
    std::string error;
    if (!parseNotation(text, &first, &error)) {
        if (error.empty()) {
            std::abort();  // a refusal always says why
        }
        return 0;
    }
    std::u16string formatted = formatNotation(first);
    Utterance second;
    if (!parseNotation(formatted, &second, &error) || !sameUtterance(first, second)) {
        std::abort();
    }
    if (formatNotation(second) != formatted) {
        std::abort();
    }
    return 0;
}
