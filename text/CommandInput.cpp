/*
 * Builds the inline command texts that the input dialogs insert, refusing bad input with one of
 * the header's messages instead of a text. readingCommand and numeralCommand check the user's
 * entry and wrap it in a bracketed command, and controlCommand writes a control name with one
 * full-width digit. A refusal returns an empty text with its message; success returns the text
 * with a null refusal.
 */
#include "text/CommandInput.h"

#include "platform/Text.h"

#include <string>

namespace mirelva::text {
namespace {

// Full-width ASCII forms and the ideographic space to their half-width characters.
char16_t halfWidth(char16_t c) {
    // U+FF01 to U+FF5E lie exactly 0xFEE0 above ASCII 0x21 to 0x7E, so full-width Ａ (U+FF21)
    // becomes 0x41, A.
    if (c >= 0xFF01 && c <= 0xFF5E)
        return char16_t(c - 0xFEE0);
    return c == 0x3000 ? u' ' : c;
}

bool isAsciiAlphanumeric(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isKatakanaReading(std::u16string_view reading) {
    // Converting to CP932 lets the allowed characters be tested as two-byte codes.
    const std::string bytes = platform::utf16ToCp932(reading);
    // An odd byte count means some single-byte character is present, which is never allowed.
    if (bytes.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        // Each pair forms one code with its first byte high.
        const unsigned code = unsigned(static_cast<unsigned char>(bytes[i])) << 8 |
                              static_cast<unsigned char>(bytes[i + 1]);
        const bool katakana = code >= 0x8340 && code <= 0x8396 && code != 0x837F;
        if (!katakana && code != 0x815B)
            return false;
    }
    return true;
}

}  // namespace

CommandInput readingCommand(std::u16string_view text, std::u16string_view reading) {
    // The reading is checked before the text, so with both fields empty the missing-reading
    // message is the one shown.
    if (reading.empty())
        return {{}, kReadingMissingMessage};
    if (text.empty())
        return {{}, kTextMissingMessage};
    if (!isKatakanaReading(reading))
        return {{}, kReadingNotKatakanaMessage};
    return {u"＜発音：" + std::u16string(text) + u"：" + std::u16string(reading) + u"＞", nullptr};
}

CommandInput numeralCommand(std::u16string_view text, bool digitByDigit) {
    if (text.empty())
        return {{}, kTextMissingMessage};
    for (char16_t c : text) {
        // Each character is folded to half-width only for the test, so full-width letters and
        // digits also pass while the command keeps the text as typed.
        if (!isAsciiAlphanumeric(halfWidth(c)))
            return {{}, kNotAlphanumericMessage};
    }
    return {
        std::u16string(digitByDigit ? u"＜棒読み：" : u"＜桁読み：") + std::u16string(text) + u"＞",
        nullptr};
}

std::u16string controlCommand(const ControlCommand& command, int value) {
    // The value becomes the single character u'0' + value before widening, giving one digit for 0
    // to 9, which covers every range in kControlCommands.
    return u"＜" + std::u16string(command.name) +
           platform::toFullWidth(std::u16string(1, char16_t(u'0' + value))) + u"＞";
}

}  // namespace mirelva::text
