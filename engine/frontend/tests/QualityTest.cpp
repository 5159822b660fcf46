// Compares the front end with open_jtalk on the sentences of corpus.txt (everyday sentences)
// and numerals.txt (sound changes of place values and counters): the phoneme sequence, the
// accent phrases with their nuclei and the full label lines.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/frontend/Frontend.h"
#include "engine/frontend/Labels.h"
#include "platform/Text.h"
#include "platform/testing/TestFolder.h"

namespace mirelva::engine {
namespace {

// Reads the corpus from the source tree and keeps every line that is not empty and does not start
// with '#'. A file that cannot be opened gives an empty list, which then fails the test's check on
// the least number of sentences.
std::vector<std::string> readCorpus(const std::string& name) {
    std::ifstream in(std::string(MIRELVA_SOURCE_DIR) + "/engine/frontend/tests/" + name);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#') {
            out.push_back(line);
        }
    }
    return out;
}

// open_jtalk's labels for one sentence (without times); empty when it fails.
std::vector<std::string> referenceLabels(const testsupport::TestFolder& folder,
                                         const std::string& sentence) {
    std::string text = folder.write("text.txt", sentence + "\n");
    std::string trace = folder.file("trace.txt");
    // Removes the trace left by the previous sentence, so that a run that writes no trace yields
    // no labels instead of the last sentence's labels.
    std::remove(trace.c_str());
    // The sentence goes to open_jtalk through a file rather than the command line, so its
    // characters never reach the shell. The wave output and all console output are thrown away;
    // only the trace is read.
    std::string command = std::string("open_jtalk -x '") + MIRELVA_NAIST_JDIC + "' -m '" +
                          MIRELVA_VOICE + "' -ot '" + trace + "' -ow /dev/null '" + text +
                          "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    std::ifstream in(trace);
    std::vector<std::string> labels;
    std::string line;
    bool inLabels = false;
    while (std::getline(in, line)) {
        // Any line starting with '[' is a section header. Only lines after the "[Output label]"
        // header, up to the next header, are taken as labels.
        if (line.rfind("[", 0) == 0) {
            inLabels = line == "[Output label]";
            continue;
        }
        if (!inLabels || line.empty()) {
            continue;
        }
        // "start end label"
        size_t first = line.find(' ');
        // Drops the start and end times. For example, "0 50000 xx^xx-sil+k=..." keeps
        // "xx^xx-sil+k=...". A line with fewer than two spaces is skipped.
        size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (second != std::string::npos) {
            labels.push_back(line.substr(second + 1));
        }
    }
    return labels;
}

