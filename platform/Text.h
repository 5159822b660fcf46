#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mirelva::platform {

// UTF-8 <-> UTF-16. Malformed input (bad bytes, lone surrogates) becomes U+FFFD; nothing is
// dropped silently and nothing reads past the input.
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

// UTF-16 text as little-endian byte pairs, and back (an odd last byte is left out).
std::string utf16ToLeBytes(std::u16string_view text);
std::u16string utf16FromLeBytes(std::string_view bytes);

// UTF-16 <-> code page 932 (Shift_JIS with the Windows extensions), the text form the engine's
// code-page entry points and the plug-ins' names use. A character without a CP932 form becomes
// '?'; an invalid CP932 byte becomes U+FFFD.
std::string utf16ToCp932(std::u16string_view utf16);
std::u16string cp932ToUtf16(std::string_view cp932);

// The half-width to full-width mapping applied to texts sent to the engine: ASCII 0x21-0x7E to
// U+FF01-U+FF5E, the space to U+3000, half-width katakana and their punctuation to the
// full-width forms (a following half-width voiced or semi-voiced mark joins its kana where a
// composed kana exists). Everything else is kept.
std::u16string toFullWidth(std::u16string_view text);

// The lines of a text without their "\n" or "\r\n"; a final line break ends the last line
// rather than starting an empty one.
std::vector<std::string_view> splitLines(std::string_view text);

// Equality that ignores the case of ASCII letters only; other bytes must match exactly (the
// comparisons of file paths and plug-in names).
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace mirelva::platform
