#include "text/PauseMarks.h"

#include <gtest/gtest.h>

namespace mirelva::text {
namespace {

TEST(PauseMarksTest, MarkIsTensOfMillisecondsInFullWidth) {
    struct Case {
        int lengthMs;
        std::u16string mark;
    };
    const Case cases[] = {
        {800, u"＠８０"}, {300, u"＠３０"},    {50, u"＠０５"},
        {59, u"＠０５"},  {1500, u"＠１５０"}, {0, u"＠００"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pauseMark(c.lengthMs), c.mark) << c.lengthMs;
    }
}

struct InsertCase {
    const char* label;
    std::u16string analysed;
    int kutenMs;
    int toutenMs;
    std::u16string marked;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const InsertCase& c, std::ostream* os) {
    *os << c.label;
}

class InsertPauseMarksTest : public ::testing::TestWithParam<InsertCase> {};

TEST_P(InsertPauseMarksTest, Marks) {
    const InsertCase& c = GetParam();
    EXPECT_EQ(insertPauseMarks(c.analysed, c.kutenMs, c.toutenMs), c.marked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InsertPauseMarksTest,
    ::testing::Values(
        InsertCase{"Empty", u"", 800, 300, u""},
        InsertCase{"NoPunctuation", u"コンニチワ", 800, 300, u"コンニチワ"},
        InsertCase{"Period", u"コンニチワ．", 800, 300, u"コンニチワ＠８０．"},
        InsertCase{"EveryPeriod", u"ア．イ．", 800, 300, u"ア＠８０．イ＠８０．"},
        InsertCase{"ShortKuten", u"ア．", 50, 300, u"ア＠０５．"},
        InsertCase{"LongKuten", u"ア．", 1500, 300, u"ア＠１５０．"},
        // A sentence that already has a pause mark gets no second one; the next does.
        InsertCase{"SentenceAlreadyMarked", u"ア＠２０．イ．", 800, 300, u"ア＠２０．イ＠８０．"},
        // A comma's own mark does not count as the sentence's mark.
        InsertCase{"CommaThenPeriod", u"ア，イ．", 800, 300, u"ア＠３０，イ＠８０．"},
        InsertCase{"EveryComma", u"ア，イ，ウ", 800, 500, u"ア＠５０，イ＠５０，ウ"},
        InsertCase{"CommaAlreadyMarked", u"ア＠１０，イ．", 800, 300, u"ア＠１０＠３０，イ．"}),
    [](const ::testing::TestParamInfo<InsertCase>& info) { return info.param.label; });

}  // namespace
}  // namespace mirelva::text
