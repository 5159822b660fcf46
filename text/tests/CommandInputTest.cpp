/*
 * Checks the functions that turn dialog input into inline commands. readingCommand and
 * numeralCommand return either the finished command text or a refusal message, and controlCommand
 * writes a named control with its value. Each table case is run and compared as UTF-8, with the
 * input appended to any failure message.
 */
#include "text/CommandInput.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace mirelva::text;

// Encodes each UTF-16 code unit on its own into one, two or three bytes, so only characters inside
// the Basic Multilingual Plane, as in every case here, come out as standard UTF-8; "ー" (U+30FC)
// takes the three-byte branch and gives E3 83 BC.
std::string utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Messages compare by text: the same literal may be a different object in another library.
std::string text(const char* message) {
    // A null refusal becomes "(none)", so a case that expects no refusal compares equal to a
    // result that has none.
    return message ? message : "(none)";
}

// The dialog shows only one refusal at a time, so these cases also pin the order of the checks: an
// empty text with an empty reading reports the reading.
TEST(CommandInput, ReadingCommandChecksInTheDialogsOrder) {
    const struct {
        const char16_t* text;
        const char16_t* reading;
        const char* result;
        const char* refusal;
    } cases[] = {
        {u"魔法少女", u"マギカ", "＜発音：魔法少女：マギカ＞", nullptr},
        {u"東京", u"トーキョー", "＜発音：東京：トーキョー＞", nullptr},  // "ー" is taken
        {u"ヴ", u"ヴヵヶ", "＜発音：ヴ：ヴヵヶ＞", nullptr},  // the end of the katakana block
        {u"", u"", "", kReadingMissingMessage},               // the reading is asked for first
        {u"", u"マギカ", "", kTextMissingMessage},
        {u"魔法", u"まほう", "", kReadingNotKatakanaMessage},   // hiragana
        {u"魔法", u"マ ホウ", "", kReadingNotKatakanaMessage},  // a half-width space
        {u"魔法", u"ﾏﾎｳ", "", kReadingNotKatakanaMessage},      // half-width katakana
        {u"魔法", u"マ・ホウ", "", kReadingNotKatakanaMessage},
    };
    for (const auto& c : cases) {
        const CommandInput got = readingCommand(c.text, c.reading);
        // A refused input must give an empty command text, which is why every refusal case expects
        // "".
        EXPECT_EQ(utf8(got.text), c.result) << utf8(c.reading);
        EXPECT_EQ(text(got.refusal), text(c.refusal)) << utf8(c.reading);
    }
}

// The flag chooses the command word: true gives "棒読み", false gives "桁読み". Letters and digits pass
// in half or full width, but any other character, including a space, is refused.
TEST(CommandInput, NumeralCommandTakesLettersAndDigitsAsTyped) {
    const struct {
        const char16_t* text;
        bool digitByDigit;
        const char* result;
        const char* refusal;
    } cases[] = {
        {u"1234", false, "＜桁読み：1234＞", nullptr},
        {u"ABC12", true, "＜棒読み：ABC12＞", nullptr},
        {u"ＡＢ１２", false, "＜桁読み：ＡＢ１２＞", nullptr},  // full-width, inserted as typed
        {u"", false, "", kTextMissingMessage},
        {u"12-34", false, "", kNotAlphanumericMessage},
        {u"12 34", false, "", kNotAlphanumericMessage},
        {u"１２３四", false, "", kNotAlphanumericMessage},
        {u"é1", false, "", kNotAlphanumericMessage},
    };
    for (const auto& c : cases) {
        const CommandInput got = numeralCommand(c.text, c.digitByDigit);
        EXPECT_EQ(utf8(got.text), c.result) << utf8(c.text);
        EXPECT_EQ(text(got.refusal), text(c.refusal)) << utf8(c.text);
    }
}

// The index into kControlCommands picks the name (0 "高さ", 1 "速さ", 3 "音質"), and the value is
// written as one full-width digit.
TEST(CommandInput, ControlCommandWritesAFullWidthDigit) {
    EXPECT_EQ(utf8(controlCommand(kControlCommands[1], 7)), "＜速さ７＞");
    EXPECT_EQ(utf8(controlCommand(kControlCommands[0], 5)), "＜高さ５＞");
    EXPECT_EQ(utf8(controlCommand(kControlCommands[3], 0)), "＜音質０＞");
}

}  // namespace
