#pragma once

// Conversions between phone lists and the engine's utterances.

#include "engine/Utterance.h"
#include "phonelist/PhoneNode.h"

#include <functional>
#include <string>
#include <vector>

namespace mirelva::engine {

// Node codes of the phonemes. Pauses: 47 the silence an utterance starts with, 48 a pause
// inside a sentence, 49 a sentence end, 50 the silence at the end of an utterance.
int consonantCode(const std::string& phoneme);  // -1 when not a consonant of the list
const char* consonantPhoneme(int code);         // null when not a consonant code
int vowelCode(const Mora& mora);                // the node code of the mora's vowel part
void setMoraVowel(int code, Mora* mora);        // the inverse of vowelCode

enum : int32_t {
    kNodeLeadingSilence = 47,
    kNodePause = 48,
    kNodeSentenceEnd = 49,
    kNodeFinalSilence = 50,
};

// Timed spans of one voice segment (no sounds or pauses inside: a pause ends a segment and is
// shared as the tail of one and the lead of the next): the utterance to label, and for every
// label key its duration. Durations are in ms of the phone list's own time line.
struct TimedSegment {
    Utterance utterance;
    double leadMs = 0;  // the silence before the first phoneme
    double tailMs = 0;  // the silence after the last
    // Per item: pause length (kPause / kSentenceEnd), or per mora (consonant, vowel) ms.
    std::vector<double> pauseMs;
    std::vector<std::vector<std::pair<double, double>>> moraMs;
    double startMs = 0;  // where the segment starts in the list's time line
};

// A phone list cut into what the voice renders and what is played as a sound.
struct ListPiece {
    bool sound = false;
    int soundNumber = 0;   // sound pieces: fragment n or 1024 + fixed n
    double soundMs = 0;    // sound pieces: length
    TimedSegment segment;  // voice pieces
};

struct ParsedList {
    std::vector<ListPiece> pieces;
    std::vector<double> f0PerMs;  // the list's pitch, one value per ms of its time line
    // Controls in time order: (start ms, code, value).
    struct Control {
        double atMs;
        int32_t code;
        int value;
    };
    std::vector<Control> controls;
    double totalMs = 0;
};

// Reads a phone list; false with a message for a list the engine cannot render (unknown codes,
// a vowel-less consonant, absurd lengths). `wholePieces` keeps pauses inside the voice pieces
// (one render per piece, for comparing with the stretch-wise render).
bool parsePhoneList(const PhoneNode* list, ParsedList* out, std::string* error,
                    bool wholePieces = false);

}  // namespace mirelva::engine
