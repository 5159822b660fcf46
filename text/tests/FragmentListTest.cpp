/*
 * Checks FragmentList. The constructor and fromIniEntries drop entries the list cannot use, load
 * reads one INI section in file order, and command numbers carry a fragment number into a range of
 * its own and back.
 */
#include "text/FragmentList.h"

#include <gtest/gtest.h>

#include "platform/testing/TestFolder.h"

namespace mirelva::text {
namespace {

// Entries with a number of zero or below, or with an empty name, are dropped. The rest keep their
// given order, so 7 stays before 3 without sorting.
TEST(FragmentListTest, DropsUnusableEntriesAndKeepsOrder) {
    FragmentList list({{7, u"ため息"}, {0, u"ゼロ"}, {3, u""}, {-2, u"負"}, {3, u"拍手"}});
    std::vector<Fragment> expected = {{7, u"ため息"}, {3, u"拍手"}};
    EXPECT_EQ(list.entries(), expected);
}

struct KeyCase {
    const char* key;
    int number;  // 0 when the entry is dropped
};

class FragmentKeyTest : public ::testing::TestWithParam<KeyCase> {};

// Only plain decimal keys from 1 to 1023 are kept. Leading zeros are allowed, but a sign, trailing
// letters, or a value too large for an int drops the entry.
TEST_P(FragmentKeyTest, ParsesDecimalKey) {
    FragmentList list = FragmentList::fromIniEntries({{GetParam().key, "拍手"}});
    if (GetParam().number == 0) {
        EXPECT_TRUE(list.empty());
    } else {
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list.entries()[0].number, GetParam().number);
        EXPECT_EQ(list.entries()[0].name, u"拍手");
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, FragmentKeyTest,
                         ::testing::Values(KeyCase{"1", 1}, KeyCase{"1023", 1023},
                                           KeyCase{"007", 7}, KeyCase{"0", 0}, KeyCase{"-3", 0},
                                           KeyCase{"+3", 0}, KeyCase{"12abc", 0}, KeyCase{"abc", 0},
                                           KeyCase{"1024", 0}, KeyCase{"2147483647", 0},
                                           KeyCase{"99999999999999999999", 0}));

// Only the [onpen] section is read. Inside it, a key that is not a number, a zero key or an empty
// value drops that line alone, and loading goes on.
TEST(FragmentListTest, LoadsSectionInFileOrderDroppingBadEntries) {
    testsupport::TestFolder dir;
    ASSERT_TRUE(dir.valid());
    std::string path = dir.write("onpen.ini",
                                 "; non-verbal sounds\n"
                                 "[other]\n"
                                 "1=別\n"
                                 "[onpen]\n"
                                 "20=拍手\n"
                                 "3=せき\n"
                                 "x=だめ\n"
                                 "0=ゼロ\n"
                                 "5=\n"
                                 "7=ため息\n");
    FragmentList list = FragmentList::load(path);
    std::vector<Fragment> expected = {{20, u"拍手"}, {3, u"せき"}, {7, u"ため息"}};
    EXPECT_EQ(list.entries(), expected);
}

TEST(FragmentListTest, MissingFileGivesEmptyList) {
    testsupport::TestFolder dir;
    ASSERT_TRUE(dir.valid());
    // Appending a suffix to a file just written gives a path that surely does not exist. Loading
    // it yields an empty list rather than an error.
    EXPECT_TRUE(FragmentList::load(dir.write("x", "") + ".missing").empty());
}

TEST(FragmentListTest, CommandNumbers) {
    FragmentList list({{20, u"拍手"}, {3, u"せき"}});
    // A command number is the fragment number plus 5000. findByCommand takes command numbers only,
    // so a bare fragment number such as 20 finds nothing, and 5004 has no fragment 4 behind it.
    EXPECT_EQ(FragmentList::commandNumber(3), 5003);
    const Fragment* found = list.findByCommand(5003);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, u"せき");
    EXPECT_EQ(list.findByCommand(5004), nullptr);
    EXPECT_EQ(list.findByCommand(20), nullptr);
}

}  // namespace
}  // namespace mirelva::text
