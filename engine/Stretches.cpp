/*
 * Cuts utterances and their timed segments at mora or item boundaries. planCuts picks cut
 * candidates greedily so that no part exceeds a length. sliceUtterance copies a range of items and
 * rebuilds through slicePhrase any phrase cut inside it. sliceTimed applies the same range to a
 * timed segment's per-item pauses and mora lengths. splitTimedSegment finds the cut's time by
 * summing what lies before it, then slices both sides.
 */
#include "engine/Stretches.h"

#include <algorithm>
#include <cmath>

namespace mirelva::engine {
namespace {

// The nucleus is rebased onto the slice: with accent 3, slice [0,2) is flat, [1,4) gets 2, and
// [3,5) gets 1 because it starts after the fall. A negative accent counts as flat.
AccentPhrase slicePhrase(const AccentPhrase& p, size_t begin, size_t end) {
    AccentPhrase part;
    part.moras.assign(p.moras.begin() + long(begin), p.moras.begin() + long(end));
    const size_t nucleus = size_t(std::max(p.accent, 0));
    if (nucleus == 0 || nucleus > end) {
        part.accent = 0;
    } else if (nucleus <= begin) {
        part.accent = 1;
    } else {
        part.accent = int(nucleus - begin);
    }
    part.interrogative = p.interrogative && end == p.moras.size();
    // Each word overlapping the slice is clipped to it and shifted so its moras count from the
    // slice's start; a word wholly outside is dropped.
    for (const WordInfo& w : p.words) {
        const int b = std::max(w.moraBegin, int(begin));
        const int e = std::min(w.moraEnd, int(end));
        if (b < e) {
            WordInfo word = w;
            word.moraBegin = b - int(begin);
            word.moraEnd = e - int(begin);
            part.words.push_back(word);
        }
    }
    return part;
}

// The range of moras of item `i` that lies in [from, to).
std::pair<size_t, size_t> moraRange(size_t i, size_t moras, UtteranceCut from, UtteranceCut to) {
    return {i == from.item ? from.mora : 0, i == to.item ? to.mora : moras};
}

// to.mora 0 leaves item to.item out entirely; any larger value takes some of its moras.
bool inSlice(size_t i, UtteranceCut to) {
    return i < to.item || (i == to.item && to.mora > 0);
}

TimedSegment sliceTimed(const TimedSegment& s, UtteranceCut from, UtteranceCut to) {
    TimedSegment part;
    part.utterance = sliceUtterance(s.utterance, from, to);
    for (size_t i = from.item; i < s.utterance.items.size() && inSlice(i, to); ++i) {
        const auto& moras = s.moraMs[i];
        const auto [begin, end] = moraRange(i, moras.size(), from, to);
        part.pauseMs.push_back(s.pauseMs[i]);
        part.moraMs.emplace_back(moras.begin() + long(std::min(begin, moras.size())),
                                 moras.begin() + long(std::min(end, moras.size())));
    }
    return part;
}

bool isBreak(const Item& item) {
    return item.kind == Item::kPause || item.kind == Item::kSentenceEnd;
}

}  // namespace

// Example: total 10, longest 4, candidates at 2 (rank 2), 3 (rank 0), 5 (rank 3) and 7 (rank 2).
// From 0, 2 wins; from 2, 5 wins; from 5, 7 wins. 10 - 7 fits, so chosen is {0, 2, 3}.
bool planCuts(const std::vector<CutCandidate>& candidates, double total, double longest,
              std::vector<size_t>* chosen) {
    chosen->clear();
    double start = 0;
    size_t next = 0;
    while (total - start > longest) {
        size_t best = candidates.size();
        for (size_t i = next; i < candidates.size(); ++i) {
            const CutCandidate& c = candidates[i];
            if (c.position <= start) {
                continue;
            }
            // Candidates are in position order, so the first one out of reach ends the scan. One
            // at or past `total` would leave an empty last part.
            if (c.position > start + longest || c.position >= total) {
                break;
            }
            if (best == candidates.size() || c.rank >= candidates[best].rank) {
                best = i;
            }
        }
        if (best == candidates.size()) {
            return false;
        }
        chosen->push_back(best);
        start = candidates[best].position;
        next = best + 1;
    }
    return true;
}

Utterance sliceUtterance(const Utterance& u, UtteranceCut from, UtteranceCut to) {
    Utterance out;
    for (size_t i = from.item; i < u.items.size() && inSlice(i, to); ++i) {
        Item item = u.items[i];
        if (item.kind == Item::kPhrase) {
            const size_t moras = item.phrase.moras.size();
            const auto [begin, end] = moraRange(i, moras, from, to);
            if (begin > 0 || end < moras) {
                item.phrase = slicePhrase(item.phrase, begin, std::min(end, moras));
            }
        }
        out.items.push_back(std::move(item));
    }
    return out;
}

void splitTimedSegment(const TimedSegment& s, UtteranceCut cut, TimedSegment* first,
                       TimedSegment* second) {
    // This is the cut's time on the list's time line: start and lead, each earlier item's pause
    // and moras, then the cut item's moras before cut.mora.
    double at = s.startMs + s.leadMs;
    for (size_t i = 0; i < cut.item; ++i) {
        at += s.pauseMs[i];
        for (const auto& [consonant, vowel] : s.moraMs[i]) {
            at += consonant + vowel;
        }
    }
    for (size_t m = 0; m < cut.mora; ++m) {
        at += s.moraMs[cut.item][m].first + s.moraMs[cut.item][m].second;
    }
    // A cut just after a pause or sentence end leaves that break item out of both parts and splits
    // its pause instead: 75 ms gives a 37 ms tail and a 38 ms lead.
    const bool afterPause =
        cut.mora == 0 && cut.item > 0 && isBreak(s.utterance.items[cut.item - 1]);
    const UtteranceCut end{s.utterance.items.size(), 0};
    *first = sliceTimed(s, {}, afterPause ? UtteranceCut{cut.item - 1, 0} : cut);
    *second = sliceTimed(s, cut, end);
    first->startMs = s.startMs;
    first->leadMs = s.leadMs;
    second->tailMs = s.tailMs;
    if (afterPause) {
        const double pause = s.pauseMs[cut.item - 1];
        first->tailMs = std::floor(pause / 2);
        second->leadMs = pause - first->tailMs;
    }
    // `at` already lies past the whole pause, so subtracting the lead starts the second part
    // inside it while its moras keep their times.
    second->startMs = at - second->leadMs;
}

bool isVoicelessConsonant(const std::string& phoneme) {
    static const char* const kVoiceless[] = {"k",  "ky", "t",  "ty", "ch", "ts", "p",
                                             "py", "s",  "sh", "h",  "hy", "f",  "kw"};
    return std::find(std::begin(kVoiceless), std::end(kVoiceless), phoneme) != std::end(kVoiceless);
}

}  // namespace mirelva::engine
