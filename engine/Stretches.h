#pragma once

// Cutting an utterance that is too long for the voice into stretches it takes: where to cut
// (planCuts), and the parts of an utterance or of a timed segment on either side of a cut.

#include "engine/PhoneLists.h"
#include "engine/Utterance.h"

#include <vector>

namespace mirelva::engine {

// How good a place to cut is, worst first. A cut inside a breath group is heard; a cut inside
// an accent phrase also leaves each side with a phrase of its own.
enum CutRank : int {
    kCutMora = 0,             // between two moras of a phrase
    kCutBeforeVoiceless = 1,  // between two moras, before a voiceless consonant
    kCutPhrase = 2,           // between two accent phrases
    kCutPause = 3,            // at a pause inside a sentence
    kCutSentenceEnd = 4,      // at the end of a sentence
};

// A place to cut an utterance: before mora `mora` of item `item`; mora 0 is before the item.
struct UtteranceCut {
    size_t item = 0;
    size_t mora = 0;
};

struct CutCandidate {
    double position = 0;  // from the start of the stretch, in the caller's unit
    int rank = kCutMora;
};

// Which candidates (in position order) to cut a stretch of length `total` at so that no part
// is longer than `longest`: from each part's start, the best-ranked candidate within reach,
// the furthest of equals, so that the cuts are few and as good as the stretch allows. False
// when some part cannot be made short enough.
bool planCuts(const std::vector<CutCandidate>& candidates, double total, double longest,
              std::vector<size_t>* chosen);

// The items of `u` from `from` up to `to` (to.item == u.items.size() for its end). A phrase cut
// inside keeps its moras and words on each side; the side its nucleus falls in keeps it, a
// side before the nucleus is flat and one after it falls at once; a question stays with the
// side that ends the phrase.
Utterance sliceUtterance(const Utterance& u, UtteranceCut from, UtteranceCut to);

// A timed segment cut in two at `cut`, which lies between two of its moras. Each part keeps
// its timing on the list's time line; a pause just before the cut is shared between the first
// part's tail and the second part's lead, as parsePhoneList shares pauses between stretches.
void splitTimedSegment(const TimedSegment& s, UtteranceCut cut, TimedSegment* first,
                       TimedSegment* second);

// Whether a consonant is voiceless (a cut before it falls where the voice is silent or noise).
bool isVoicelessConsonant(const std::string& phoneme);

}  // namespace mirelva::engine
