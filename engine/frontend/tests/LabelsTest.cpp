/*
 * Tests makeLabels, which produces one full-context label per phoneme, framed by "sil". It checks
 * exact lines for a known sentence pair, and the phonemes and item/mora map for a hand-built
 * utterance holding a control, a word-less phrase, a sentence end and ン. It also checks the single
 * silence given when nothing is spoken.
 */
#include "engine/frontend/Labels.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/frontend/Frontend.h"
#include "engine/frontend/Kana.h"

namespace mirelva::engine {
namespace {

TEST(Labels, MatchOpenJTalkLineForLine) {
    Frontend frontend(MIRELVA_FRONTEND_DIC);
    ASSERT_TRUE(frontend.ok());
    std::vector<LabelPhone> l =
        makeLabels(frontend.analyze(u"今日は良い天気ですね。東京タワーに行きましょうか？", {}));
    // The 45 lines are the framing silences, one pau for the sentence end between the sentences,
    // and the phonemes of both sentences.
    ASSERT_EQ(l.size(), 45u);
    // Lines as open_jtalk prints them: the leading "sil", the first phoneme, a devoiced vowel,
    // the pause, the phoneme after it, and the end.
    struct Line {
        size_t index;
        const char* label;
    } lines[] = {
        {0,
         "xx^xx-sil+ky=o/A:xx+xx+xx/B:xx-xx_xx/C:xx_xx+xx/D:02+xx_xx/E:xx_xx!xx_xx-xx/"
         "F:xx_xx#xx_xx@xx_xx|xx_xx/G:3_1%0_xx_xx/H:xx_xx/I:xx-xx@xx+xx&xx-xx|xx+xx/J:3_11/"
         "K:2+5-25"},
        {1,
         "xx^sil-ky+o=o/A:0+1+3/B:xx-xx_xx/C:02_xx+xx/D:24+xx_xx/E:xx_xx!xx_xx-xx/"
         "F:3_1#0_xx@1_3|1_11/G:2_1%0_xx_1/H:xx_xx/I:3-11@1+2&1-5|1+25/J:2_14/K:2+5-25"},
        {17,
         "e^s-U+n=e/A:4+5+2/B:02-xx_xx/C:10_7+2/D:14+xx_xx/E:2_1!0_xx-1/F:6_1#0_xx@3_1|6_6/"
         "G:8_5%0_xx_0/H:xx_xx/I:3-11@1+2&1-5|1+25/J:2_14/K:2+5-25"},
        {20,
         "n^e-pau+t=o/A:xx+xx+xx/B:14-xx_xx/C:xx_xx+xx/D:18+xx_xx/E:6_1!0_xx-xx/"
         "F:xx_xx#xx_xx@xx_xx|xx_xx/G:8_5%0_xx_xx/H:3_11/I:xx-xx@xx+xx&xx-xx|xx+xx/J:2_14/"
         "K:2+5-25"},
        {21,
         "e^pau-t+o=o/A:-4+1+8/B:14-xx_xx/C:18_xx+xx/D:02+xx_xx/E:6_1!0_xx-0/F:8_5#0_xx@1_2|1_14/"
         "G:6_4%1_xx_1/H:3_11/I:2-14@2+1&4-2|12+14/J:xx_xx/K:2+5-25"},
        {43,
         "o^k-a+sil=xx/A:2+6+1/B:10-7_0/C:23_xx+xx/D:xx+xx_xx/E:8_5!0_xx-1/F:6_4#1_xx@2_1|9_6/"
         "G:xx_xx%xx_xx_xx/H:3_11/I:2-14@2+1&4-2|12+14/J:xx_xx/K:2+5-25"},
        {44,
         "k^a-sil+xx=xx/A:xx+xx+xx/B:23-xx_xx/C:xx_xx+xx/D:xx+xx_xx/E:6_4!1_xx-xx/"
         "F:xx_xx#xx_xx@xx_xx|xx_xx/G:xx_xx%xx_xx_xx/H:2_14/I:xx-xx@xx+xx&xx-xx|xx+xx/J:xx_xx/"
         "K:2+5-25"},
    };
    // Only the listed indices are compared line for line; the others are covered only by the count
    // above.
    for (const Line& line : lines) {
        EXPECT_EQ(l[line.index].label, line.label) << "line " << line.index;
    }
}

TEST(Labels, PhraseWithoutWordsAndTheMapBackToMoras) {
    Utterance u;
    Item control;
    control.kind = Item::kControl;
    control.code = kControlSpeed;
    control.value = 4;
    u.items.push_back(control);
    Item p;
    p.phrase.moras = splitMoras(u"キタ");
    p.phrase.moras[0].devoiced = true;
    p.phrase.accent = 2;
    u.items.push_back(p);
    Item end;
    end.kind = Item::kSentenceEnd;
    u.items.push_back(end);
    Item q;
    q.phrase.moras = splitMoras(u"ン");
    u.items.push_back(q);
    // The control yields no phoneme; the devoiced first vowel becomes capital I, the sentence end
    // becomes pau, and ン becomes N.
    std::vector<LabelPhone> l = makeLabels(u);
    std::vector<std::string> phonemes;
    for (const LabelPhone& x : l) {
        phonemes.push_back(x.phoneme);
    }
    std::vector<std::string> expected = {"sil", "k", "I", "t", "a", "pau", "N", "sil"};
    EXPECT_EQ(phonemes, expected);
    EXPECT_EQ(l[1].label,
              "xx^sil-k+I=t/A:-1+1+2/B:xx-xx_xx/C:xx_xx+xx/D:xx+xx_xx/E:xx_xx!xx_xx-xx/"
              "F:2_2#0_xx@1_1|1_2/G:1_1%0_xx_0/H:xx_xx/I:1-2@1+2&1-2|1+3/J:1_1/K:2+2-3");
    // Where each phoneme comes from.
    EXPECT_EQ(l[0].item, -1);
    EXPECT_EQ(l[1].item, 1);
    EXPECT_EQ(l[1].mora, 0);
    EXPECT_TRUE(l[1].consonant);
    EXPECT_EQ(l[2].mora, 0);
    EXPECT_FALSE(l[2].consonant);
    EXPECT_EQ(l[4].mora, 1);
    EXPECT_EQ(l[5].item, 2);  // the pause stands for the sentence end
    EXPECT_EQ(l[6].item, 3);
    EXPECT_EQ(l[7].item, -1);
}

TEST(Labels, NothingToSayIsOneSilence) {
    Utterance u;
    Item sound;
    sound.kind = Item::kSound;
    sound.value = 1024 + 3;
    u.items.push_back(sound);
    std::vector<LabelPhone> l = makeLabels(u);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].phoneme, "sil");
    EXPECT_EQ(l[0].label.substr(0, 15), "xx^xx-sil+xx=xx");
    // An empty utterance also gives a single sil.
    EXPECT_EQ(makeLabels(Utterance()).size(), 1u);
}

}  // namespace
}  // namespace mirelva::engine
