// Dictionary features, symbols and separators, and the label codes of words.

#include <cstdlib>

#include "engine/frontend/Analysis.h"
#include "engine/frontend/Kana.h"
#include "platform/Text.h"

namespace mirelva::engine {

// Splits a comma-separated feature string. A field that opens with a quote runs to the closing
// quote, keeps its commas, and reads a doubled quote as one quote. At least one field is always
// returned: empty input gives one empty field, and a trailing comma gives a final empty field.
// Example: a,"b,""c""" yields a and b,"c".
std::vector<std::string> splitFeature(std::string_view feature) {
    std::vector<std::string> out;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < feature.size(); ++i) {
        char c = feature[i];
        if (quoted) {
            if (c == '"' && i + 1 < feature.size() && feature[i + 1] == '"') {
                field.push_back('"');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field.push_back(c);
            }
        } else if (c == '"' && field.empty()) {
            quoted = true;
        } else if (c == ',') {
            out.push_back(std::move(field));
            field.clear();
        } else {
            field.push_back(c);
        }
    }
    out.push_back(std::move(field));
    return out;
}

// Fills part of speech, subtypes, conjugation and base from fields 0-6, reading missing fields as
// "*"; a base of "*" falls back to the surface. Returns false, leaving reading and accent
// untouched, when field 8 is absent, "*" or empty.
bool applyFeature(Word* w, std::string_view feature) {
    std::vector<std::string> f = splitFeature(feature);
    auto at = [&](size_t i) -> std::string { return i < f.size() ? f[i] : std::string("*"); };
    w->pos = at(0);
    w->pos1 = at(1);
    w->pos2 = at(2);
    w->pos3 = at(3);
    w->ctype = at(4);
    w->cform = at(5);
    w->base = at(6) == "*" ? w->surface : platform::utf8ToUtf16(at(6));
    if (f.size() < 9 || at(8) == "*" || at(8).empty()) {
        return false;
    }
    w->pron = platform::utf8ToUtf16(at(8));
    std::string accent = at(9);
    size_t slash = accent.find('/');
    // Field 9 is the accent, optionally followed by "/moras": "3/5" gives accent 3 and 5 moras.
    // Without a slash the moras are counted from the reading. atoi stops at the slash and gives 0
    // for a non-number.
    w->accent = std::atoi(accent.c_str());
    w->moras = slash == std::string::npos ? static_cast<int>(splitMoras(w->pron).size())
                                          : std::atoi(accent.c_str() + slash + 1);
    w->chainRule = at(10);
    // -1 marks an entry with no field 11.
    w->chainFlag = f.size() > 11 ? std::atoi(at(11).c_str()) : -1;
    return true;
}

// For an entry whose reading field holds ':'-separated parts, makes one word per part from the
// matching parts of fields 6, 8 and 9. If the counts differ, the word is returned alone and
// unchanged. Each part copies the word, takes its base part as surface and base, and resets the
// chain rule to "*". Only the first part keeps the original chain flag; the rest get 0.
std::vector<Word> splitEntry(Word w, std::string_view feature) {
    std::vector<std::string> f = splitFeature(feature);
    if (f.size() < 10 || f[8].find(':') == std::string::npos) {
        return {std::move(w)};
    }
    auto pieces = [](const std::string& s) {
        std::vector<std::string> out;
        size_t start = 0;
        while (true) {
            size_t colon = s.find(':', start);
            // substr with npos takes the rest of the string, so "a::b" gives "a", "", "b".
            out.push_back(s.substr(start, colon == std::string::npos ? colon : colon - start));
            if (colon == std::string::npos) {
                return out;
            }
            start = colon + 1;
        }
    };
    std::vector<std::string> bases = pieces(f[6]), prons = pieces(f[8]), accents = pieces(f[9]);
    if (bases.size() != prons.size() || accents.size() != prons.size()) {
        return {std::move(w)};
    }
    std::vector<Word> out;
    for (size_t i = 0; i < prons.size(); ++i) {
        Word part = w;
        part.surface = platform::utf8ToUtf16(bases[i]);
        part.base = part.surface;
        part.pron = platform::utf8ToUtf16(prons[i]);
        part.accent = std::atoi(accents[i].c_str());
        size_t slash = accents[i].find('/');
        part.moras = slash == std::string::npos ? static_cast<int>(splitMoras(part.pron).size())
                                                : std::atoi(accents[i].c_str() + slash + 1);
        part.chainRule = "*";
        part.chainFlag = i == 0 ? w.chainFlag : 0;
        out.push_back(std::move(part));
    }
    return out;
}

namespace {

// The separator bit of a character, -1 when it is none.
int separatorBit(std::u16string_view s) {
    // Only a single UTF-16 unit can be a separator.
    if (s.size() != 1) {
        return -1;
    }
    switch (s[0]) {
        case u'。':
        case u'｡':
            return 0;
        case u'、':
        case u'､':
            return 1;
        case u'，':
            return 2;
        case u'．':
            return 3;
        case u'！':
            return 4;
        case u'？':
            return 5;
        case u'\n':
            return 6;
        default:
            // Box-drawing characters U+2500 to U+257F share bit 7.
            return s[0] >= 0x2500 && s[0] <= 0x257F ? 7 : -1;
    }
}

}  // namespace

