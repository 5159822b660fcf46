#pragma once

// Katakana readings and the voice's mora inventory.

#include <string>
#include <string_view>
#include <vector>

#include "engine/Utterance.h"

namespace mirelva::engine {

// The consonant and vowel of one katakana mora ("キャ" -> "ky" "a"); false when `kana` is not
// a mora of the inventory. "ッ" gives "" "cl", "ン" gives "" "N".
bool kanaMora(std::u16string_view kana, std::string* consonant, std::string* vowel);

// The katakana spelling of a consonant and vowel, the inverse of kanaMora ("" when there is
// none).
std::u16string moraKana(const std::string& consonant, const std::string& vowel);

// Splits a pronunciation ("トーキョー", "デス’") into moras. "ー" becomes a long-vowel mora that
// repeats the previous vowel, "’" devoices the mora before it. Characters that are not
// katakana are skipped; `skipped` (when given) counts them.
std::vector<Mora> splitMoras(std::u16string_view pronunciation, int* skipped = nullptr);

// Hiragana to katakana; everything else is kept.
std::u16string toKatakana(std::u16string_view text);

// True when every character is katakana (including "ー" and the small kana).
bool isKatakana(std::u16string_view text);

// True for i and u, the vowels that may lose their voice.
// The value of a full-width or ASCII digit, -1 for any other character.
inline int arabicDigitValue(char16_t c) {
    if (c >= u'０' && c <= u'９') {
        return c - u'０';
    }
    return c >= u'0' && c <= u'9' ? c - u'0' : -1;
}

inline bool isCloseVowel(const std::string& vowel) {
    return vowel == "i" || vowel == "u";
}

}  // namespace mirelva::engine
