/*
 * Checks the table and numbering behind the fixed-sound dialog. fixedSoundKinds lists each kind
 * with its detail and length choices, fixedSoundNumber turns a (kind, detail, length) choice into
 * the engine's number or -1, and fixedSoundTag writes that number into a tag. The tests tie the
 * numbers to the table, so a change to either shows up here.
 */
#include "text/FixedSound.h"

#include <gtest/gtest.h>

#include <set>

namespace mirelva::text {
namespace {

struct NumberCase {
    int kind;
    int detail;
    int length;
    int number;
};

TEST(FixedSoundTest, NumberIsKindTimesSixteenPlusDetailPart) {
    // Within a kind's block of sixteen, two-length kinds use detail*2+length: 矩形波 ミ 400ms is 1*16
    // + 4*2 + 1 = 25. PB音 has only one length, so its detail alone is added: "#" is 48 + 11 = 59.
    const NumberCase cases[] = {
        {0, 0, 0, 0},    // 三角波 ラ 100ms
        {1, 4, 1, 25},   // 矩形波 ミ 400ms
        {2, 2, 1, 37},   // 正弦波 ド 400ms
        {2, 7, 1, 47},   // 正弦波 high ラ 400ms
        {3, 0, 0, 48},   // PB音 0
        {3, 11, 0, 59},  // PB音 #
        {3, 15, 0, 63},  // PB音 D
        {4, 0, 0, 64},   // ピンポン音
        // Out of range indexes.
        {-1, 0, 0, -1},
        {5, 0, 0, -1},
        {0, 8, 0, -1},
        {0, 0, 2, -1},
        {0, -1, 0, -1},
        {3, 16, 0, -1},
        {3, 0, 1, -1},
        {4, 1, 0, -1},
        {4, 0, -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixedSoundNumber(c.kind, c.detail, c.length), c.number)
            << c.kind << "/" << c.detail << "/" << c.length;
    }
}

// The list order is the order the dialog shows and the kind index fixedSoundNumber takes, so
// reordering the table changes the numbers.
TEST(FixedSoundTest, TablesInListOrder) {
    const auto& kinds = fixedSoundKinds();
    ASSERT_EQ(kinds.size(), 5u);
    EXPECT_EQ(kinds[0].name, u"三角波(ポ)");
    EXPECT_EQ(kinds[1].name, u"矩形波(ピ)");
    EXPECT_EQ(kinds[2].name, u"正弦波(ブ)");
    EXPECT_EQ(kinds[3].name, u"PB音");
    EXPECT_EQ(kinds[4].name, u"ピンポン音");
    const std::vector<std::u16string> scale = {u"ラ", u"シ",   u"ド", u"レ",
                                               u"ミ", u"ファ", u"ソ", u"ラ"};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(kinds[k].details, scale);
        EXPECT_EQ(kinds[k].lengths, (std::vector<std::u16string>{u"100ms", u"400ms"}));
    }
    ASSERT_EQ(kinds[3].details.size(), 16u);
    EXPECT_EQ(kinds[3].details[9], u"9");
    EXPECT_EQ(kinds[3].details[10], u"*");
    EXPECT_EQ(kinds[3].details[11], u"#");
    EXPECT_EQ(kinds[3].details[15], u"D");
    EXPECT_EQ(kinds[3].lengths, std::vector<std::u16string>{u"400ms"});
    EXPECT_EQ(kinds[4].details, std::vector<std::u16string>{u"--"});
    EXPECT_EQ(kinds[4].lengths, std::vector<std::u16string>{u"800ms"});
}

// Every choice the dialog offers gives its own number within the engine's 0-79.
TEST(FixedSoundTest, EveryChoiceHasDistinctNumberInRange) {
    const auto& kinds = fixedSoundKinds();
    std::set<int> seen;
    size_t choices = 0;
    for (size_t k = 0; k < kinds.size(); ++k) {
        for (size_t d = 0; d < kinds[k].details.size(); ++d) {
            for (size_t l = 0; l < kinds[k].lengths.size(); ++l) {
                int n = fixedSoundNumber(int(k), int(d), int(l));
                // Each number must stay inside its kind's block of sixteen, which the kind*16 base
                // relies on.
                EXPECT_GE(n, int(k) * 16);
                EXPECT_LT(n, int(k + 1) * 16);
                EXPECT_LE(n, 79);
                seen.insert(n);
                ++choices;
            }
        }
    }
    // If any two choices gave the same number, the set would hold fewer entries than the number of
    // choices.
    EXPECT_EQ(seen.size(), choices);
}

// Unlike fragment tags, fixed-sound tags keep plain ASCII digits.
TEST(FixedSoundTest, TagUsesAsciiDigits) {
    EXPECT_EQ(fixedSoundTag(25), u"＜定型音25＞");
    EXPECT_EQ(fixedSoundTag(0), u"＜定型音0＞");
    EXPECT_EQ(fixedSoundTag(fixedSoundNumber(4, 0, 0)), u"＜定型音64＞");
}

}  // namespace
}  // namespace mirelva::text
