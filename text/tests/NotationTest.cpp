/*
 * Checks the handling of fragment and fixed-sound tags against one shared sample list:
 * lookupFragment's first-prefix rule, the full-width fragment tag, how splitSentence cuts text
 * into pieces, which pieces isFixedSoundPiece counts as sounds, and what translateFragmentTags and
 * readableText produce. The parameterized suites name each case by its label, both in test names
 * and in failure output.
 */
#include "text/Notation.h"

#include <gtest/gtest.h>

#include <vector>

namespace mirelva::text {
namespace {

// "せき" is a prefix of "せきばらい" and comes first, so it always wins.
FragmentList sampleFragments() {
    // The numbers give tags of one, two and three full-width digits (３, １２, １５０). With "せき" ahead
    // of it, 13 can never be looked up.
    return FragmentList({{3, u"拍手"}, {12, u"せき"}, {13, u"せきばらい"}, {150, u"ため息"}});
}

struct LookupCase {
    std::vector<Fragment> fragments;
    std::u16string afterBracket;
    int number;
};

TEST(NotationTest, LookupFragmentTakesFirstPrefixInListOrder) {
    const LookupCase cases[] = {
        {{{12, u"せき"}, {13, u"せきばらい"}}, u"せきばらい＞", 12},
        {{{13, u"せきばらい"}, {12, u"せき"}}, u"せきばらい＞", 13},
        {{{13, u"せきばらい"}, {12, u"せき"}}, u"せき＞", 12},
        {{{3, u"拍手"}}, u"拍手", 3},
        {{{3, u"拍手"}}, u"拍", 0},
        {{{3, u"拍手"}}, u"", 0},
        {{{3, u"拍手"}}, u" 拍手＞", 0},
        {{}, u"拍手＞", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lookupFragment(FragmentList(c.fragments), c.afterBracket), c.number)
            << "case " << (&c - cases);
    }
}

TEST(NotationTest, FragmentTagIsFullWidth) {
    EXPECT_EQ(fragmentTag(3), u"＜音片３＞");
    // Each digit is converted separately, so 150 gives "１５０".
    EXPECT_EQ(fragmentTag(150), u"＜音片１５０＞");
}

struct SplitCase {
    const char* label;
    std::u16string text;
    bool textCommands;
    std::vector<std::u16string> pieces;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.label;
}

class SplitSentenceTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitSentenceTest, GivesPieces) {
    const SplitCase& c = GetParam();
    // Each case builds a fresh sample list, so no state carries over between cases.
    EXPECT_EQ(splitSentence(c.text, c.textCommands, sampleFragments()), c.pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitSentenceTest,
    ::testing::Values(
        // Text commands off: everything goes to the engine as it is.
        SplitCase{
            "OffWholeText", u"はい＜拍手＞＜定型音5＞\n", false, {u"はい＜拍手＞＜定型音5＞\n"}},
        SplitCase{"OffEmpty", u"", false, {u""}},
        SplitCase{"OffBlank", u"\r\n　", false, {u"\r\n　"}}, SplitCase{"Empty", u"", true, {}},
        SplitCase{"BlankOnly", u" \r\n　", true, {}},
        SplitCase{"PlainText", u"こんにちは。", true, {u"こんにちは。"}},
        SplitCase{"FragmentInText",
                  u"こんにちは＜拍手＞さようなら",
                  true,
                  {u"こんにちは", u"＜音片３＞", u"さようなら"}},
        SplitCase{"FirstPrefixWins", u"＜せきばらい＞", true, {u"＜音片１２＞"}},
        SplitCase{"TextAfterNameIsLost", u"＜拍手喝采＞です", true, {u"＜音片３＞", u"です"}},
        SplitCase{"NoClosingBracket", u"あ＜拍手", true, {u"あ＜拍手"}},
        SplitCase{"ClosingBracketOnlyBefore", u"＞あ＜拍手", true, {u"＞あ＜拍手"}},
        SplitCase{"BlankLinesBetweenTags",
                  u"＜拍手＞\r\n　 \n＜ため息＞",
                  true,
                  {u"＜音片３＞", u"＜音片１５０＞"}},
        SplitCase{"AdjacentTags", u"＜拍手＞＜拍手＞", true, {u"＜音片３＞", u"＜音片３＞"}},
        SplitCase{
            "TabIsNotBlank", u"＜拍手＞\t＜拍手＞", true, {u"＜音片３＞", u"\t", u"＜音片３＞"}},
        SplitCase{"FixedSoundKeptAsWritten",
                  u"はい＜定型音25＞いいえ",
                  true,
                  {u"はい", u"＜定型音25＞", u"いいえ"}},
        SplitCase{"FixedSoundEndsAtFirstClose",
                  u"＜定型音1＞＞＜定型音64＞",
                  true,
                  {u"＜定型音1＞", u"＞", u"＜定型音64＞"}},
        SplitCase{"FixedWordAloneIsText", u"＜定型＞", true, {u"＜定型＞"}},
        SplitCase{"EngineCommandStaysInText",
                  u"＜発音：雨：アメ＞です",
                  true,
                  {u"＜発音：雨：アメ＞です"}},
        // An unknown "＜" is one ordinary character; the scan goes on right after it.
        SplitCase{"TagAfterUnknownOpen", u"＜不明＜拍手＞", true, {u"＜不明", u"＜音片３＞"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.label; });

TEST(NotationTest, IsFixedSoundPiece) {
    struct Case {
        std::u16string piece;
        bool textCommands;
        bool expected;
    };
    // A piece counts only when it starts with the tag word and text commands are on. "＜定型25＞"
    // lacks "音", so it is plain text.
    const Case cases[] = {
        {u"＜音片３＞", true, true},    {u"＜定型音25＞", true, true},
        {u"＜音片３＞", false, false},  {u"＜定型音25＞", false, false},
        {u"あ＜音片３＞", true, false}, {u"＜定型25＞", true, false},
        {u"＜音", true, false},         {u"", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isFixedSoundPiece(c.piece, c.textCommands), c.expected)
            << "case " << (&c - cases);
    }
}

struct TranslateCase {
    const char* label;
    std::u16string text;
    std::u16string translated;
    bool hasSoundTags;
};

void PrintTo(const TranslateCase& c, std::ostream* os) {
    *os << c.label;
}

class TranslateFragmentTagsTest : public ::testing::TestWithParam<TranslateCase> {};

TEST_P(TranslateFragmentTagsTest, RewritesAndFlags) {
    const TranslateCase& c = GetParam();
    TranslatedText result = translateFragmentTags(c.text, sampleFragments());
    EXPECT_EQ(result.text, c.translated);
    EXPECT_EQ(result.hasSoundTags, c.hasSoundTags);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TranslateFragmentTagsTest,
    ::testing::Values(TranslateCase{"Plain", u"こんにちは", u"こんにちは", false},
                      TranslateCase{"Fragment", u"あ＜拍手＞い", u"あ＜音片３＞い", true},
                      TranslateCase{"TwoFragmentsTextLost", u"＜せきばらい＞\n＜ため息です＞",
                                    u"＜音片１２＞\n＜音片１５０＞", true},
                      TranslateCase{"FixedSound", u"＜定型音5＞", u"＜定型音5＞", true},
                      TranslateCase{"FixedWordWithoutClose", u"あ＜定型", u"あ＜定型", true},
                      TranslateCase{"FixedWordWithoutBracket", u"定型音5＞", u"定型音5＞", false},
                      TranslateCase{"EngineCommand", u"＜発音：雨：アメ＞", u"＜発音：雨：アメ＞",
                                    false},
                      TranslateCase{"FragmentWithoutClose", u"あ＜拍手", u"あ＜拍手", false}),
    [](const ::testing::TestParamInfo<TranslateCase>& info) { return info.param.label; });

// Subtitles show what is said, not how the engine is told to say it.
TEST(NotationTest, ReadableTextDropsCommandsAndKeepsWhatIsRead) {
    const struct {
        std::u16string text;
        std::u16string readable;
    } cases[] = {
        {u"こんにちは。", u"こんにちは。"},
        {u"あ＜拍手＞い＜定型音5＞う", u"あいう"},
        {u"＜高さ３＞高い＜速さ０＞声＜抑揚１＞", u"高い声"},
        {u"今日は＜発音：雨：アメ＞です", u"今日は雨です"},
        {u"＜棒読み：ABC123＞と＜桁読み：42＞", u"ABC123と42"},
        // Not commands: a control name without full-width digits, unknown words, a lone "＜".
        {u"＜高さ＞と＜高さ3＞", u"＜高さ＞と＜高さ3＞"},
        {u"＜注＞大事", u"＜注＞大事"},
        {u"あ＜い", u"あ＜い"},
        {u"a＜b＜発音：雨：アメ＞", u"a＜b雨"},
    };
    for (const auto& c : cases) {
        // The index of the failing case is printed.
        EXPECT_EQ(readableText(c.text, sampleFragments()), c.readable) << (&c - cases);
    }
}

}  // namespace
}  // namespace mirelva::text