void classifySymbols(std::vector<Word>& words, int symbols, int separators) {
    std::vector<Word> out;
    out.reserve(words.size());
    // A separators value of 0 is automatic mode: all eight bits count as enabled, and below, an
    // unread symbol with the reading "、" becomes a pause.
    const int enabled = separators == 0 ? 0xFF : separators;
    for (Word& w : words) {
        if (w.kind != Word::kText || w.fixedReading) {
            out.push_back(std::move(w));
            continue;
        }
        int bit = separatorBit(w.surface);
        if (bit >= 0) {
            if ((enabled & (1 << bit)) != 0) {
                // Bits 0, 3, 4, 5 and 6 (。, ．, ！, ？ and newline) end a sentence; bits 1, 2 and 7
                // are pauses within it. Only ？ sets question.
                bool end = bit == 0 || bit == 3 || bit == 4 || bit == 5 || bit == 6;
                w.kind = end ? Word::kSentenceEnd : Word::kPause;
                w.question = bit == 5;
                out.push_back(std::move(w));
            }
            continue;  // a separator that is switched off is neither read nor a pause
        }
        // A non-symbol word without a reading is dropped.
        if (w.pos != "記号") {
            if (!w.pron.empty()) {
                out.push_back(std::move(w));
            }
            continue;
        }
        // A symbol: read when it has a reading and symbols are read; in automatic separator
        // mode an unread one (brackets, dots, spaces) is a pause.
        bool hasReading = !w.pron.empty() && w.pron != u"、" && isKatakana(w.pron);
        // Only symbols == 2 reads symbols in general; otherwise only alphabet letters with a
        // reading are kept.
        if (hasReading && symbols == 2) {
            out.push_back(std::move(w));
        } else if (w.pos1 == "アルファベット" && hasReading) {
            out.push_back(std::move(w));  // letters are words, not symbols
        } else if (separators == 0 && w.pron == u"、") {
            w.kind = Word::kPause;
            out.push_back(std::move(w));
        }
    }
    words = std::move(out);
}

// An auxiliary verb read ウ after a word whose last mora has the vowel o becomes the long-vowel
// mark, so a word ending in ショ followed by ウ reads ショー. Fixed readings and non-text neighbours are
// skipped, and the loop starts at 1 because the first word has no predecessor.
void adjustReadings(std::vector<Word>& words) {
    for (size_t i = 1; i < words.size(); ++i) {
        Word& w = words[i];
        const Word& prev = words[i - 1];
        if (w.kind != Word::kText || prev.kind != Word::kText || w.fixedReading ||
            w.pos != "助動詞" || w.pron != u"ウ") {
            continue;
        }
        std::vector<Mora> m = splitMoras(prev.pron);
        if (!m.empty() && m.back().vowel == "o") {
            w.pron = u"ー";
        }
    }
}

// Maps the dictionary part of speech to a label code; for nouns, particles and verbs the first
// subtype refines it. Example: a noun with subtype 数 gives 5, a noun with an unlisted subtype
// gives 2, and an unknown part of speech gives 0.
int labelPartOfSpeech(const Word& w) {
    const std::string& p = w.pos;
    const std::string& p1 = w.pos1;
    if (p == "形容詞") {
        return 1;
    }
    if (p == "名詞") {
        if (p1 == "サ変接続") {
            return 3;
        }
        if (p1 == "代名詞") {
            return 4;
        }
        if (p1 == "数") {
            return 5;
        }
        if (p1 == "接尾") {
            return 15;
        }
        if (p1 == "固有名詞") {
            return 18;
        }
        if (p1 == "形容動詞語幹") {
            return 19;
        }
        if (p1 == "非自立") {
            return 22;
        }
        return 2;
    }
    if (p == "副詞") {
        return 6;
    }
    if (p == "連体詞") {
        return 7;
    }
    if (p == "接続詞") {
        return 8;
    }
    if (p == "感動詞" || p == "フィラー") {
        return 9;
    }
    if (p == "助動詞") {
        return 10;
    }
    if (p == "助詞") {
        if (p1 == "副助詞") {
            return 11;
        }
        if (p1 == "接続助詞") {
            return 12;
        }
        if (p1 == "格助詞") {
            return 13;
        }
        if (p1 == "終助詞") {
            return 14;
        }
        if (p1 == "係助詞") {
            return 24;
        }
        return 23;
    }
    if (p == "動詞") {
        if (p1 == "非自立") {
            return 17;
        }
        if (p1 == "接尾") {
            return 15;
        }
        return 20;
    }
    if (p == "接頭詞") {
        return 16;
    }
    return 0;
}

// rfind(prefix, 0) == 0 is a starts-with test. "*" or empty gives 0, as does an unmatched type,
// and the codes returned are 0, 1 and 3 to 7.
int labelConjugationType(const Word& w) {
    const std::string& t = w.ctype;
    auto starts = [&](const char* prefix) { return t.rfind(prefix, 0) == 0; };
    if (t == "*" || t.empty()) {
        return 0;
    }
    if (starts("五段")) {
        return 1;
    }
    if (starts("一段") || starts("上一段") || starts("下一段")) {
        return 3;
    }
    if (starts("サ変")) {
        return 4;
    }
    if (starts("カ変")) {
        return 5;
    }
    if (starts("不変化")) {
        return 6;
    }
    // Adjective and 特殊 types share code 7.
    if (starts("形容詞") || starts("特殊")) {
        return 7;
    }
    return 0;
}

// A word whose type code is 0 gets -1, so it has no form. Otherwise the form is matched by prefix,
// with -1 when nothing matches.
int labelConjugationForm(const Word& w) {
    const std::string& f = w.cform;
    auto starts = [&](const char* prefix) { return f.rfind(prefix, 0) == 0; };
    if (labelConjugationType(w) == 0) {
        return -1;
    }
    if (starts("未然")) {
        return 0;
    }
    if (starts("連用")) {
        return 1;
    }
    if (starts("基本形")) {
        return 2;
    }
    if (starts("体言接続")) {
        return 3;
    }
    if (starts("仮定")) {
        return 4;
    }
    if (starts("命令")) {
        return 5;
    }
    if (starts("ガル接続")) {
        return 6;
    }
    return -1;
}

}  // namespace mirelva::engine
