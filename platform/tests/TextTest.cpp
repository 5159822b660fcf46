#include "platform/Text.h"

#include <gtest/gtest.h>

using namespace mirelva::platform;

TEST(Text, Utf8AndUtf16RoundTrip) {
    const std::u16string samples[] = {u"", u"abc", u"今日は、いい天気です。", u"𠮷野家",
                                      u"＜発音：東京：トーキョー＞"};
    for (const auto& s : samples) {
        EXPECT_EQ(utf8ToUtf16(utf16ToUtf8(s)), s);
    }
    EXPECT_EQ(utf16ToUtf8(u"𠮷"), "\xF0\xA0\xAE\xB7");
}

TEST(Text, MalformedInputBecomesReplacementCharacters) {
    struct Case {
        std::string utf8;
        std::u16string expected;
    } cases[] = {
        {"a\xFF"
         "b",
         u"a\uFFFDb"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},  // overlong '/'
        {"\xED\xA0\x80", u"\uFFFD"},    // encoded surrogate
        {"\xE3\x81", u"\uFFFD"},        // truncated at the end
        {"\xE3\x81"
         "a",
         u"\uFFFDa"},                     // truncated in the middle
        {"\xF4\x90\x80\x80", u"\uFFFD"},  // past U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8ToUtf16(c.utf8), c.expected) << c.utf8;
    }
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
}

TEST(Text, Cp932BothWays) {
    // "日本語ｱ" in code page 932, with a half-width katakana and the yen/backslash byte.
    const std::string cp932 = "\x93\xfa\x96\x7b\x8c\xea\xb1\\~";
    const std::u16string text = u"日本語ｱ\\~";
    EXPECT_EQ(cp932ToUtf16(cp932), text);
    EXPECT_EQ(utf16ToCp932(text), cp932);
    // Extensions of the Windows code page: circled digit one and the NEC row.
    EXPECT_EQ(cp932ToUtf16("\x87\x40"), u"①");
    EXPECT_EQ(utf16ToCp932(u"①"), "\x87\x40");
}

TEST(Text, Cp932ReplacesWhatItCannotCarry) {
    EXPECT_EQ(utf16ToCp932(u"a😀b"), "a?b");  // a surrogate pair is one '?'
    EXPECT_EQ(utf16ToCp932(u"a한b"), "a?b");
    EXPECT_EQ(cp932ToUtf16("a\x81"), u"a\uFFFD");  // lead byte without its trail
    EXPECT_EQ(cp932ToUtf16("\xA0z"), u"\uFFFDz");
}

TEST(Text, FullWidthMapping) {
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"@80", u"＠８０"},
        {u"!~", u"！～"},
        {u"a b", u"ａ　ｂ"},
        {u"\\", u"＼"},
        {u"音片12", u"音片１２"},
        {u"ｱｲｳｰ｡", u"アイウー。"},
        {u"ｶﾞｷﾞﾂﾞﾃﾞﾄﾞ", u"ガギヅデド"},
        {u"ﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟﾊﾞ", u"パピプペポバ"},
        {u"ｳﾞ", u"ヴ"},
        {u"ｱﾞ", u"ア゛"},  // no composed form: the mark stays
        {u"ｯﾞ", u"ッ゛"},
        {u"ﾞ", u"゛"},
        {u"漢字かなカナ", u"漢字かなカナ"},
        {u"\t\n", u"\t\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toFullWidth(c.in), c.out) << utf16ToUtf8(c.in);
    }
}
