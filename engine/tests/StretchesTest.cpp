/*
 * Tests the planning and cutting of long timed segments. planCuts() picks candidate places so that
 * no part is longer than a limit, and sliceUtterance() takes a range of moras out of an utterance
 * while keeping accent, question and word ranges consistent. splitTimedSegment() splits a parsed
 * segment in two, and their times must tile the original. morasOf() and endOf() reduce the results
 * to strings and end times for comparison.
 */
#include "engine/Stretches.h"

#include "phonelist/PhoneList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mirelva::engine;

namespace {

// Each phrase's moras are written out and followed by a space; any other item, such as a pause, is
// written as a bar.
std::string morasOf(const Utterance& u) {
    std::string out;
    for (const Item& item : u.items) {
        if (item.kind != Item::kPhrase) {
            out += "|";
            continue;
        }
        for (const Mora& m : item.phrase.moras) {
            out += m.consonant + m.vowel;
        }
        out += " ";
    }
    return out;
}

// A segment's end time: its start, lead and tail, plus each item's pause and every mora's
// consonant and vowel times.
double endOf(const TimedSegment& s) {
    double t = s.startMs + s.leadMs + s.tailMs;
    for (size_t i = 0; i < s.pauseMs.size(); ++i) {
        t += s.pauseMs[i];
        for (const auto& [consonant, vowel] : s.moraMs[i]) {
            t += consonant + vowel;
        }
    }
    return t;
}

}  // namespace

// Candidates are positions with a rank, and chosen holds their indices. At 150 with a limit of
// 100, the sentence end at 50 beats the pause at 90 and leaves 100. Of equal pauses, 60 is the
// furthest within reach. Phrases every 30 over 250 give cuts at 90 and 180. A cut at 10 leaves 140
// before the next candidate, and candidates only at 0 and 200 cut nothing.
TEST(Stretches, PlansFewCutsAtTheBestPlacesWithinReach) {
    struct Case {
        const char* what;
        std::vector<CutCandidate> candidates;
        double total, longest;
        bool ok;
        std::vector<size_t> chosen;
    } cases[] = {
        {"fits", {{50, kCutSentenceEnd}}, 100, 100, true, {}},
        {"better rank before a nearer one",
         {{30, kCutMora}, {50, kCutSentenceEnd}, {90, kCutPause}},
         150,
         100,
         true,
         {1}},
        {"furthest of equals",
         {{20, kCutPause}, {60, kCutPause}, {120, kCutPause}},
         150,
         100,
         true,
         {1}},
        {"several parts",
         {{30, kCutPhrase},
          {60, kCutPhrase},
          {90, kCutPhrase},
          {120, kCutPhrase},
          {150, kCutPhrase},
          {180, kCutPhrase},
          {210, kCutPhrase}},
         250,
         100,
         true,
         {2, 5}},
        {"a gap longer than a part", {{10, kCutPause}, {150, kCutPause}}, 200, 100, false, {}},
        {"nothing inside", {{0, kCutPause}, {200, kCutPause}}, 200, 100, false, {}},
    };
    for (const auto& c : cases) {
        std::vector<size_t> chosen;
        EXPECT_EQ(planCuts(c.candidates, c.total, c.longest, &chosen), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(chosen, c.chosen) << c.what;
        }
    }
}

