// Accent phrases: where they begin and where their pitch falls.
//
// Every word's dictionary entry carries a chain flag (whether it joins the phrase before it) and
// a chain rule telling how the phrase's nucleus moves when the word joins. Rules name the
// preceding word's part of speech ("名詞%F1/動詞%F2@0"), or hold for any ("C3"):
//   F1 the nucleus stays            F2@n if flat, nucleus at (moras so far + n)
//   F3@n if not flat, at moras + n  F4@n always at moras + n
//   F5 the phrase becomes flat      F6@n@m not flat: moras + n, flat: moras + m
//   C1 the word's own nucleus, shifted by the moras so far   C2 on the word's first mora
//   C3 on the last mora before the word   C4 flat   C5 the nucleus stays

#include <cstdlib>
#include <string>

#include "engine/frontend/Analysis.h"

namespace mirelva::engine {

namespace {

bool isNoun(const Word& w) {
    return w.pos == "名詞";
}

// Nouns that form compounds with a following noun.
bool compoundsForward(const Word& w) {
    if (w.pos1 == "固有名詞" && w.pos2 == "人名") {
        return false;  // "佐藤｜先生"
    }
    return isNoun(w) && (w.pos1 == "一般" || w.pos1 == "サ変接続" || w.pos1 == "固有名詞" ||
                         w.pos1 == "代名詞" || w.pos1 == "ナイ形容詞語幹");
}

bool compoundsBackward(const Word& w) {
    return isNoun(w) && (w.pos1 == "一般" || w.pos1 == "サ変接続" || w.pos1 == "形容動詞語幹" ||
                         w.pos1 == "ナイ形容詞語幹");
}

// Whether word `w` joins the phrase of `prev` when the dictionary leaves it open.
bool joinsByRule(const Word& prev, const Word& w) {
    if (w.pos == "助詞" || w.pos == "助動詞") {
        return true;
    }
    if ((isNoun(w) && w.pos1 == "接尾") || (w.pos == "動詞" && w.pos1 == "接尾")) {
        return true;
    }
    const bool prevInflects = prev.pos == "動詞" || prev.pos == "形容詞";
    if ((w.pos == "動詞" || w.pos == "形容詞") && w.pos1 == "非自立") {
        return prevInflects;  // "暮らし始める", "分かりやすい"; not after "て"
    }
    if (prev.pos == "形容詞" && prev.cform.rfind("連用テ接続", 0) == 0 && w.pos == "動詞") {
        return true;  // "寒くなる"
    }
    if (prev.pos == "接頭詞") {
        return prev.pos1 != "数接続";
    }
    if (compoundsForward(prev) && compoundsBackward(w)) {
        return true;
    }
    return false;
}

// The rule of `rules` ("名詞%F1/動詞%F2@0", "C3") that applies after a word of `prevPos`.
std::string pickRule(const std::string& rules, const std::string& prevPos) {
    std::string fallback;
    size_t start = 0;
    while (start <= rules.size()) {
        size_t slash = rules.find('/', start);
        std::string alt =
            rules.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        size_t percent = alt.find('%');
        if (percent == std::string::npos) {
            if (fallback.empty()) {
                fallback = alt;
            }
        } else if (prevPos.find(alt.substr(0, percent)) != std::string::npos) {
            // The named part of speech may be part of the longer one ("助動詞" has "動詞").
            return alt.substr(percent + 1);
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return fallback;
}

// Applies one rule ("F2@0", "C1") as `w` joins a phrase of `moras` moras and nucleus `accent`.
int applyRule(const std::string& rule, int accent, int moras, const Word& w) {
    if (rule.size() < 2) {
        return accent;
    }
    char kind = rule[0];
    int number = rule[1] - '0';
    int n1 = 0, n2 = 0;
    size_t at = rule.find('@');
    if (at != std::string::npos) {
        n1 = std::atoi(rule.c_str() + at + 1);
        size_t at2 = rule.find('@', at + 1);
        if (at2 != std::string::npos) {
            n2 = std::atoi(rule.c_str() + at2 + 1);
        }
    }
    if (kind == 'F') {
        switch (number) {
            case 1:
                return accent;
            case 2:
                return accent == 0 ? moras + n1 : accent;
            case 3:
                return accent != 0 ? moras + n1 : accent;
            case 4:
                return moras + n1;
            case 5:
                return 0;
            case 6:
                return accent != 0 ? moras + n1 : moras + n2;
            default:
                return accent;
        }
    }
    if (kind == 'C') {
        switch (number) {
            case 1:
                return w.accent == 0 ? accent : moras + w.accent;
            case 2:
                return moras + 1;
            case 3:
                return moras;
            case 4:
                return 0;
            default:
                return accent;
        }
    }
    return accent;
}

int spokenMoras(const Word& w) {
    return w.kind == Word::kText ? w.moras : 0;
}

}  // namespace

PhrasePlan planPhrases(const std::vector<Word>& words) {
    PhrasePlan plan;
    plan.starts.assign(words.size(), false);
    plan.accents.assign(words.size(), 0);
    const Word* prev = nullptr;  // the previous spoken word in the same breath group
    int phraseStart = -1;
    int accent = 0, moras = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        const Word& w = words[i];
        if (w.kind != Word::kText) {
            prev = nullptr;
            continue;
        }
        bool start;
        if (prev == nullptr) {
            start = true;
        } else if (w.chainFlag == 1) {
            start = false;
        } else if (w.chainFlag == 0) {
            start = true;
        } else {
            start = !joinsByRule(*prev, w);
        }
        if (start) {
            if (phraseStart >= 0) {
                plan.accents[phraseStart] = accent > moras ? moras : accent;
            }
            phraseStart = static_cast<int>(i);
            plan.starts[i] = true;
            accent = w.accent;
            moras = spokenMoras(w);
        } else {
            std::string rule = pickRule(w.chainRule, prev->pos);
            accent = applyRule(rule, accent, moras, w);
            moras += spokenMoras(w);
        }
        prev = &w;
    }
    if (phraseStart >= 0) {
        plan.accents[phraseStart] = accent > moras ? moras : accent;
    }
    return plan;
}

}  // namespace mirelva::engine
