/*
 * Keeps a bounded, most-recently-used list of analysed sentences' phonemes and label lines, and
 * returns the labels for a silence-framed stretch that matches a run between two silences in a
 * kept sentence. keep puts a sentence at the front, replacing one with the same phonemes and
 * dropping the oldest beyond kCapacity. linesFor searches from newest first, and a hit moves that
 * sentence to the front.
 */
#include "engine/frontend/SentenceContexts.h"

#include <algorithm>

namespace mirelva::engine {

namespace {

bool isSilence(const std::string& phoneme) {
    return phoneme == "sil" || phoneme == "pau";
}

}  // namespace

void SentenceContexts::keep(const std::vector<LabelPhone>& labels) {
    Sentence sentence;
    for (const LabelPhone& l : labels) {
        sentence.phonemes.push_back(l.phoneme);
        sentence.lines.push_back(l.label);
    }
    // A sentence made only of silences, or an empty label list, is not kept.
    if (std::none_of(sentence.phonemes.begin(), sentence.phonemes.end(),
                     [](const std::string& p) { return !isSilence(p); })) {
        return;
    }
    m_sentences.erase(
        std::remove_if(m_sentences.begin(), m_sentences.end(),
                       [&](const Sentence& s) { return s.phonemes == sentence.phonemes; }),
        m_sentences.end());
    m_sentences.push_front(std::move(sentence));
    if (m_sentences.size() > kCapacity) {
        m_sentences.pop_back();
    }
}

std::vector<std::string> SentenceContexts::linesFor(const std::vector<LabelPhone>& stretch) {
    if (stretch.size() < 3 || stretch.front().phoneme != "sil" || stretch.back().phoneme != "sil") {
        return {};
    }
    const size_t n = stretch.size() - 2;  // the phonemes between the two silences
    for (auto s = m_sentences.begin(); s != m_sentences.end(); ++s) {
        const std::vector<std::string>& p = s->phonemes;
        // Starting at 1 and requiring at + n < p.size() keeps both p[at - 1] and p[at + n] in
        // range. Example: for a stretch "sil a i sil", n = 2, and a kept "sil a i pau ..." matches
        // at 1.
        for (size_t at = 1; at + n < p.size(); ++at) {
            if (!isSilence(p[at - 1]) || !isSilence(p[at + n]) ||
                !std::equal(
                    stretch.begin() + 1, stretch.end() - 1, p.begin() + long(at),
                    [](const LabelPhone& l, const std::string& q) { return l.phoneme == q; })) {
                continue;
            }
            // The copy runs from at - 1 to at + n inclusive, so it has n + 2 lines, with the kept
            // silence or pause at each end.
            std::vector<std::string> lines(s->lines.begin() + long(at - 1),
                                           s->lines.begin() + long(at + n + 1));
            // Used now: it stays while sentences analysed since push older ones out.
            if (s != m_sentences.begin()) {
                Sentence used = std::move(*s);
                m_sentences.erase(s);
                m_sentences.push_front(std::move(used));
            }
            return lines;
        }
    }
    return {};
}

}  // namespace mirelva::engine
