#pragma once

// The engine's analysed-string notation: an utterance as readable katakana accent phrases that
// reads back into the same utterance (see engine/NOTATION.md).

#include <string>
#include <string_view>

#include "engine/Utterance.h"

namespace mirelva::engine {

std::u16string formatNotation(const Utterance& utterance);

// Reads an analysed string. On failure returns false, leaves *out empty and, when `error` is
// given, says what is wrong and where.
bool parseNotation(std::u16string_view text, Utterance* out, std::string* error);

// Field-by-field equality of two utterances.
bool sameUtterance(const Utterance& a, const Utterance& b);

}  // namespace mirelva::engine
