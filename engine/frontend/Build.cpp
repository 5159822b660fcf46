// From the planned word list to the utterance: moras, words, pauses, devoicing.

#include "engine/frontend/Analysis.h"
#include "engine/frontend/Kana.h"

namespace mirelva::engine {

namespace {

// Matches the string exactly against the listed consonants, so a vowel-only mora (empty consonant)
// and every voiced consonant give false.
bool isVoicelessConsonant(const std::string& c) {
    static const char* const kVoiceless[] = {"k", "ky", "s", "sh", "t",  "ts", "ch",
                                             "h", "hy", "f", "p",  "py", "ty"};
    for (const char* v : kVoiceless) {
        if (c == v) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Walks the words once, appending phrase, break, control and sound items. plan.starts and
// plan.accents are read at each text word's index, so both must cover words.size(). Empty phrases
// are then dropped and long vowels resolved, and devoiceVowels runs last on the finished list.
Utterance buildUtterance(const std::vector<Word>& words, const PhrasePlan& plan) {
    Utterance u;
    // Points into u.items.back(). Every path that pushes onto u.items first clears it or reassigns
    // it afterwards, so it never outlives a reallocation of the vector.
    AccentPhrase* phrase = nullptr;
    // The verb "し" (of する) loses its voice before the mora ahead of it does.
    std::vector<std::pair<int, int>> first;
    // Clears the current phrase even when the break itself is dropped, so the next text word
    // always opens a new phrase.
    auto addBreak = [&](Item::Kind kind, bool question) {
        phrase = nullptr;
        // A question mark asks on the phrase before it.
        if (question) {
            // Walks back past control and sound items only. If a pause or sentence end comes
            // first, no phrase is marked, so a question mark right after another break changes
            // nothing.
            for (auto it = u.items.rbegin(); it != u.items.rend(); ++it) {
                if (it->kind == Item::kPhrase) {
                    it->phrase.interrogative = true;
                    break;
                }
                if (it->kind == Item::kPause || it->kind == Item::kSentenceEnd) {
                    break;
                }
            }
        }
        // Breaks at the very start are dropped; a run of breaks is one, the strongest.
        bool spokenBefore = false;
        for (const Item& it : u.items) {
            if (it.kind == Item::kPhrase) {
                spokenBefore = true;
                break;
            }
        }
        // Controls or sounds alone do not count as speech, so a break after them at the start is
        // still dropped.
        if (!spokenBefore) {
            return;
        }
        if (!u.items.empty() &&
            (u.items.back().kind == Item::kPause || u.items.back().kind == Item::kSentenceEnd)) {
            // Example: a pause then a sentence end leave one sentence end, while a sentence end
            // then a pause leave the sentence end unchanged.
            if (kind == Item::kSentenceEnd) {
                u.items.back().kind = Item::kSentenceEnd;
            }
            return;
        }
        Item item;
        item.kind = kind;
        u.items.push_back(item);
    };
    for (size_t i = 0; i < words.size(); ++i) {
        const Word& w = words[i];
        switch (w.kind) {
            case Word::kPause:
                addBreak(Item::kPause, w.question);
                continue;
            case Word::kSentenceEnd:
                addBreak(Item::kSentenceEnd, w.question);
                continue;
            case Word::kControl:
            case Word::kSound: {
                // Text after a control or sound opens a new phrase even where the plan does not
                // start one.
                phrase = nullptr;
                Item item;
                item.kind = w.kind == Word::kControl ? Item::kControl : Item::kSound;
                item.code = w.code;
                item.value = w.value;
                u.items.push_back(item);
                continue;
            }
            case Word::kText:
                break;
        }
        std::vector<Mora> moras = splitMoras(w.pron);
        if (plan.starts[i] || phrase == nullptr) {
            Item item;
            item.kind = Item::kPhrase;
            // A phrase opened only because the previous one was cut off gets accent 0, not a
            // planned value.
            item.phrase.accent = plan.starts[i] ? plan.accents[i] : 0;
            u.items.push_back(std::move(item));
            phrase = &u.items.back().phrase;
        }
        // The phrase item may already exist here with no moras; it is removed after the walk
        // unless a later word fills it.
        if (moras.empty()) {
            continue;
        }
        size_t skip = 0;
        // A word that begins with a long vowel lends that mora to the word before it.
        if (moras.front().longVowel && !phrase->words.empty()) {
            // The borrowed mora extends the previous word's range. Example: a word read ーン after a
            // word ending at mora 3 makes that word end at 4, and this word starts at 4.
            phrase->moras.push_back(moras.front());
            phrase->words.back().moraEnd = static_cast<int>(phrase->moras.size());
            skip = 1;
        }
        // A word read as just ー adds no WordInfo of its own.
        if (skip == moras.size()) {
            continue;
        }
        WordInfo info;
        info.pos = labelPartOfSpeech(w);
        info.conjugationType = labelConjugationType(w);
        info.conjugationForm = labelConjugationForm(w);
        info.moraBegin = static_cast<int>(phrase->moras.size());
        if (w.pos == "動詞" && w.pron == u"シ") {
            // Records the current phrase's item index (it is u.items.back()) and the verb's first
            // mora for the devoicing pass.
            first.push_back({static_cast<int>(u.items.size()) - 1, info.moraBegin});
        }
        phrase->moras.insert(phrase->moras.end(), moras.begin() + skip, moras.end());
        info.moraEnd = static_cast<int>(phrase->moras.size());
        phrase->words.push_back(info);
    }
    // Phrases left without moras (a word with no reading) disappear; a long vowel repeats the
    // vowel before it.
    std::vector<Item> kept;
    // Maps old item indices to positions in kept, with -1 for dropped phrases. The recorded し
    // phrases always hold moras, so their entries are never -1.
    std::vector<int> newIndex(u.items.size(), -1);
    for (size_t i = 0; i < u.items.size(); ++i) {
        Item& it = u.items[i];
        if (it.kind == Item::kPhrase && it.phrase.moras.empty()) {
            continue;
        }
        newIndex[i] = static_cast<int>(kept.size());
        std::vector<Mora>& moras = it.phrase.moras;
        // Runs left to right, so a run of ー passes the first real vowel along the chain. This also
        // corrects a borrowed ー that splitMoras read alone and gave u. After a cl, the ー keeps the
        // vowel splitMoras gave it.
        for (size_t m = 1; m < moras.size(); ++m) {
            if (moras[m].longVowel && moras[m - 1].vowel != "cl") {
                moras[m].vowel = moras[m - 1].vowel;
            }
        }
        if (it.kind == Item::kPhrase &&
            it.phrase.accent > static_cast<int>(it.phrase.moras.size())) {
            it.phrase.accent = static_cast<int>(it.phrase.moras.size());
        }
        kept.push_back(std::move(it));
    }
    u.items = std::move(kept);
    for (auto& f : first) {
        f.first = newIndex[f.first];
    }
    devoiceVowels(&u, first);
    return u;
}

// Collects moras across phrases into groups that split only at pauses and sentence ends, then
// devoices each group. The Ref pointers point into u->items, so its size must not change while a
// group is held.
void devoiceVowels(Utterance* u, const std::vector<std::pair<int, int>>& first) {
    // The moras of each breath group in order, to see across phrase boundaries.
    struct Ref {
        AccentPhrase* phrase;
        int index;
        bool first;
    };
    std::vector<Ref> group;
    auto at = [&](size_t k) -> Mora& { return group[k].phrase->moras[group[k].index]; };
    // A close vowel between voiceless consonants loses its voice, unless it carries the
    // nucleus or a neighbour already lost its own.
    auto candidate = [&](size_t k) {
        const Mora& m = at(k);
        // The last mora of a group never qualifies, because it has no following mora to check.
        if (m.devoiced || m.longVowel || !isCloseVowel(m.vowel) ||
            !isVoicelessConsonant(m.consonant) || k + 1 >= group.size()) {
            return false;
        }
        // accent counts moras from 1, and 0 never matches. Example: accent 2 protects index 1.
        if (group[k].phrase->accent == group[k].index + 1) {
            return false;
        }
        const Mora& next = at(k + 1);
        if (next.longVowel || next.devoiced || !isVoicelessConsonant(next.consonant)) {
            return false;
        }
        return k == 0 || !at(k - 1).devoiced;
    };
    // The first pass gives the marked し moras priority: once devoiced, they block the mora before
    // them through the next-devoiced check. The second pass goes left to right, so of two
    // candidates in a row only the first is devoiced, because the second then sees a devoiced
    // neighbour.
    auto process = [&] {
        for (size_t k = 0; k < group.size(); ++k) {
            if (group[k].first && candidate(k)) {
                at(k).devoiced = true;
            }
        }
        for (size_t k = 0; k < group.size(); ++k) {
            if (candidate(k)) {
                at(k).devoiced = true;
            }
        }
        group.clear();
    };
    for (size_t i = 0; i < u->items.size(); ++i) {
        Item& it = u->items[i];
        if (it.kind == Item::kPhrase) {
            for (size_t m = 0; m < it.phrase.moras.size(); ++m) {
                bool f = false;
                for (const auto& p : first) {
                    f = f || (p.first == static_cast<int>(i) && p.second == static_cast<int>(m));
                }
                group.push_back({&it.phrase, static_cast<int>(m), f});
            }
        } else if (it.kind == Item::kPause || it.kind == Item::kSentenceEnd) {
            process();
        }
    }
    // Handles the moras after the last break.
    process();
}

}  // namespace mirelva::engine
