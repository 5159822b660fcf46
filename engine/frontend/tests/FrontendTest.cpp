/*
 * Tests the text analyser against the real dictionary: readings, accent nuclei and breaks, the
 * numeral modes, inline text commands, user words, separator and symbol settings, and robustness
 * to malformed input. The FrontendTest fixture shares one Frontend across its tests and clears its
 * user words before each one. kana flattens an utterance to its spoken katakana so expectations
 * can be compared as short strings.
 */
#include "engine/frontend/Frontend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/frontend/Labels.h"
#include "platform/Text.h"

namespace mirelva::engine {
namespace {

using platform::utf16ToUtf8;

class FrontendTest : public ::testing::Test {
  protected:
    // The suite creates the Frontend once and TearDownTestSuite deletes it. SetUp checks ok() so
    // that each test fails with the load error instead of analysing with an unloaded dictionary.
    static void SetUpTestSuite() { frontend_ = new Frontend(MIRELVA_FRONTEND_DIC); }
    static void TearDownTestSuite() {
        delete frontend_;
        frontend_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(frontend_->ok()) << frontend_->error();
        // Clearing the user words keeps one test's words from changing another test's readings.
        frontend_->setUserWords({});
    }

    static Utterance analyze(std::u16string_view text, FrontendModes modes = {}) {
        return frontend_->analyze(text, modes);
    }

    // The spoken kana of all phrases, with "／" between phrases and the breaks as "，" "．".
    static std::string kana(const Utterance& u, bool separators = false) {
        std::u16string out;
        for (const Item& it : u.items) {
            if (it.kind == Item::kPhrase) {
                // "／" goes between two phrases, but never at the start or right after a break
                // mark.
                if (separators && !out.empty() && out.back() != u'，' && out.back() != u'．') {
                    out += u"／";
                }
                for (const Mora& m : it.phrase.moras) {
                    out += m.kana;
                }
            } else if (separators && it.kind == Item::kPause) {
                out += u"，";
            } else if (separators && it.kind == Item::kSentenceEnd) {
                out += u"．";
            }
        }
        return utf16ToUtf8(out);
    }

