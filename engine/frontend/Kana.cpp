/*
 * Maps the katakana spellings of single moras, one or two characters long, to consonant and vowel
 * phoneme strings and back again. kKana is the only source: Tables builds both maps from it on
 * first use. splitMoras cuts a pronunciation into Moras by trying a two-character spelling before
 * a single character, so small-kana combinations stay one mora. toKatakana and isKatakana convert
 * and check readings, for instance for user words and 発音 commands.
 */
#include "engine/frontend/Kana.h"

#include <map>

namespace mirelva::engine {

namespace {

// kana is one or two UTF-16 characters. An empty consonant marks a vowel-only mora, and the vowels
// N and cl are those of ン and ッ.
struct KanaEntry {
    const char16_t* kana;
    const char* consonant;
    const char* vowel;
};

// Two-character spellings come first so that the inverse lookup prefers the plain one-character
// forms listed later (moraKana takes the last match).
const KanaEntry kKana[] = {
    // Combinations with small kana.
    {u"キャ", "ky", "a"},
    {u"キュ", "ky", "u"},
    {u"キョ", "ky", "o"},
    {u"キェ", "ky", "e"},
    {u"ギャ", "gy", "a"},
    {u"ギュ", "gy", "u"},
    {u"ギョ", "gy", "o"},
    {u"ギェ", "gy", "e"},
    {u"シャ", "sh", "a"},
    {u"シュ", "sh", "u"},
    {u"ショ", "sh", "o"},
    {u"シェ", "sh", "e"},
    {u"ジャ", "j", "a"},
    {u"ジュ", "j", "u"},
    {u"ジョ", "j", "o"},
    {u"ジェ", "j", "e"},
    {u"ヂャ", "j", "a"},
    {u"ヂュ", "j", "u"},
    {u"ヂョ", "j", "o"},
    {u"ヂェ", "j", "e"},
    {u"チャ", "ch", "a"},
    {u"チュ", "ch", "u"},
    {u"チョ", "ch", "o"},
    {u"チェ", "ch", "e"},
    {u"ニャ", "ny", "a"},
    {u"ニュ", "ny", "u"},
    {u"ニョ", "ny", "o"},
    {u"ニェ", "ny", "e"},
    {u"ヒャ", "hy", "a"},
    {u"ヒュ", "hy", "u"},
    {u"ヒョ", "hy", "o"},
    {u"ヒェ", "hy", "e"},
    {u"ビャ", "by", "a"},
    {u"ビュ", "by", "u"},
    {u"ビョ", "by", "o"},
    {u"ビェ", "by", "e"},
    {u"ピャ", "py", "a"},
    {u"ピュ", "py", "u"},
    {u"ピョ", "py", "o"},
    {u"ピェ", "py", "e"},
    {u"ミャ", "my", "a"},
    {u"ミュ", "my", "u"},
    {u"ミョ", "my", "o"},
    {u"ミェ", "my", "e"},
    {u"リャ", "ry", "a"},
    {u"リュ", "ry", "u"},
    {u"リョ", "ry", "o"},
    {u"リェ", "ry", "e"},
    {u"ティ", "t", "i"},
    {u"テュ", "ty", "u"},
    {u"トゥ", "t", "u"},
    {u"ディ", "d", "i"},
    {u"デュ", "dy", "u"},
    {u"ドゥ", "d", "u"},
    {u"ツァ", "ts", "a"},
    {u"ツィ", "ts", "i"},
    {u"ツェ", "ts", "e"},
    {u"ツォ", "ts", "o"},
    {u"ファ", "f", "a"},
    {u"フィ", "f", "i"},
    {u"フェ", "f", "e"},
    {u"フォ", "f", "o"},
    {u"フュ", "hy", "u"},
    {u"ウィ", "w", "i"},
    {u"ウェ", "w", "e"},
    {u"ウォ", "w", "o"},
    {u"イェ", "y", "e"},
    {u"ヴァ", "v", "a"},
    {u"ヴィ", "v", "i"},
    {u"ヴェ", "v", "e"},
    {u"ヴォ", "v", "o"},
    {u"ヴュ", "by", "u"},
    {u"スィ", "s", "i"},
    {u"ズィ", "z", "i"},
    {u"クァ", "k", "a"},
    {u"グァ", "g", "a"},
    {u"クヮ", "k", "a"},
    {u"グヮ", "g", "a"},
    {u"クィ", "k", "i"},
    {u"クェ", "k", "e"},
    {u"クォ", "k", "o"},
    // Single kana.
    {u"ア", "", "a"},
    {u"イ", "", "i"},
    {u"ウ", "", "u"},
    {u"エ", "", "e"},
    {u"オ", "", "o"},
    {u"カ", "k", "a"},
    {u"キ", "k", "i"},
    {u"ク", "k", "u"},
    {u"ケ", "k", "e"},
    {u"コ", "k", "o"},
    {u"ガ", "g", "a"},
    {u"ギ", "g", "i"},
    {u"グ", "g", "u"},
    {u"ゲ", "g", "e"},
    {u"ゴ", "g", "o"},
    {u"サ", "s", "a"},
    {u"シ", "sh", "i"},
    {u"ス", "s", "u"},
    {u"セ", "s", "e"},
    {u"ソ", "s", "o"},
    {u"ザ", "z", "a"},
    {u"ジ", "j", "i"},
    {u"ズ", "z", "u"},
    {u"ゼ", "z", "e"},
    {u"ゾ", "z", "o"},
    {u"タ", "t", "a"},
    {u"チ", "ch", "i"},
    {u"ツ", "ts", "u"},
    {u"テ", "t", "e"},
    {u"ト", "t", "o"},
    {u"ダ", "d", "a"},
    {u"ヂ", "j", "i"},
    {u"ヅ", "z", "u"},
    {u"デ", "d", "e"},
    {u"ド", "d", "o"},
    {u"ナ", "n", "a"},
    {u"ニ", "n", "i"},
    {u"ヌ", "n", "u"},
    {u"ネ", "n", "e"},
    {u"ノ", "n", "o"},
    {u"ハ", "h", "a"},
    {u"ヒ", "h", "i"},
    {u"フ", "f", "u"},
    {u"ヘ", "h", "e"},
    {u"ホ", "h", "o"},
    {u"バ", "b", "a"},
    {u"ビ", "b", "i"},
    {u"ブ", "b", "u"},
    {u"ベ", "b", "e"},
    {u"ボ", "b", "o"},
    {u"パ", "p", "a"},
    {u"ピ", "p", "i"},
    {u"プ", "p", "u"},
    {u"ペ", "p", "e"},
    {u"ポ", "p", "o"},
    {u"マ", "m", "a"},
    {u"ミ", "m", "i"},
    {u"ム", "m", "u"},
    {u"メ", "m", "e"},
    {u"モ", "m", "o"},
    {u"ヤ", "y", "a"},
    {u"ユ", "y", "u"},
    {u"ヨ", "y", "o"},
    {u"ラ", "r", "a"},
    {u"リ", "r", "i"},
    {u"ル", "r", "u"},
    {u"レ", "r", "e"},
    {u"ロ", "r", "o"},
    {u"ワ", "w", "a"},
    {u"ヰ", "", "i"},
    {u"ヱ", "", "e"},
    {u"ヲ", "", "o"},
    {u"ヴ", "v", "u"},
    {u"ン", "", "N"},
    {u"ッ", "", "cl"},
    {u"ァ", "", "a"},
    {u"ィ", "", "i"},
    {u"ゥ", "", "u"},
    {u"ェ", "", "e"},
    {u"ォ", "", "o"},
    {u"ャ", "y", "a"},
    {u"ュ", "y", "u"},
    {u"ョ", "y", "o"},
    {u"ヮ", "w", "a"},
    {u"ヵ", "k", "a"},
    {u"ヶ", "k", "e"},
};

// byKana takes each spelling once. byPhonemes is overwritten by every later entry that shares a
// phoneme pair, and the fixed list below then restores the plain spelling. Example: k+a is written
// by クァ, クヮ, カ and then ヵ, so without the override moraKana would return ヵ.
struct Tables {
    std::map<std::u16string, std::pair<std::string, std::string>> byKana;
    std::map<std::pair<std::string, std::string>, std::u16string> byPhonemes;
    Tables() {
        for (const KanaEntry& e : kKana) {
            byKana[e.kana] = {e.consonant, e.vowel};
            byPhonemes[{e.consonant, e.vowel}] = e.kana;
        }
        // The plain spellings of sounds that several kana share.
        byPhonemes[{"", "i"}] = u"イ";
        byPhonemes[{"", "e"}] = u"エ";
        byPhonemes[{"", "o"}] = u"オ";
        byPhonemes[{"", "a"}] = u"ア";
        byPhonemes[{"", "u"}] = u"ウ";
        byPhonemes[{"j", "i"}] = u"ジ";
        byPhonemes[{"z", "u"}] = u"ズ";
        byPhonemes[{"j", "a"}] = u"ジャ";
        byPhonemes[{"j", "u"}] = u"ジュ";
        byPhonemes[{"j", "o"}] = u"ジョ";
        byPhonemes[{"j", "e"}] = u"ジェ";
        byPhonemes[{"y", "a"}] = u"ヤ";
        byPhonemes[{"y", "u"}] = u"ユ";
        byPhonemes[{"y", "o"}] = u"ヨ";
        byPhonemes[{"w", "a"}] = u"ワ";
        byPhonemes[{"k", "a"}] = u"カ";
        byPhonemes[{"g", "a"}] = u"ガ";
        byPhonemes[{"k", "e"}] = u"ケ";
        byPhonemes[{"k", "i"}] = u"キ";
        byPhonemes[{"k", "o"}] = u"コ";
        byPhonemes[{"hy", "u"}] = u"ヒュ";
        byPhonemes[{"by", "u"}] = u"ビュ";
    }
};

// A function-local static, built once on the first call; C++ makes that first construction
// thread-safe.
const Tables& tables() {
    static const Tables t;
    return t;
}

}  // namespace

// Looks up the whole view as one spelling; the outputs are left untouched when the spelling is not
// in the table.
bool kanaMora(std::u16string_view kana, std::string* consonant, std::string* vowel) {
    const auto& map = tables().byKana;
    auto it = map.find(std::u16string(kana));
    if (it == map.end()) {
        return false;
    }
    *consonant = it->second.first;
    *vowel = it->second.second;
    return true;
}

// Returns an empty string for a pair not in the table, for example consonant "ky" with vowel "i".
std::u16string moraKana(const std::string& consonant, const std::string& vowel) {
    const auto& map = tables().byPhonemes;
    auto it = map.find({consonant, vowel});
    return it == map.end() ? std::u16string() : it->second;
}

std::vector<Mora> splitMoras(std::u16string_view pron, int* skipped) {
    std::vector<Mora> out;
    int skip = 0;
    size_t i = 0;
    while (i < pron.size()) {
        char16_t c = pron[i];
        // A long-vowel mark becomes a mora of its own that copies the previous vowel, or takes u
        // at the start or after ッ; after ン it copies N.
        if (c == u'ー') {
            Mora m;
            m.longVowel = true;
            m.kana = u"ー";
            m.vowel = out.empty() ? "" : out.back().vowel;
            if (m.vowel.empty() || m.vowel == "cl") {
                m.vowel = "u";
            }
            out.push_back(m);
            ++i;
            continue;
        }
        // The right single quote marks the previous mora devoiced and adds no mora; at the very
        // start it is ignored.
        if (c == u'’') {
            if (!out.empty()) {
                out.back().devoiced = true;
            }
            ++i;
            continue;
        }
        std::string cons, vowel;
        // The two-character try comes first, so "キャ" gives one ky+a mora rather than キ and a
        // separate small ャ. Example: "シャー" gives sh+a, then a long mora with vowel a.
        if (i + 1 < pron.size() && kanaMora(pron.substr(i, 2), &cons, &vowel)) {
            Mora m{cons, vowel, false, false, std::u16string(pron.substr(i, 2))};
            out.push_back(m);
            i += 2;
            continue;
        }
        if (kanaMora(pron.substr(i, 1), &cons, &vowel)) {
            Mora m{cons, vowel, false, false, std::u16string(pron.substr(i, 1))};
            out.push_back(m);
        } else {
            // Characters the table does not know are dropped and counted for *skipped.
            ++skip;
        }
        ++i;
    }
    // skipped may be null when the caller has no use for the count.
    if (skipped != nullptr) {
        *skipped = skip;
    }
    return out;
}

std::u16string toKatakana(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) {
        // Hiragana in this range sit 0x60 below their katakana, for example ぁ 0x3041 becomes ァ
        // 0x30A1. Everything else, katakana and ー included, passes through unchanged.
        if (c >= 0x3041 && c <= 0x3096) {
            c = static_cast<char16_t>(c + 0x60);
        }
    }
    return out;
}

bool isKatakana(std::u16string_view text) {
    for (char16_t c : text) {
        // Accepts only 0x30A1–0x30FA and ー, so spaces and other marks fail, and an empty text
        // returns false.
        if (!((c >= 0x30A1 && c <= 0x30FA) || c == u'ー')) {
            return false;
        }
    }
    return !text.empty();
}

}  // namespace mirelva::engine
