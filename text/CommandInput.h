#pragma once

// The inline commands that the command input dialogs write for the user, with the checks of
// what the user entered.

#include <string>
#include <string_view>

namespace mirelva::text {

// A command text, or the message that refuses the input (then `text` is empty).
struct CommandInput {
    std::u16string text;
    const char* refusal = nullptr;
};

inline constexpr const char* kReadingMissingMessage = "よみが入力されていません。";
inline constexpr const char* kTextMissingMessage = "文字列が入力されていません。";
inline constexpr const char* kReadingNotKatakanaMessage = "よみは全角カタカナ以外指定できません。";
inline constexpr const char* kNotAlphanumericMessage = "英数文字以外指定できません。";

// "＜発音：" + text + "：" + reading + "＞". The reading must be full-width katakana and "ー"
// only (the characters of code page 932 0x8340-0x8396 but 0x837F, and 0x815B).
CommandInput readingCommand(std::u16string_view text, std::u16string_view reading);

// "＜棒読み：" (digit by digit) or "＜桁読み：" + the text as typed + "＞". The text must be
// letters and digits, half- or full-width.
CommandInput numeralCommand(std::u16string_view text, bool digitByDigit);

// The control commands in list order with the values each takes.
struct ControlCommand {
    const char16_t* name;
    int minimum, maximum;
};
inline constexpr ControlCommand kControlCommands[] = {
    {u"高さ", 1, 5}, {u"速さ", 0, 9}, {u"音量", 0, 9}, {u"音質", 0, 1}, {u"抑揚", 0, 3}};

// "＜" + the command + the value in a full-width digit + "＞".
std::u16string controlCommand(const ControlCommand& command, int value);

}  // namespace mirelva::text
