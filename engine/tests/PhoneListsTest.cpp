/*
 * Tests the reading of phone lists: build() chains nodes by phoneme code and duration, and
 * parsePhoneList() turns the chain into voice segments, sound pieces, controls and a pitch value
 * per millisecond. The cases check each piece's times, which are sums of the node durations, and
 * which lists are refused.
 */
#include "engine/PhoneLists.h"

#include "phonelist/PhoneList.h"

#include <gtest/gtest.h>

using namespace mirelva::engine;
using mirelva::phonelist::makePhoneNode;
using mirelva::phonelist::OwnedPhoneList;

namespace {

// A node to build. A non-zero number goes into the node's pitchBytes field, which is where a sound
// node (code 54 below) carries its sound number.
struct N {
    int code;
    int ms;
    uint32_t number = 0;
};

// Only the head node gets the pitch block, so one block covers the whole list unless a later node
// brings its own.
OwnedPhoneList build(std::initializer_list<N> nodes, std::vector<uint16_t> pitch = {}) {
    PhoneNode* head = nullptr;
    PhoneNode* last = nullptr;
    for (const N& n : nodes) {
        PhoneNode* p = head ? makePhoneNode(n.code, uint16_t(n.ms))
                            : makePhoneNode(n.code, uint16_t(n.ms), pitch.data(), pitch.size());
        if (n.number) {
            p->pitchBytes = n.number;
        }
        (last ? last->next : head) = p;
        last = p;
    }
    return OwnedPhoneList(head);
}

}  // namespace

// Consonant codes 7..36 and vowel codes 0..6, 37 and 38 must each map to a name and back to the
// same code.
TEST(PhoneLists, CodesRoundTrip) {
    for (int code = 7; code <= 36; ++code) {
        ASSERT_NE(consonantPhoneme(code), nullptr);
        EXPECT_EQ(consonantCode(consonantPhoneme(code)), code);
    }
    for (int code : {0, 1, 2, 3, 4, 5, 6, 37, 38}) {
        Mora m;
        setMoraVowel(code, &m);
        EXPECT_EQ(vowelCode(m), code);
    }
    EXPECT_EQ(consonantCode("sh"), 32);
    EXPECT_EQ(consonantCode("a"), -1);
}

