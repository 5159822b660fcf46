#pragma once

// The front end's inner stages, open to the tests and the dump tool. A sentence is a list of
// Words from the morphological analyser (and from text commands); the stages rewrite it in
// place and finally turn it into an Utterance.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Utterance.h"

namespace mirelva::engine {

struct Word {
    enum Kind {
        kText,         // a word with a reading
        kPause,        // "、" and friends
        kSentenceEnd,  // "。" and friends
        kControl,      // a control command (code, value)
        kSound,        // a sound command (value)
    };
    Kind kind = kText;
    std::u16string surface;
    // The dictionary's feature fields (UTF-8): part of speech with three subdivisions,
    // conjugation type and form.
    std::string pos = "*", pos1 = "*", pos2 = "*", pos3 = "*", ctype = "*", cform = "*";
    std::u16string base;
    std::u16string pron;  // katakana with "ー" and "’"
    int accent = 0;       // accent type: the nucleus mora, 0 = flat
    int moras = 0;        // the dictionary's mora count
    std::string chainRule = "*";
    int chainFlag = -1;  // 1 joins the previous accent phrase, 0 starts one, -1 decide by rule
    int numerals = 1;    // numeral reading mode in force for this word
    bool fixedReading = false;  // a user word or reading command: later stages keep it
    bool question = false;      // a sentence end written "？"
    int32_t code = 0;           // kControl
    int value = 0;              // kControl, kSound
};

// Splits one MeCab feature line (CSV, fields may be quoted).
std::vector<std::string> splitFeature(std::string_view feature);

// Fills a word's dictionary fields from its feature line; false when it has no reading.
bool applyFeature(Word* w, std::string_view feature);

// A dictionary entry that stands for several words ("ありがとう:ございました", with every field
// split by ":") as those words; any other word alone.
std::vector<Word> splitEntry(Word w, std::string_view feature);

// Symbols and separators: decides which symbols end a sentence, pause, are read or are dropped
// (`symbols` and `separators` as in FrontendModes).
void classifySymbols(std::vector<Word>& words, int symbols, int separators);

// Readings across word boundaries: the auxiliary "う" after an o-sound lengthens it.
void adjustReadings(std::vector<Word>& words);

// Numerals: joins digit runs and reads them by their mode (1 automatic, 2 place values, 3 digit
// by digit), with the sound changes before counters.
void readNumerals(std::vector<Word>& words);

// Accent phrases: decides for every word whether it starts a phrase (chainFlag 0 / 1) and
// computes each phrase's nucleus. `starts[i]` is true where a phrase begins; `accents[i]` is
// the phrase's nucleus for the phrase starting at i.
struct PhrasePlan {
    std::vector<bool> starts;
    std::vector<int> accents;
};
PhrasePlan planPhrases(const std::vector<Word>& words);

// Builds the utterance: moras, long vowels, devoicing, pauses, word information.
Utterance buildUtterance(const std::vector<Word>& words, const PhrasePlan& plan);

// Marks devoiced vowels across the whole utterance. `first` lists moras (item, mora) decided
// before the others.
void devoiceVowels(Utterance* u, const std::vector<std::pair<int, int>>& first = {});

// The label codes for a word's part of speech and conjugation (0 = unknown).
int labelPartOfSpeech(const Word& w);
int labelConjugationType(const Word& w);
int labelConjugationForm(const Word& w);

}  // namespace mirelva::engine