// Returns the text after the first `open` up to the next `close`, or to the end when no `close`
// follows; returns "" when `open` is absent. For example, between("a^i-k+o=u", "-", '+') gives
// "k".
std::string between(const std::string& s, const std::string& open, char close) {
    size_t a = s.find(open);
    if (a == std::string::npos) {
        return "";
    }
    a += open.size();
    size_t b = s.find(close, a);
    return s.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

std::string phonemeOf(const std::string& label) {
    return between(label, "-", '+');
}

// Accent phrases as (first phoneme index, moras, nucleus as the labels write it).
struct PhraseKey {
    // `start` is the index of the phrase's first label in the full list, with silences and pauses
    // counted. `moras` and `accent` are kept as the label text, not as numbers.
    size_t start;
    std::string moras, accent;
    bool operator==(const PhraseKey& o) const {
        return start == o.start && moras == o.moras && accent == o.accent;
    }
};

std::vector<PhraseKey> phrasesOf(const std::vector<std::string>& labels) {
    std::vector<PhraseKey> out;
    std::string lastKey;
    for (size_t i = 0; i < labels.size(); ++i) {
        const std::string& l = labels[i];
        std::string p = phonemeOf(l);
        if (p == "sil" || p == "pau") {
            lastKey.clear();
            continue;
        }
        // The phrase's place in its breath group and the breath group's place identify it.
        std::string key = between(l, "/F:", '/') + between(l, "/I:", '/');
        if (key != lastKey) {
            // Both fields are cut from the F field. Given "/F:3_2#...", moras becomes "3" and
            // accent becomes "3_2"; the loop below then trims accent to "2".
            out.push_back({i, between(l, "/F:", '_'), between(l, "/F:", '#')});
            lastKey = key;
        }
    }
    for (PhraseKey& k : out) {
        // When there is no '_', find gives npos and npos + 1 wraps to 0, so the whole text is
        // kept.
        k.accent = k.accent.substr(k.accent.find('_') + 1);
    }
    return out;
}

struct QualityCase {
    const char* corpus;
    // A floor on the corpus size, so that a truncated or unreadable corpus fails the test instead
    // of passing on a few sentences.
    size_t least;  // sentences it has at least
};
// Lets gtest name each case by its corpus file in failure messages.
void PrintTo(const QualityCase& c, std::ostream* os) {
    *os << c.corpus;
}

class FrontendQuality : public ::testing::TestWithParam<QualityCase> {};

TEST_P(FrontendQuality, MatchesOpenJTalk) {
    Frontend frontend(MIRELVA_FRONTEND_DIC);
    ASSERT_TRUE(frontend.ok()) << frontend.error();
    std::vector<std::string> corpus = readCorpus(GetParam().corpus);
    ASSERT_GE(corpus.size(), GetParam().least);
    testsupport::TestFolder folder;
    ASSERT_TRUE(folder.valid());

    int samePhonemes = 0, sameSentenceLabels = 0;
    int phrasesTotal = 0, phrasesAgreeing = 0;
    int labelLines = 0, sameLabelLines = 0;
    std::ostringstream differences;
    for (const std::string& sentence : corpus) {
        std::vector<std::string> ref = referenceLabels(folder, sentence);
        // Stops the whole case at the first sentence open_jtalk cannot label.
        ASSERT_FALSE(ref.empty()) << "open_jtalk gave no labels for " << sentence;
        std::vector<LabelPhone> mine =
            makeLabels(frontend.analyze(platform::utf8ToUtf16(sentence), FrontendModes()));
        std::vector<std::string> ours;
        for (const LabelPhone& p : mine) {
            ours.push_back(p.label);
        }
        std::string refPhonemes, ourPhonemes;
        for (const std::string& l : ref) {
            refPhonemes += phonemeOf(l) + " ";
        }
        for (const std::string& l : ours) {
            ourPhonemes += phonemeOf(l) + " ";
        }
        // The joined strings compare the whole sequence, sil and pau included. A single insertion
        // or change makes the whole sentence count as different.
        if (refPhonemes == ourPhonemes) {
            ++samePhonemes;
        } else {
            differences << sentence << "\n  open_jtalk: " << refPhonemes
                        << "\n  ours:       " << ourPhonemes << "\n";
        }
        std::vector<PhraseKey> refPhrases = phrasesOf(ref), ourPhrases = phrasesOf(ours);
        phrasesTotal += static_cast<int>(refPhrases.size());
        // A reference phrase counts as agreeing when any of our phrases has the same start index,
        // mora count and nucleus. The start index ties the match to its place in the sentence.
        for (const PhraseKey& k : refPhrases) {
            for (const PhraseKey& o : ourPhrases) {
                if (k == o) {
                    ++phrasesAgreeing;
                    break;
                }
            }
        }
        sameSentenceLabels += ref == ours ? 1 : 0;
        labelLines += static_cast<int>(ref.size());
        // Compares lines by position. After one inserted or dropped phoneme the later lines are
        // shifted, and lines past the shorter list are never counted as the same.
        for (size_t i = 0; i < ref.size() && i < ours.size(); ++i) {
            sameLabelLines += ref[i] == ours[i] ? 1 : 0;
        }
    }
    const double n = static_cast<double>(corpus.size());
    const double phonemeShare = 100.0 * samePhonemes / n;
    std::printf("sentences: %zu\n", corpus.size());
    std::printf("identical phoneme sequences: %.1f %%\n", phonemeShare);
    std::printf("accent phrases agreeing (boundaries and nucleus): %.1f %% of %d\n",
                100.0 * phrasesAgreeing / phrasesTotal, phrasesTotal);
    std::printf("sentences with identical labels: %.1f %%\n", 100.0 * sameSentenceLabels / n);
    std::printf("identical label lines: %.1f %% of %d\n", 100.0 * sameLabelLines / labelLines,
                labelLines);
    if (!differences.str().empty()) {
        std::printf("phoneme differences:\n%s", differences.str().c_str());
    }
    // Only identical phoneme sequences are required; the phrase and label figures are printed but
    // not checked. The comparison is exact, and that holds: when every sentence matches, 100.0 * n
    // / n is exactly 100.0.
    EXPECT_EQ(phonemeShare, 100.0);
}

INSTANTIATE_TEST_SUITE_P(Corpora, FrontendQuality,
                         ::testing::Values(QualityCase{"corpus.txt", 80},
                                           QualityCase{"numerals.txt", 30}),
                         [](const auto& info) {
                             // The test is named by the file name up to its first '.', giving
                             // "corpus" and "numerals".
                             const std::string file = info.param.corpus;
                             return file.substr(0, file.find('.'));
                         });

}  // namespace
}  // namespace mirelva::engine
