/*
 * Checks the phone list helpers: the packed record size, deep copying and appending including the
 * sound-number case, copying an empty list, code names at the table's edges, and the text
 * checksum's weights and wrapping.
 */
#include "phonelist/PhoneList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace mirelva::phonelist;

namespace {

struct Expected {
    int32_t code;
    uint16_t duration;
    uint32_t pitchBytes;
    std::vector<uint16_t> pitch;
};

// Compares a list node by node; ASSERT_LT stops at an extra node, and the final check catches a
// list that is too short.
void expectList(const PhoneNode* head, const std::vector<Expected>& expected) {
    size_t i = 0;
    for (const PhoneNode* n = head; n; n = n->next, ++i) {
        ASSERT_LT(i, expected.size());
        const Expected& e = expected[i];
        // Packed fields are read by value: a reference to one would be misaligned.
        const int32_t code = n->phonemeCode;
        const uint16_t duration = n->durationMs;
        const uint32_t pitchBytes = n->pitchBytes;
        const uint16_t* pitch = n->pitch;
        EXPECT_EQ(code, e.code) << "node " << i;
        EXPECT_EQ(duration, e.duration) << "node " << i;
        EXPECT_EQ(pitchBytes, e.pitchBytes) << "node " << i;
        if (e.pitch.empty()) {
            EXPECT_EQ(pitch, nullptr) << "node " << i;
        } else {
            ASSERT_NE(pitch, nullptr) << "node " << i;
            // Only as many pitch values as expected are read from the node.
            EXPECT_EQ(std::vector<uint16_t>(pitch, pitch + e.pitch.size()), e.pitch);
        }
    }
    EXPECT_EQ(i, expected.size());
}

}  // namespace

TEST(PhoneList, RecordIsPackedWithNativePointers) {
    // 10 bytes of integer fields plus two pointers: 26 on a 64-bit build.
    EXPECT_EQ(sizeof(PhoneNode), 10 + 2 * sizeof(void*));
}

TEST(PhoneList, CopyDuplicatesNodesAndPitchAndAppends) {
    const uint16_t contour[] = {220, 230, 0, 240};
    // Code 35 is the consonant named k; its 4 frames of pitch give pitchBytes 8.
    OwnedPhoneList first(makePhoneNode(kPhoneFirstConsonant + 28, 60, contour, 4));  // k
    first->next = makePhoneNode(kPhoneA, 90);
    // A fixed sound: pitchBytes is its number (1024 + 5), not the size of any array.
    OwnedPhoneList second(makePhoneNode(kPhoneTimedMark, 100));
    // A stray pitch array on it must not be read as 1029 bytes.
    const uint16_t stray[] = {1, 2};
    second->next = makePhoneNode(kPhoneSound, 400, stray, 2);
    // makePhoneNode stored 4 here and the stray array stays attached, so only the code-54 rule
    // keeps the copy from reading 1029 bytes from it.
    second->next->pitchBytes = kFixedSoundBase + 5;

    PhoneNode* copy = nullptr;
    ASSERT_TRUE(appendPhoneListCopy(copy, first.get()));
    // The second call appends after the two nodes the first one copied.
    ASSERT_TRUE(appendPhoneListCopy(copy, second.get()));
    // Held by OwnedPhoneList so the copy is freed even when an assertion below returns early.
    OwnedPhoneList owned(copy);
    expectList(copy, {{35, 60, 8, {220, 230, 0, 240}},
                      {kPhoneA, 90, 0, {}},
                      {kPhoneTimedMark, 100, 0, {}},
                      {kPhoneSound, 400, 1029, {}}});
    const uint16_t* copied = copy->pitch;
    const uint16_t* original = first->pitch;
    EXPECT_NE(copied, original);
    EXPECT_EQ(phoneListLength(copy), 4u);

    // The copy does not share memory with its source.
    first->pitch[0] = 999;
    EXPECT_EQ(copy->pitch[0], 220);
}

TEST(PhoneList, CopyOfNothingLeavesTheList) {
    PhoneNode* head = nullptr;
    EXPECT_TRUE(appendPhoneListCopy(head, nullptr));
    EXPECT_EQ(head, nullptr);
}

TEST(PhoneList, CodeNames) {
    struct Case {
        int32_t code;
        const char* name;
    } cases[] = {{0, "A"},   {5, "i"},    {7, "r"},     {26, "hY"},  {36, "p"},  {37, "N"},
                 {39, "-"},  {40, "Q"},   {46, "ST1"},  {52, "BP3"}, {53, "TK"}, {57, ""},
                 {63, "QQ"}, {64, "PAD"}, {200, "PAD"}, {-1, ""}};
    for (const auto& c : cases) {
        EXPECT_STREQ(phoneCodeName(c.code), c.name) << c.code;
    }
}

TEST(TextChecksum, WeightsRestartInEveryPiece) {
    struct Case {
        std::vector<std::u16string> pieces;
        uint32_t expected;
    } cases[] = {
        {{u"ab"}, 97 * 1 + 98 * 2},
        {{u"a", u"b"}, 97 + 98},
        {{}, 0},
        {{u""}, 0},
        // Weights run 1..16 and start again at the 17th character.
        {{std::u16string(17, u'a')}, 97 * (136 + 1)},
        {{u"あ"}, 0x3042},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textChecksum(c.pieces), c.expected);
    }
}

TEST(TextChecksum, WrapsAtThirtyTwoBits) {
    // 0xFFFF * 136 per 16 characters; 30000 characters overflow 32 bits.
    std::u16string text(30000, char16_t(0xFFFF));
    // Reference sum in 64 bits: roughly 30000 / 16 * 136 * 0xFFFF, about 1.7e10, well past 2^32,
    // so the cast exercises the wrap.
    uint64_t exact = 0;
    for (size_t j = 0; j < text.size(); ++j) {
        exact += 0xFFFFull * ((j % 16) + 1);
    }
    EXPECT_EQ(textChecksum({text}), uint32_t(exact));
}