// The six moras are ka ki ku ke ko ka, and the second word spans moras 2..6. With the nucleus on
// mora 3, a slice ending before it is flat, and a slice holding it keeps it at its own position. A
// slice starting at or after the nucleus puts it on its first mora. Only slices reaching the end
// stay questions, and word ranges are clipped and re-based to the slice.
TEST(Stretches, APhraseCutInsideKeepsWordsNucleusAndQuestionOnTheirSides) {
    Item item;
    for (const char* v : {"a", "i", "u", "e", "o", "a"}) {
        Mora m;
        m.consonant = "k";
        m.vowel = v;
        item.phrase.moras.push_back(m);
    }
    item.phrase.interrogative = true;
    item.phrase.words = {{2, 0, -1, 0, 2}, {20, 1, 2, 2, 6}};
    Utterance u;
    u.items = {item};
    struct Case {
        int accent;
        size_t from, to;
        int partAccent;
        bool question;
        std::vector<std::pair<int, int>> words;  // mora ranges
    } cases[] = {
        {3, 0, 2, 0, false, {{0, 2}}},          // before the nucleus: flat
        {3, 0, 4, 3, false, {{0, 2}, {2, 4}}},  // the nucleus inside
        {3, 2, 4, 1, false, {{0, 2}}},
        {3, 4, 6, 1, true, {{0, 2}}},  // after it: falls at once
        {0, 2, 6, 0, true, {{0, 4}}},  // a flat phrase stays flat
    };
    for (const auto& c : cases) {
        u.items[0].phrase.accent = c.accent;
        // An end at mora 6 is written as the start of item 1, just past the only phrase.
        const UtteranceCut to = c.to == 6 ? UtteranceCut{1, 0} : UtteranceCut{0, c.to};
        const Utterance slice = sliceUtterance(u, {0, c.from}, to);
        ASSERT_EQ(slice.items.size(), 1u);
        const AccentPhrase& p = slice.items[0].phrase;
        SCOPED_TRACE(std::to_string(c.from) + "-" + std::to_string(c.to));
        EXPECT_EQ(p.moras.size(), c.to - c.from);
        EXPECT_EQ(p.moras.front().vowel, u.items[0].phrase.moras[c.from].vowel);
        EXPECT_EQ(p.accent, c.partAccent);
        EXPECT_EQ(p.interrogative, c.question);
        std::vector<std::pair<int, int>> words;
        for (const WordInfo& w : p.words) {
            words.push_back({w.moraBegin, w.moraEnd});
        }
        EXPECT_EQ(words, c.words);
    }
}

TEST(Stretches, ASplitSegmentKeepsItsMorasAndTimes) {
    // sil | k a t a N | pause | n i s o | final silence, read with the pause inside.
    const int nodes[][2] = {{47, 100}, {35, 40}, {0, 80}, {28, 30}, {0, 70}, {37, 64},
                            {48, 200}, {11, 48}, {1, 60}, {31, 50}, {4, 90}, {50, 300}};
    PhoneNode* head = nullptr;
    for (auto [code, ms] : nodes) {
        mirelva::phonelist::OwnedPhoneList node(
            mirelva::phonelist::makePhoneNode(code, uint16_t(ms)));
        mirelva::phonelist::appendPhoneListCopy(head, node.get());
    }
    mirelva::phonelist::OwnedPhoneList list(head);
    ParsedList parsed;
    // The last argument keeps the pause inside one segment, so the whole list parses to a single
    // piece.
    ASSERT_TRUE(parsePhoneList(list.get(), &parsed, nullptr, true));
    ASSERT_EQ(parsed.pieces.size(), 1u);
    const TimedSegment& whole = parsed.pieces[0].segment;
    ASSERT_EQ(morasOf(whole.utterance), "kataN |niso ");

    struct Case {
        UtteranceCut cut;
        const char* first;
        const char* second;
        double secondStart;  // a mora cut starts the second part at the mora; a pause cut in
                             // the pause's middle
    } cases[] = {
        {{0, 1}, "ka ", "taN |niso ", 220},
        {{0, 2}, "kata ", "N |niso ", 320},
        {{2, 0}, "kataN ", "niso ", 484},
        {{2, 1}, "kataN |ni ", "so ", 692},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        TimedSegment first, second;
        splitTimedSegment(whole, c.cut, &first, &second);
        EXPECT_EQ(morasOf(first.utterance), c.first);
        EXPECT_EQ(morasOf(second.utterance), c.second);
        EXPECT_EQ(first.startMs, whole.startMs);
        EXPECT_EQ(first.leadMs, whole.leadMs);
        EXPECT_EQ(second.tailMs, whole.tailMs);
        // Lead 100 + ka 120 = 220; adding ta 100 gives 320; adding N 64 and half of the 200 ms
        // pause gives 484; adding ni 108 gives 692.
        EXPECT_EQ(second.startMs, c.secondStart);
        // The parts tile the segment's time line, each with timings for all its moras.
        EXPECT_EQ(endOf(first), second.startMs);
        EXPECT_EQ(endOf(second), endOf(whole));
        for (const TimedSegment* part : {&first, &second}) {
            // Every item, pause or phrase, has a timing list, and a pause's list is empty.
            ASSERT_EQ(part->moraMs.size(), part->utterance.items.size());
            for (size_t i = 0; i < part->moraMs.size(); ++i) {
                const Item& item = part->utterance.items[i];
                EXPECT_EQ(part->moraMs[i].size(),
                          item.kind == Item::kPhrase ? item.phrase.moras.size() : 0u);
            }
        }
    }
}
