/*
 * Checks how SentenceContexts stores the labels of analysed sentences and looks up the stored
 * lines for a stretch of phonemes. labelsOf builds fake labels whose text names the sentence they
 * came from, so a returned line shows which sentence was matched. The first test shows that only a
 * whole sentence or a whole breath group with exactly the same phonemes matches. The second test
 * shows that storing the same phonemes again replaces the older entry, and that a lookup keeps an
 * entry from being pushed out.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/frontend/SentenceContexts.h"

namespace mirelva::engine {
namespace {

// Labels from phonemes written apart by spaces; each line is "<tag>:<phoneme>" so that a test can
// tell which sentence a line came from.
std::vector<LabelPhone> labelsOf(const std::string& tag, const std::string& phonemes) {
    std::vector<LabelPhone> out;
    std::istringstream in(phonemes);
    // Splits on whitespace; an empty string gives an empty list.
    for (std::string p; in >> p;) {
        LabelPhone l;
        l.phoneme = p;
        l.label = tag + ":" + p;
        out.push_back(l);
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) {
        // Joins the lines with single spaces; an empty list gives "", the cases' mark for "no
        // match".
        out += (out.empty() ? "" : " ") + l;
    }
    return out;
}

TEST(SentenceContextsTest, FindsTheBreathGroupWithTheSamePhonemes) {
    struct Case {
        const char* name;
        const char* stretch;
        const char* lines;  // "" = none
    } cases[] = {
        {"a whole sentence", "sil k a i g i pau g o g o sil",
         "B:sil B:k B:a B:i B:g B:i B:pau B:g B:o B:g B:o B:sil"},
        {"its first breath group", "sil k a i g i sil", "B:sil B:k B:a B:i B:g B:i B:pau"},
        {"its last breath group", "sil g o g o sil", "B:pau B:g B:o B:g B:o B:sil"},
        {"an older sentence", "sil a s u sil", "A:sil A:a A:s A:u A:sil"},
        {"a part of a breath group", "sil a i g i sil", ""},
        {"devoiced where the text was not", "sil a s U sil", ""},
        {"another sentence", "sil k a sil", ""},
        {"nothing but silence", "sil sil", ""},
    };
    // Sentence A is kept before B, so the "older sentence" case shows that an earlier entry is
    // still found.
    SentenceContexts contexts;
    contexts.keep(labelsOf("A", "sil a s u sil"));
    contexts.keep(labelsOf("B", "sil k a i g i pau g o g o sil"));
    for (const Case& c : cases) {
        EXPECT_EQ(joined(contexts.linesFor(labelsOf("list", c.stretch))), c.lines) << c.name;
    }
}

TEST(SentenceContextsTest, KeepsTheNewestAndTheLastUsed) {
    SentenceContexts contexts;
    contexts.keep(labelsOf("old", "sil a s u sil"));
    contexts.keep(labelsOf("new", "sil a s u sil"));
    EXPECT_EQ(contexts.size(), 1u);
    EXPECT_EQ(joined(contexts.linesFor(labelsOf("list", "sil a s u sil"))),
              "new:sil new:a new:s new:u new:sil");

    // A sentence in use stays while as many others as are kept come after it.
    contexts.keep(labelsOf("first", "sil k a sil"));
    // Adds kCapacity - 1 distinct others, so "new", "first" and the others together are one more
    // than the capacity. Every 16th step, a lookup of "first" counts as use and keeps it.
    for (size_t i = 1; i < SentenceContexts::kCapacity; ++i) {
        contexts.keep(labelsOf("other", "sil n " + std::to_string(i) + " sil"));
        if (i % 16 == 0) {
            ASSERT_FALSE(contexts.linesFor(labelsOf("list", "sil k a sil")).empty()) << i;
        }
    }
    EXPECT_EQ(contexts.size(), SentenceContexts::kCapacity);
    EXPECT_FALSE(contexts.linesFor(labelsOf("list", "sil k a sil")).empty());
    // "new" is pushed out even though it was looked up earlier, because every later lookup went to
    // "first".
    EXPECT_TRUE(contexts.linesFor(labelsOf("list", "sil a s u sil")).empty());
}

}  // namespace
}  // namespace mirelva::engine
