#pragma once

// The full-context labels of the sentences the engine analysed, kept for the phone lists made
// from them. A phone list carries no word context, but the phonemes of a sentence do not change
// when its timing or pitch is edited, so the labels its text gave stay valid for every later
// render of a stretch with the same phonemes.

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "engine/Utterance.h"

namespace mirelva::engine {

class SentenceContexts {
  public:
    // The most sentences kept; the one used longest ago goes first.
    static constexpr size_t kCapacity = 256;

    // Keeps an utterance's labels ("sil" first and last, "pau" between breath groups). Labels
    // with the same phoneme sequence as kept ones replace them.
    void keep(const std::vector<LabelPhone>& labels);

    // The kept label lines for a stretch given by its own labels (framed by "sil"): those of the
    // newest kept sentence with the same phonemes between a silence or pause before and after,
    // framed by that silence or pause. Empty when no kept sentence has them so; a stretch cut
    // out of a breath group, or with other phonemes, is labelled from the list alone.
    std::vector<std::string> linesFor(const std::vector<LabelPhone>& stretch);

    size_t size() const { return m_sentences.size(); }

  private:
    struct Sentence {
        std::vector<std::string> phonemes;
        std::vector<std::string> lines;
    };
    std::deque<Sentence> m_sentences;  // newest first
};

}  // namespace mirelva::engine
