/*
 * Turns an utterance into one full-context label per phoneme, in the HTS layout the header
 * describes. makeLabels works in three passes. First it gathers the non-empty phrase items into
 * breath groups, which are split only by pause and sentence-end items. Next it lays out the
 * phonemes: a leading sil, then the consonant and vowel of each mora, a pau between groups, and a
 * final sil, each tagged with the word it belongs to. Last it builds each label string from those
 * tables, using the helpers above it for the word and phrase fields.
 */
#include "engine/frontend/Labels.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

namespace mirelva::engine {

namespace {

// Written for any field that has no value, for example the word and phrase fields around sil and
// pau, and for the neighbour names past either end.
const std::string kXX = "xx";

std::string num(int v) {
    return std::to_string(v);
}

// The nucleus as the labels write it: a flat phrase counts as falling after its last mora.
int labelAccent(const AccentPhrase& p) {
    // Example: a flat four-mora phrase gives 4, and a phrase with its nucleus on the second mora
    // gives 2.
    return p.accent == 0 ? static_cast<int>(p.moras.size()) : p.accent;
}

// One non-empty phrase item and its place in its breath group and in the utterance. item is its
// index in u.items, which is used to map phonemes back to items.
struct PhraseRef {
    int item;
    const AccentPhrase* phrase;
    int group;       // breath group index
    int inGroup;     // position in the group, 0-based
    int moraOffset;  // moras before it in its group
    int index;       // position in the utterance, 0-based
};

// A run of phrases with no pause or sentence end between them. Control and sound items do not
// split a group.
struct Group {
    int firstPhrase = 0;  // utterance phrase index
    int phrases = 0;
    int moras = 0;
    int moraOffset = 0;  // moras before it in the utterance
};

struct WordRef {
    const WordInfo* info;  // null: no word information
};

// Formats the three word fields with the given separators: the part of speech as two digits (2
// gives "02"), then the conjugation type, then the conjugation form. Each is "xx" when unset (pos
// or type not positive, form negative), and a null word gives all three as "xx".
std::string wordCode(const WordInfo* w, char sep1, char sep2) {
    if (w == nullptr) {
        return kXX + sep1 + kXX + sep2 + kXX;
    }
    char pos[8];
    std::snprintf(pos, sizeof pos, "%02d", w->pos);
    std::string p = w->pos > 0 ? std::string(pos) : kXX;
    std::string t = w->conjugationType > 0 ? num(w->conjugationType) : kXX;
    std::string f = w->conjugationForm >= 0 ? num(w->conjugationForm) : kXX;
    return p + sep1 + t + sep2 + f;
}

// Gives the four phrase fields: mora count, nucleus, "1" for a question or "0" otherwise, and a
// fourth that is always "xx". A null phrase gives four "xx".
std::string phraseFields(const AccentPhrase* p, char sep1, char sep2, char sep3) {
    if (p == nullptr) {
        return kXX + sep1 + kXX + sep2 + kXX + sep3 + kXX;
    }
    return num(static_cast<int>(p->moras.size())) + sep1 + num(labelAccent(*p)) + sep2 +
           (p->interrogative ? "1" : "0") + sep3 + kXX;
}

}  // namespace

std::vector<LabelPhone> makeLabels(const Utterance& u) {
    // Phrases and breath groups.
    std::vector<PhraseRef> phrases;
    std::vector<Group> groups;
    // open turns false after a pause or sentence end, so the next non-empty phrase starts a new
    // group. Other non-phrase items leave it unchanged.
    bool open = false;
    int totalMoras = 0;
    for (size_t i = 0; i < u.items.size(); ++i) {
        const Item& it = u.items[i];
        if (it.kind == Item::kPause || it.kind == Item::kSentenceEnd) {
            open = false;
            continue;
        }
        if (it.kind != Item::kPhrase || it.phrase.moras.empty()) {
            continue;
        }
        if (!open) {
            Group g;
            g.firstPhrase = static_cast<int>(phrases.size());
            g.moraOffset = totalMoras;
            groups.push_back(g);
            open = true;
        }
        Group& g = groups.back();
        // inGroup and moraOffset are read before g is updated, so they count only the phrases and
        // moras that come before this one.
        PhraseRef r{static_cast<int>(i), &it.phrase, static_cast<int>(groups.size()) - 1,
                    g.phrases,           g.moras,    static_cast<int>(phrases.size())};
        phrases.push_back(r);
        g.phrases += 1;
        int n = static_cast<int>(it.phrase.moras.size());
        g.moras += n;
        totalMoras += n;
    }
    const int totalPhrases = static_cast<int>(phrases.size());
    const int totalGroups = static_cast<int>(groups.size());

    // Phonemes in order with their places.
    struct Phone {
        std::string name;
        int phrase = -1;  // index into phrases; -1 for sil / pau
        int mora = -1;
        bool consonant = false;
        int word = -1;   // index into the word list
        int after = -1;  // sil / pau: the phrase before it (-1 none)
    };
    std::vector<const WordInfo*> words;  // the utterance's words in order (null = none known)
    std::vector<Phone> phones;
    // The leading sil has no phrase before it (after is -1), so its E field is empty and its G
    // field describes phrase 0.
    phones.push_back({"sil", -1, -1, false, -1, -1});
    for (int pi = 0; pi < totalPhrases; ++pi) {
        const PhraseRef& r = phrases[pi];
        // A pau goes only between phrases of different groups. It records the phrase before it, so
        // that its E, G, H and J fields and its item can be found.
        if (pi > 0 && phrases[pi - 1].group != r.group) {
            phones.push_back({"pau", -1, -1, false, -1, pi - 1});
        }
        const AccentPhrase& p = *r.phrase;
        // Word index of each mora.
        std::vector<int> wordOf(p.moras.size(), -1);
        // Each word is clipped to the phrase's moras. A word left empty gets no index, and where
        // words overlap, the later one wins.
        for (const WordInfo& w : p.words) {
            int begin = std::max(0, w.moraBegin);
            int end = std::min(static_cast<int>(p.moras.size()), w.moraEnd);
            if (begin >= end) {
                continue;
            }
            words.push_back(&w);
            for (int m = begin; m < end; ++m) {
                wordOf[m] = static_cast<int>(words.size()) - 1;
            }
        }
        for (size_t m = 0; m < p.moras.size(); ++m) {
            if (wordOf[m] < 0) {
                // Moras without a word form a word of their own with unknown codes.
                if (m == 0 || wordOf[m - 1] >= 0 || words.empty() || words.back() != nullptr) {
                    words.push_back(nullptr);
                }
                wordOf[m] = static_cast<int>(words.size()) - 1;
            }
            const Mora& mo = p.moras[m];
            if (!mo.consonant.empty()) {
                phones.push_back({mo.consonant, pi, static_cast<int>(m), true, wordOf[m], -1});
            }
            // An empty vowel is written as "a". A devoiced one-letter vowel is upper-cased, so a
            // devoiced "i" becomes "I".
            std::string v = mo.vowel.empty() ? "a" : mo.vowel;
            if (mo.devoiced && v.size() == 1) {
                v[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
            }
            phones.push_back({v, pi, static_cast<int>(m), false, wordOf[m], -1});
        }
    }
    // The final sil points at the last phrase, so its E field describes that phrase, while G has
    // no phrase after it and stays empty.
    phones.push_back({"sil", -1, -1, false, -1, totalPhrases - 1});

    const int totalWords = static_cast<int>(words.size());
    // Example: two groups of 3 and 2 phrases with 12 moras in all give "/K:2+5-12".
    const std::string k = "/K:" + (totalGroups > 0 ? num(totalGroups) + "+" + num(totalPhrases) +
                                                         "-" + num(totalMoras)
                                                   : "xx+xx-xx");
    // The word before / after a phone (for sil and pau: the neighbours of the break).
    std::vector<int> wordBefore(phones.size(), -1), wordAfter(phones.size(), -1);
    // A forward sweep: for a phoneme of word w, the word before is w-1, and for sil and pau it is
    // the last word seen. A first word gets -1 and so writes "xx".
    int last = -1;
    for (size_t i = 0; i < phones.size(); ++i) {
        if (phones[i].word >= 0) {
            wordBefore[i] = phones[i].word - 1;
            last = phones[i].word;
        } else {
            wordBefore[i] = last;
        }
    }
    // A backward sweep: for word w the word after is w+1, and for sil and pau it is the next word
    // ahead. Past the last word, the index is totalWords and so writes "xx".
    int next = totalWords;
    for (size_t i = phones.size(); i-- > 0;) {
        if (phones[i].word >= 0) {
            wordAfter[i] = phones[i].word + 1;
            next = phones[i].word;
        } else {
            wordAfter[i] = next;
        }
    }
    auto wordAt = [&](int w) -> const WordInfo* {
        return w >= 0 && w < totalWords ? words[w] : nullptr;
    };
    auto wordKnown = [&](int w) { return w >= 0 && w < totalWords; };

    std::vector<LabelPhone> out;
    out.reserve(phones.size());
    for (size_t i = 0; i < phones.size(); ++i) {
        const Phone& ph = phones[i];
        // The neighbour phoneme names p1, p2, p4 and p5, with "xx" past either end of the list.
        auto name = [&](long j) -> const std::string& {
            return j >= 0 && j < static_cast<long>(phones.size()) ? phones[j].name : kXX;
        };
        long li = static_cast<long>(i);
        std::string s = name(li - 2) + "^" + name(li - 1) + "-" + ph.name + "+" + name(li + 1) +
                        "=" + name(li + 2);
        const bool inPhrase = ph.phrase >= 0;
        // A: the mora's place in its phrase.
        if (inPhrase) {
            const AccentPhrase& p = *phrases[ph.phrase].phrase;
            int pos = ph.mora + 1;
            int n = static_cast<int>(p.moras.size());
            // Example: mora 3 of a four-mora phrase with its nucleus on mora 2 gives "/A:1+3+2".
            // a1 is negative for moras before the nucleus.
            s += "/A:" + num(pos - labelAccent(p)) + "+" + num(pos) + "+" + num(n - pos + 1);
        } else {
            s += "/A:xx+xx+xx";
        }
        // B, C, D: the words before, at and after.
        int before = wordBefore[i];
        int after = wordAfter[i];
        s += "/B:" + (wordKnown(before) ? wordCode(wordAt(before), '-', '_') : "xx-xx_xx");
        s += "/C:" + (inPhrase ? wordCode(wordAt(ph.word), '_', '+') : "xx_xx+xx");
        s += "/D:" + (wordKnown(after) ? wordCode(wordAt(after), '+', '_') : "xx+xx_xx");
        // E, F, G: the phrases before, at and after.
        int prevPhrase, nextPhrase;
        if (inPhrase) {
            prevPhrase = ph.phrase - 1;
            nextPhrase = ph.phrase + 1;
        } else {
            prevPhrase = ph.after;
            nextPhrase = ph.after + 1;
        }
        if (prevPhrase >= 0) {
            // e5, like g5 below, is "1" when the neighbouring phrase is in the same breath group
            // and "0" otherwise. sil and pau write "xx".
            std::string e5 =
                inPhrase ? (phrases[prevPhrase].group == phrases[ph.phrase].group ? "1" : "0")
                         : kXX;
            s += "/E:" + phraseFields(phrases[prevPhrase].phrase, '_', '!', '_') + "-" + e5;
        } else {
            s += "/E:xx_xx!xx_xx-xx";
        }
        if (inPhrase) {
            const PhraseRef& r = phrases[ph.phrase];
            const Group& g = groups[r.group];
            // Example: the second of three phrases in a group of 10 moras, with 4 moras before it,
            // gives "@2_2|5_6".
            s += "/F:" + phraseFields(r.phrase, '_', '#', '_') + "@" + num(r.inGroup + 1) + "_" +
                 num(g.phrases - r.inGroup) + "|" + num(r.moraOffset + 1) + "_" +
                 num(g.moras - r.moraOffset);
        } else {
            s += "/F:xx_xx#xx_xx@xx_xx|xx_xx";
        }
        if (nextPhrase < totalPhrases) {
            std::string g5 =
                inPhrase ? (phrases[nextPhrase].group == phrases[ph.phrase].group ? "1" : "0")
                         : kXX;
            s += "/G:" + phraseFields(phrases[nextPhrase].phrase, '_', '%', '_') + "_" + g5;
        } else {
            s += "/G:xx_xx%xx_xx_xx";
        }
        // H, I, J: the breath groups before, at and after.
        int group, prevGroup, nextGroup;
        if (inPhrase) {
            group = phrases[ph.phrase].group;
            prevGroup = group - 1;
            nextGroup = group + 1;
        } else {
            group = -1;
            // A pau or the final sil takes the group of the phrase before it for H, and the group
            // after that for J. The leading sil has an empty H and takes group 0 for J.
            prevGroup = ph.after >= 0 ? phrases[ph.after].group : -1;
            nextGroup = prevGroup + 1;
        }
        s += "/H:" + (prevGroup >= 0
                          ? num(groups[prevGroup].phrases) + "_" + num(groups[prevGroup].moras)
                          : "xx_xx");
        if (group >= 0) {
            const Group& g = groups[group];
            s += "/I:" + num(g.phrases) + "-" + num(g.moras) + "@" + num(group + 1) + "+" +
                 num(totalGroups - group) + "&" + num(g.firstPhrase + 1) + "-" +
                 num(totalPhrases - g.firstPhrase) + "|" + num(g.moraOffset + 1) + "+" +
                 num(totalMoras - g.moraOffset);
        } else {
            s += "/I:xx-xx@xx+xx&xx-xx|xx+xx";
        }
        s += "/J:" + (nextGroup < totalGroups
                          ? num(groups[nextGroup].phrases) + "_" + num(groups[nextGroup].moras)
                          : "xx_xx");
        s += k;

        LabelPhone lp;
        lp.label = std::move(s);
        lp.phoneme = ph.name;
        lp.item = inPhrase ? phrases[ph.phrase].item : -1;
        lp.mora = ph.mora;
        lp.consonant = ph.consonant;
        // Only a pau is mapped to an item here; sil keeps -1. A pau exists only where a pause or
        // sentence end split two groups, so the search runs from the item after the phrase before
        // it.
        if (ph.name == "pau") {
            // The break item this pause stands for: the first one after the phrase before it.
            int from = phrases[ph.after].item + 1;
            for (int j = from; j < static_cast<int>(u.items.size()); ++j) {
                if (u.items[j].kind == Item::kPause || u.items[j].kind == Item::kSentenceEnd) {
                    lp.item = j;
                    break;
                }
            }
        }
        out.push_back(std::move(lp));
    }
    // With no phrases, the phoneme list is just the two sil. Only the first is kept, and its label
    // is given in full so that its p4 reads "xx" instead of naming the dropped final sil.
    if (totalPhrases == 0) {
        out.resize(1);  // only the leading "sil"
        out[0].label =
            "xx^xx-sil+xx=xx/A:xx+xx+xx/B:xx-xx_xx/C:xx_xx+xx/D:xx+xx_xx/E:xx_xx!xx_xx-xx"
            "/F:xx_xx#xx_xx@xx_xx|xx_xx/G:xx_xx%xx_xx_xx/H:xx_xx/I:xx-xx@xx+xx&xx-xx|xx+xx"
            "/J:xx_xx/K:xx+xx-xx";
    }
    return out;
}

}  // namespace mirelva::engine
