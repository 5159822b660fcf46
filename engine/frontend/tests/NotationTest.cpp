/*
 * Tests the katakana notation: formatNotation writes an utterance as text with marks for nucleus,
 * devoicing, phrase boundaries, breaks, questions and pause lengths, and parseNotation reads it
 * back. The helpers build phrase, break and control items. roundTrip formats and parses, so
 * sameUtterance can compare the result with the input. Malformed text must fail with a message and
 * leave the utterance empty.
 */
#include "engine/frontend/Notation.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/frontend/Frontend.h"
#include "engine/frontend/Kana.h"
#include "platform/Text.h"

namespace mirelva::engine {
namespace {

using platform::utf16ToUtf8;

// Builds a phrase from its reading, nucleus position and question flag, with no word information.
Item phrase(std::u16string_view pron, int accent, bool question = false) {
    Item it;
    it.phrase.moras = splitMoras(pron);
    it.phrase.accent = accent;
    it.phrase.interrogative = question;
    return it;
}

// pauseMs defaults to -1, which the notation writes with no ＠ mark.
Item pause(Item::Kind kind, int ms = -1) {
    Item it;
    it.kind = kind;
    it.pauseMs = ms;
    return it;
}

Item control(int32_t code, int value, Item::Kind kind = Item::kControl) {
    Item it;
    it.kind = kind;
    it.code = code;
    it.value = value;
    return it;
}

// A parse error fails the test and appears in its message; the result is returned either way.
Utterance roundTrip(const Utterance& u) {
    Utterance back;
    std::string error;
    EXPECT_TRUE(parseNotation(formatNotation(u), &back, &error))
        << utf16ToUtf8(formatNotation(u)) << ": " << error;
    return back;
}

TEST(Notation, WritesReadableKatakana) {
    Utterance u;
    u.items.push_back(phrase(u"キョーワ", 1));
    u.items.push_back(phrase(u"テンキデス’", 1));
    u.items.push_back(pause(Item::kPause));
    u.items.push_back(phrase(u"イキマショーカ", 4, true));
    u.items.push_back(pause(Item::kSentenceEnd));
    // ’ follows the nucleus mora, ＿ precedes a devoiced mora, ／ separates phrases, ， and ． are the
    // pause and the sentence end, and ？ follows a question phrase; the flat-free phrases all get a
    // ’ mark.
    EXPECT_EQ(utf16ToUtf8(formatNotation(u)), "キョ’ーワ／テ’ンキデ＿ス，イキマショ’ーカ？．");
}

TEST(Notation, RoundTripsATableOfUtterances) {
    std::vector<Utterance> table;
    {
        Utterance u;  // empty
        table.push_back(u);
    }
    {
        Utterance u;  // flat, final nucleus, long vowels, devoicing, small kana
        u.items.push_back(phrase(u"サクラガ", 0));
        u.items.push_back(phrase(u"ヴァイオリン", 5));
        u.items.push_back(phrase(u"ファッション", 1));
        u.items.back().phrase.moras[0].devoiced = true;
        u.items.push_back(pause(Item::kPause, 300));
        u.items.push_back(phrase(u"ティーカップ", 1, true));
        u.items.push_back(pause(Item::kSentenceEnd, 800));
        table.push_back(u);
    }
    {
        Utterance u;  // word information with a gap, controls and sounds between phrases
        Item p = phrase(u"キョーワイイ", 1);
        p.phrase.words = {{2, 0, -1, 0, 2}, {24, 0, -1, 2, 3}, {1, 7, 2, 3, 5}};
        u.items.push_back(control(kControlPitch, 3));
        u.items.push_back(p);
        u.items.push_back(control(kControlSpeed, 0));
        u.items.push_back(phrase(u"アメ", 1));
        u.items.push_back(control(0, 12, Item::kSound));
        u.items.push_back(control(0, 1024 + 79, Item::kSound));
        u.items.push_back(control(kControlIntonation, 3));
        u.items.push_back(pause(Item::kSentenceEnd));
        // Two sentence ends in a row must stay two items.
        u.items.push_back(pause(Item::kSentenceEnd));
        table.push_back(u);
    }
    {
        Utterance u;  // moras that would read as one, and a mora without kana
        Item p;
        // The expected notation marks such moras with the ｜ and ［consonant vowel］ forms exercised
        // in the rejection test below.
        p.phrase.moras = {{"", "u", false, false, u"ウ"},
                          {"", "i", false, false, u"ィ"},
                          {"dy", "a", false, false, u""},
                          {"", "N", false, false, u"ン"}};
        p.phrase.words = {{10, 0, 0, 0, 4}};
        u.items.push_back(p);
        table.push_back(u);
    }
    for (const Utterance& u : table) {
        EXPECT_TRUE(sameUtterance(roundTrip(u), u)) << utf16ToUtf8(formatNotation(u));
    }
}

TEST(Notation, RoundTripsTheAnalysisOfText) {
    Frontend frontend(MIRELVA_FRONTEND_DIC);
    ASSERT_TRUE(frontend.ok());
    FrontendModes modes;
    modes.textCommands = true;
    for (const char16_t* text :
         {u"今日は良い天気ですね。", u"東京タワーに行きましょうか？", u"２０２４年、3.14円！",
          u"＜高さ２＞ヴァイオリンの＜音片３＞音色、＜定型音０＞", u"ファッションとティッシュ",
          u"ありがとうございました。お疲れ様でした"}) {
        // Analysed text, including controls and sounds from text commands, must come back
        // unchanged after formatting and parsing.
        Utterance u = frontend.analyze(text, modes);
        EXPECT_TRUE(sameUtterance(roundTrip(u), u)) << utf16ToUtf8(formatNotation(u));
    }
}

TEST(Notation, PauseMarksSetThePause) {
    struct Case {
        const char16_t* text;
        std::vector<int> pauses;  // pauseMs of each break
    } cases[] = {
        {u"ア．", {-1}},
        {u"ア＠８０．", {800}},
        {u"ア＠３０，イ＠８０．", {300, 800}},
        {u"ア＠１０＠３０，イ．", {300, -1}},  // a second mark: the last one wins
        {u"ア＠０５．", {50}},
        {u"ア＠１５０．", {1500}},
        {u"ア＠80．", {800}},
    };
    // ＠ counts tens of milliseconds: ＠８０ is 800, ＠０５ is 50 and ＠１５０ is 1500. Half-width digits are
    // accepted too.
    for (const Case& c : cases) {
        Utterance u;
        std::string error;
        ASSERT_TRUE(parseNotation(c.text, &u, &error)) << utf16ToUtf8(c.text) << ": " << error;
        std::vector<int> pauses;
        for (const Item& it : u.items) {
            if (it.kind == Item::kPause || it.kind == Item::kSentenceEnd) {
                pauses.push_back(it.pauseMs);
            }
        }
        EXPECT_EQ(pauses, c.pauses) << utf16ToUtf8(c.text);
    }
    Utterance u;
    ASSERT_TRUE(parseNotation(u"ア＠８０．", &u, nullptr));
    // Formatting writes 800 ms back as ＠８０.
    EXPECT_EQ(utf16ToUtf8(formatNotation(u)), "ア＠８０．");
}

TEST(Notation, RejectsGarbage) {
    // Each string must fail: misplaced marks, unknown commands, out-of-range values and bad
    // bracket contents.
    for (const char16_t* text : {u"abc",
                                 u"ア漢字",
                                 u"’ア",
                                 u"ア’’",
                                 u"ア’イ’",
                                 u"＿",
                                 u"＿ン",
                                 u"＿ー",
                                 u"ア＿",
                                 u"／ア",
                                 u"ア／",
                                 u"ア／／イ",
                                 u"？",
                                 u"ア？イ",
                                 u"ア？？",
                                 u"＠",
                                 u"＠８０",
                                 u"ア＠８０",
                                 u"ア＠８０イ．",
                                 u"ア＠１２３４５．",
                                 u"〔２〕",
                                 u"ア〔",
                                 u"ア〔〕",
                                 u"ア〔x〕",
                                 u"ア〔2.〕",
                                 u"ア〔2.7〕",
                                 u"ア〔2.0.x〕",
                                 u"ア〔2.7.2.1〕",
                                 u"ア〔1234〕",
                                 u"ア〔2〕’",
                                 u"・",
                                 u"ア・・",
                                 u"＜高さ９＞",
                                 u"＜高さ＞",
                                 u"＜音片０＞",
                                 u"＜音片１０２４＞",
                                 u"＜定型音８０＞",
                                 u"＜定型音０５＞",
                                 u"＜何か＞",
                                 u"＜高さ３",
                                 u"［ty x］",
                                 u"［k a］",
                                 u"［xx a］",
                                 u"［dy］",
                                 u"ア｜",
                                 u"｜ア",
                                 u"ア｜＿イ",
                                 u"ア\x0001"}) {
        Utterance u;
        // Pre-filled so the test can see that a failed parse empties the utterance.
        u.items.push_back(phrase(u"ア", 0));
        std::string error;
        EXPECT_FALSE(parseNotation(text, &u, &error)) << utf16ToUtf8(text);
        EXPECT_FALSE(error.empty()) << utf16ToUtf8(text);
        EXPECT_TRUE(u.items.empty()) << utf16ToUtf8(text);
    }
    Utterance u;
    // Well-formed ［dy a］ and ｜ parse. Each parse replaces the items, so only ア｜ィ remains, with ィ
    // as a separate second mora.
    EXPECT_TRUE(parseNotation(u"［dy a］", &u, nullptr));
    EXPECT_TRUE(parseNotation(u"ア｜ィ", &u, nullptr));
    ASSERT_EQ(u.items.size(), 1u);
    EXPECT_EQ(u.items[0].phrase.moras.size(), 2u);
}

}  // namespace
}  // namespace mirelva::engine