TEST(PhoneLists, CutsAListIntoTimedVoicePiecesAndSounds) {
    // sil | k o N | pause | n i | sound | ch i - | final silence, with a speed control.
    std::vector<uint16_t> pitch(200, 220);
    auto list = build({{47, 100},
                       {35, 40},
                       {4, 80},
                       {37, 64},
                       {48, 200},
                       {58, 7},
                       {11, 48},
                       {5, 40},
                       {54, 400, 1024 + 25},
                       {33, 56},
                       {1, 72},
                       {39, 96},
                       {50, 160}},
                      pitch);
    ParsedList parsed;
    std::string error;
    ASSERT_TRUE(parsePhoneList(list.get(), &parsed, &error)) << error;
    // The control node (58) adds no time because its 7 is a value, so the total is 1356 ms.
    EXPECT_DOUBLE_EQ(parsed.totalMs, 100 + 40 + 80 + 64 + 200 + 48 + 40 + 400 + 56 + 72 + 96 + 160);
    // Voice | voice (the pause splits them, shared half and half) | sound | voice.
    ASSERT_EQ(parsed.pieces.size(), 4u);

    const TimedSegment& first = parsed.pieces[0].segment;
    EXPECT_DOUBLE_EQ(first.leadMs, 100);
    // The 200 ms pause is shared: 100 ms ends this segment as its tail, and 100 ms opens the next
    // as its lead.
    EXPECT_DOUBLE_EQ(first.tailMs, 100);
    ASSERT_EQ(first.utterance.items.size(), 1u);
    const auto& koN = first.utterance.items[0].phrase.moras;
    ASSERT_EQ(koN.size(), 2u);
    EXPECT_EQ(koN[0].consonant, "k");
    EXPECT_EQ(koN[0].vowel, "o");
    EXPECT_EQ(koN[1].vowel, "N");
    EXPECT_EQ(first.moraMs[0][0], std::make_pair(40.0, 80.0));

    const TimedSegment& second = parsed.pieces[1].segment;
    // Sil, k, o and N take 284 ms, and the pause's first half brings that to 384.
    EXPECT_DOUBLE_EQ(second.startMs, 384);
    EXPECT_DOUBLE_EQ(second.leadMs, 100);
    EXPECT_TRUE(second.utterance.items[0].phrase.moras[0].devoiced);

    EXPECT_TRUE(parsed.pieces[2].sound);
    EXPECT_EQ(parsed.pieces[2].soundNumber, 1024 + 25);
    // The sound comes after n i: 484 + 48 + 40 = 572. Its 400 ms put the last piece at 972.
    EXPECT_DOUBLE_EQ(parsed.pieces[2].segment.startMs, 572);

    const TimedSegment& last = parsed.pieces[3].segment;
    EXPECT_DOUBLE_EQ(last.startMs, 972);
    EXPECT_DOUBLE_EQ(last.tailMs, 160);
    const auto& chi = last.utterance.items[0].phrase.moras;
    ASSERT_EQ(chi.size(), 2u);
    EXPECT_TRUE(chi[1].longVowel);
    EXPECT_EQ(chi[1].vowel, "i");

    ASSERT_EQ(parsed.controls.size(), 1u);
    EXPECT_EQ(parsed.controls[0].code, 58);
    EXPECT_EQ(parsed.controls[0].value, 7);
    // The control is placed at its node, right after the pause: 284 + 200 = 484 ms.
    EXPECT_DOUBLE_EQ(parsed.controls[0].atMs, 484);
    EXPECT_EQ(parsed.f0PerMs[0], 220);
}

TEST(PhoneLists, PitchBlocksOnLaterNodesTakeOver) {
    std::vector<uint16_t> first = {100, 110, 120};
    std::vector<uint16_t> second = {300, 310};
    auto list = build({{47, 16}, {0, 48}, {1, 48}}, first);
    PhoneNode* i = list->next->next;
    // Four bytes are two 16-bit pitch frames.
    i->pitch = static_cast<uint16_t*>(std::malloc(4));
    i->pitch[0] = 300;
    i->pitch[1] = 310;
    i->pitchBytes = 4;
    ParsedList parsed;
    ASSERT_TRUE(parsePhoneList(list.get(), &parsed, nullptr));
    EXPECT_EQ(parsed.f0PerMs[0], 100);
    // Frames are 8 ms apart, so ms 8 reads the second frame. The third node starts at 16 + 48 = 64
    // ms, where its own block takes over.
    EXPECT_EQ(parsed.f0PerMs[8], 110);
    EXPECT_EQ(parsed.f0PerMs[40], 120);  // held at the block's last value
    EXPECT_EQ(parsed.f0PerMs[64], 300);  // the block of the third node
    EXPECT_EQ(parsed.f0PerMs[72], 310);
}

TEST(PhoneLists, RefusesListsItCannotRender) {
    struct Case {
        const char* what;
        OwnedPhoneList list;
    };
    Case cases[] = {
        {"consonant at the end", build({{47, 100}, {35, 40}})},
        {"consonant before a pause", build({{35, 40}, {48, 100}, {0, 80}})},
        {"negative code", build({{-5, 40}})},
    };
    for (auto& c : cases) {
        ParsedList parsed;
        std::string error;
        EXPECT_FALSE(parsePhoneList(c.list.get(), &parsed, &error)) << c.what;
        EXPECT_FALSE(error.empty());
    }
    ParsedList parsed;
    EXPECT_TRUE(parsePhoneList(nullptr, &parsed, nullptr));  // nothing to say is no error
    EXPECT_TRUE(parsed.pieces.empty());
}
