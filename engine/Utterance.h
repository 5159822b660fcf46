#pragma once

// The engine's inner representation of one utterance: what text analysis produces, what the
// analysed string notation writes and reads back, what full-context labels are made from and
// what phone lists are converted from and to.

#include <cstdint>
#include <string>
#include <vector>

namespace mirelva::engine {

// One mora in the voice's phoneme names.
struct Mora {
    std::string consonant;   // "k", "ky", "sh", "ts", ... or "" for a mora without consonant
    std::string vowel;       // "a" "i" "u" "e" "o", or "N" (moraic nasal), "cl" (geminate)
    bool devoiced = false;   // a devoiced vowel ("I", "U", ... in labels)
    bool longVowel = false;  // a lengthening "ー": repeats the previous vowel
    std::u16string kana;     // the katakana it was written as ("キョ", "ー", "ッ", ...)
};

// Word context for the labels: the voice's part-of-speech, conjugation type and form codes
// (written "xx" when unknown: 0 for the part of speech and the type, -1 for the form, whose
// codes start at 0). A word covers moras [moraBegin, moraEnd) of its phrase.
struct WordInfo {
    int pos = 0;
    int conjugationType = 0;
    int conjugationForm = -1;
    int moraBegin = 0;
    int moraEnd = 0;
};

struct AccentPhrase {
    std::vector<Mora> moras;
    int accent = 0;  // the nucleus: the mora after which pitch falls, 1-based; 0 = flat
    bool interrogative = false;
    std::vector<WordInfo> words;  // may be empty (phone lists carry no word context)
};

// Controls a text command sets from its position on (their phone list node codes).
enum ControlCode : int32_t {
    kControlVolume = 55,      // "音量" 0-9
    kControlQuality = 56,     // "音質" 0-1
    kControlPitch = 57,       // "高さ" 1-5
    kControlSpeed = 58,       // "速さ" 0-9
    kControlIntonation = 59,  // "抑揚" 0-3
};

struct Item {
    enum Kind {
        kPhrase,       // an accent phrase
        kPause,        // a pause inside a sentence ("，")
        kSentenceEnd,  // the end of a sentence ("．")
        kControl,      // a control command
        kSound,        // a sound fragment (number 1-1023) or fixed sound (1024 + 0-79)
    };
    Kind kind = kPhrase;
    AccentPhrase phrase;  // kPhrase
    int pauseMs = -1;     // kPause / kSentenceEnd: from a "＠NN" mark (NN x 10 ms); -1 = default
    int32_t code = 0;     // kControl: ControlCode
    int value = 0;        // kControl: its value; kSound: the sound number
};

// Accent phrases between two pauses (or sentence ends) form a breath group.
struct Utterance {
    std::vector<Item> items;
};

// One line of the full-context label sequence and where its phoneme comes from.
struct LabelPhone {
    std::string label;    // the full-context label, without times
    std::string phoneme;  // "sil", "pau", "k", "a", "I", "N", "cl", ...
    int item = -1;        // index into Utterance::items; -1 for the leading and final "sil"
    int mora = -1;        // mora index in the phrase (kPhrase items)
    bool consonant = false;
};

}  // namespace mirelva::engine