    static Frontend* frontend_;
};

Frontend* FrontendTest::frontend_ = nullptr;

TEST(FrontendSetup, AMissingDictionaryIsReported) {
    Frontend f("/nonexistent/dictionary");
    EXPECT_FALSE(f.ok());
    EXPECT_FALSE(f.error().empty());
    EXPECT_TRUE(f.analyze(u"今日は", {}).items.empty());
}

TEST_F(FrontendTest, ReadsPhrasesNucleiAndBreaks) {
    Utterance u = analyze(u"今日は良い天気ですね。東京タワーに行きましょうか？");
    EXPECT_EQ(kana(u, true), "キョーワ／ヨイ／テンキデスネ．トーキョータワーニ／イキマショーカ．");
    // The seven items are three phrases, a sentence end, two phrases and a sentence end. ？ shows
    // as "．" in kana, and its question flag sits on the last phrase, items[5].
    ASSERT_EQ(u.items.size(), 7u);
    EXPECT_EQ(u.items[0].phrase.accent, 1);
    EXPECT_EQ(u.items[4].phrase.accent, 5);  // トーキョータ’ワーニ
    EXPECT_TRUE(u.items[5].phrase.interrogative);
    EXPECT_FALSE(u.items[4].phrase.interrogative);
    // Long vowels repeat their vowel; "です" loses its final vowel's voice.
    const AccentPhrase& tokyo = u.items[4].phrase;
    EXPECT_TRUE(tokyo.moras[1].longVowel);
    EXPECT_EQ(tokyo.moras[1].vowel, "o");
    const AccentPhrase& tenki = u.items[2].phrase;
    EXPECT_EQ(tenki.moras[4].kana, u"ス");
    EXPECT_TRUE(tenki.moras[4].devoiced);
    // Word information: 天気 (noun, 3 moras), です (auxiliary, type 7, basic form 2).
    ASSERT_GE(tenki.words.size(), 2u);
    EXPECT_EQ(tenki.words[0].pos, 2);
    // moraEnd 3 is the end of 天気 after テ, ン and キ.
    EXPECT_EQ(tenki.words[0].moraEnd, 3);
    EXPECT_EQ(tenki.words[1].pos, 10);
    EXPECT_EQ(tenki.words[1].conjugationType, 7);
    EXPECT_EQ(tenki.words[1].conjugationForm, 2);
}

// Per the expectations, mode 1 reads 090 digit by digit, mode 2 reads 0120 as the number 120, and
// mode 3 reads every digit; all three read 3.14 with テン.
TEST_F(FrontendTest, NumeralsInTheThreeModes) {
    struct Case {
        const char16_t* text;
        int mode;
        const char* kana;
    } cases[] = {
        {u"2024", 1, "ニセンニジューヨン"},
        {u"２０２４年", 1, "ニセンニジューヨネン"},
        {u"3.14", 1, "サンテンイチヨン"},
        {u"1,000円", 1, "センエン"},
        {u"一千万", 1, "イッセンマン"},
        {u"300", 1, "サンビャク"},
        {u"3本と6本", 1, "サンボントロッポン"},
        {u"10分", 1, "ジュップン"},
        {u"20日", 1, "ハツカ"},
        {u"2人", 1, "フタリ"},
        {u"4時", 1, "ヨジ"},
        {u"090", 1, "ゼロキューゼロ"},
        {u"2024", 2, "ニセンニジューヨン"},
        {u"0120", 2, "ヒャクニジュー"},
        {u"2024", 3, "ニゼロニヨン"},
        {u"3.14", 3, "サンテンイチヨン"},
        {u"100000000", 1, "イチオク"},
    };
    for (const Case& c : cases) {
        FrontendModes modes;
        modes.numerals = c.mode;
        EXPECT_EQ(kana(analyze(c.text, modes)), c.kana)
            << utf16ToUtf8(c.text) << " in mode " << c.mode;
    }
}

TEST_F(FrontendTest, TextCommands) {
    FrontendModes on;
    on.textCommands = true;
    Utterance u = analyze(u"＜高さ３＞今日は＜速さ５＞晴れ＜音量７＞＜音質１＞＜抑揚２＞", on);
    std::vector<std::pair<int32_t, int>> controls;
    for (const Item& it : u.items) {
        if (it.kind == Item::kControl) {
            controls.push_back({it.code, it.value});
        }
    }
    // The codes are compared with the values written in the text, in text order.
    std::vector<std::pair<int32_t, int>> expected = {{57, 3}, {58, 5}, {55, 7}, {56, 1}, {59, 2}};
    EXPECT_EQ(controls, expected);
    ASSERT_FALSE(u.items.empty());
    EXPECT_EQ(u.items[0].kind, Item::kControl);  // at its position, before the first phrase

    Utterance sounds = analyze(u"＜音片１２＞＜定型音5＞", on);
    ASSERT_EQ(sounds.items.size(), 2u);
    EXPECT_EQ(sounds.items[0].kind, Item::kSound);
    EXPECT_EQ(sounds.items[0].value, 12);
    // A 定型音 value is stored 1024 above its written number; 音片 values are stored as written.
    EXPECT_EQ(sounds.items[1].value, 1024 + 5);
    EXPECT_EQ(makeLabels(sounds).size(), 1u);  // just "sil"

    EXPECT_EQ(kana(analyze(u"＜発音：明日：アス＞行く", on)), "アスイク");
    EXPECT_EQ(kana(analyze(u"＜発音：明日：あす＞", on)), "アス");
    EXPECT_EQ(kana(analyze(u"＜棒読み：2024＞と2024", on)), "ニゼロニヨントニセンニジューヨン");
    EXPECT_EQ(kana(analyze(u"＜桁読み：0120＞", on)), "ヒャクニジュー");

    // Out of range, malformed and unpaired commands are plain text; nothing is controlled.
    for (const char16_t* text : {u"＜高さ９＞あ", u"＜速さ＞あ", u"＜音片０＞あ", u"＜定型音80＞あ",
                                 u"＜発音：明日：Ａ＞あ", u"＜あ", u"あ＞", u"＜＜高さ３＞あ",
                                 u"＜高さ３あ", u"＜不明＞あ"}) {
        Utterance bad = analyze(text, on);
        for (const Item& it : bad.items) {
            EXPECT_TRUE(it.kind == Item::kPhrase || it.kind == Item::kPause ||
                        it.kind == Item::kSentenceEnd || it.kind == Item::kControl)
                << utf16ToUtf8(text);
        }
        // Each text still reads its trailing あ.
        EXPECT_NE(kana(bad).find("ア"), std::string::npos) << utf16ToUtf8(text);
    }
    // "＜＜高さ３＞": the first bracket is text, the second opens a command.
    Utterance nested = analyze(u"＜＜高さ３＞あ", on);
    EXPECT_EQ(nested.items.front().kind, Item::kControl);

    // With text commands off, all of it is text.
    Utterance off = analyze(u"＜高さ３＞あ＜音片１２＞");
    for (const Item& it : off.items) {
        EXPECT_NE(it.kind, Item::kControl);
        EXPECT_NE(it.kind, Item::kSound);
    }
    // The command text itself is read aloud, 高さ as タカサ.
    EXPECT_NE(kana(off).find("タカサ"), std::string::npos);
}

TEST_F(FrontendTest, UserWordsOverrideTheReading) {
    // Three entries are rejected (empty surface, non-katakana reading, out-of-range part of
    // speech). 東京 still reads トーキョー from the dictionary.
    frontend_->setUserWords({{u"明日", u"アス", 1},
                             {u"明日香", u"アスカ", 3},
                             {u"", u"ア", 1},                 // empty surface: ignored
                             {u"変", u"ヘン語", 1},           // reading not katakana: ignored
                             {u"東京", u"トーキョー", 17}});  // part of speech out of range
    // 明日香 is read as one user word rather than as 明日 plus 香.
    EXPECT_EQ(kana(analyze(u"明日は明日香と")), "アスワアスカト");
    EXPECT_EQ(kana(analyze(u"変な東京")), "ヘンナトーキョー");
    Utterance u = analyze(u"明日");
    ASSERT_EQ(u.items.size(), 1u);
    // User part of speech 1 comes out flat and as label code 2.
    EXPECT_EQ(u.items[0].phrase.accent, 0);  // flat
    ASSERT_EQ(u.items[0].phrase.words.size(), 1u);
    EXPECT_EQ(u.items[0].phrase.words[0].pos, 2);  // 普通名詞
    frontend_->setUserWords({});
    // Clearing the user words brings back the dictionary reading.
    EXPECT_EQ(kana(analyze(u"明日")), "アシタ");
}

TEST_F(FrontendTest, SeparatorsAndSymbols) {
    Utterance u = analyze(u"はい、そうです。");
    // The items are phrase, pause, phrase and sentence end.
    ASSERT_EQ(u.items.size(), 4u);
    EXPECT_EQ(u.items[1].kind, Item::kPause);
    EXPECT_EQ(u.items[3].kind, Item::kSentenceEnd);

    FrontendModes onlyPeriod;
    onlyPeriod.separators = 1;  // only "。"
    Utterance p = analyze(u"はい、そうです。", onlyPeriod);
    EXPECT_EQ(kana(p, true), "ハイ／ソーデス．");

    FrontendModes lineBreaks;
    // Bit 6 alone: the newline ends the sentence, and the disabled 。 is dropped without a break.
    lineBreaks.separators = 1 << 6;
    EXPECT_EQ(kana(analyze(u"はい。\nそうです", lineBreaks), true), "ハイ．ソーデス");
    // In the default mode, \r\n yields a single sentence end.
    EXPECT_EQ(kana(analyze(u"はい\r\nそう"), true), "ハイ．ソー");

    // By default ＋ is silent; with symbols = 2 it is read タス.
    EXPECT_EQ(kana(analyze(u"1＋1")), "イチイチ");
    FrontendModes symbols;
    symbols.symbols = 2;
    EXPECT_EQ(kana(analyze(u"1＋1", symbols)), "イチタスイチ");
}

TEST_F(FrontendTest, BadInputNeverBreaksTheAnalysis) {
    std::u16string longText;
    // Builds a 1799-unit text from a repeated sentence containing numbers, full-width letters and
    // an unclosed bracket.
    while (longText.size() < 1799) {
        longText += u"吾輩は猫である。名前はまだ無い。123,456円！ＡＢＣ＜あ";
    }
    longText.resize(1799);
    Utterance u = analyze(longText);
    EXPECT_GT(u.items.size(), 100u);
    EXPECT_FALSE(makeLabels(u).empty());

    std::u16string controls = u"あ";
    for (char16_t c = 0; c < 0x20; ++c) {
        controls.push_back(c);
    }
    // DEL, a byte-order mark and lone surrogates are dropped along with the control characters,
    // leaving アイウ.
    controls += u"\x7f\xfeff\xd800い\xdc00う";
    EXPECT_EQ(kana(analyze(controls)), "アイウ");

    FrontendModes on;
    on.textCommands = true;
    // These inputs only have to analyse and label without failing, with commands on and off; their
    // results are not checked.
    for (const char16_t* text :
         {u"", u"　", u"。。。", u"、", u"＜", u"＞", u"＜＜＜", u"＜発音：：＞", u"＜発音：あ＞",
          u"＜棒読み：＞", u"ー", u"ーーー", u"ッ", u"ン", u"？？", u"9999999999999999999999"}) {
        Utterance x = analyze(text, on);
        makeLabels(x);
        Utterance y = analyze(text);
        makeLabels(y);
    }
    // Separators alone produce no items.
    EXPECT_TRUE(analyze(u"。、？").items.empty());
}

}  // namespace
}  // namespace mirelva::engine
