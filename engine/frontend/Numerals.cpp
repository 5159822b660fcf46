// Numerals: runs of digits (arabic or kanji) become words that say the number.
//
// Mode 1 reads a number with place values ("２０２４" ニセン ニジュー ヨン), digit by digit when
// it has a leading zero or more than sixteen digits, and applies the sound changes before
// counters ("３本" サンボン, "２０日" ハツカ). Mode 2 always uses place values, mode 3 reads every
// digit. A decimal point is "テン", the digits after it are read one by one.

#include <string>

#include "engine/frontend/Analysis.h"
#include "engine/frontend/Kana.h"

namespace mirelva::engine {

namespace {

const char16_t* const kDigitReading[] = {u"ゼロ", u"イチ", u"ニ",   u"サン", u"ヨン",
                                         u"ゴ",   u"ロク", u"ナナ", u"ハチ", u"キュー"};
// The nucleus of a lone digit (0 = flat).
const int kDigitAccent[] = {1, 2, 1, 0, 1, 1, 2, 1, 2, 1};

int digitValue(char16_t c) {
    if (c >= u'０' && c <= u'９') {
        return c - u'０';
    }
    switch (c) {
        case u'〇':
        case u'零':
            return 0;
        case u'一':
            return 1;
        case u'二':
            return 2;
        case u'三':
            return 3;
        case u'四':
            return 4;
        case u'五':
            return 5;
        case u'六':
            return 6;
        case u'七':
            return 7;
        case u'八':
            return 8;
        case u'九':
            return 9;
        default:
            return -1;
    }
}

// 十 百 千 give their power of ten; 万 億 兆 their power of ten thousand (as 4, 8, 12).
int placeValue(char16_t c) {
    switch (c) {
        case u'十':
            return 1;
        case u'百':
            return 2;
        case u'千':
            return 3;
        case u'万':
            return 4;
        case u'億':
            return 8;
        case u'兆':
            return 12;
        default:
            return -1;
    }
}

bool isNumeralChar(char16_t c) {
    return digitValue(c) >= 0 || placeValue(c) >= 0;
}

// One spoken piece of a number.
struct Chunk {
    std::u16string pron;
    int accent = 0;
    int chain = 0;  // 0 starts a phrase, 1 joins
    bool unit = false;
    size_t digitLength = 0;  // "ニセン": the digit "ニ" and the place "セン" are two words
};

Word numberWord(const Chunk& c, int numerals) {
    Word w;
    w.surface = c.pron;
    w.base = c.pron;
    w.pos = "名詞";
    w.pos1 = "数";
    w.pron = c.pron;
    w.moras = static_cast<int>(splitMoras(c.pron).size());
    w.accent = c.accent;
    w.chainFlag = c.chain;
    w.chainRule = c.unit ? "C2" : "*";
    w.numerals = numerals;
    w.fixedReading = true;
    return w;
}

int moraCount(const std::u16string& s) {
    return static_cast<int>(splitMoras(s).size());
}

// The accent nuclei of tens and hundreds chunks by their digit; -1: after the last mora, 0 flat.
constexpr int kTenNucleus[10] = {0, 0, 1, 1, 1, -1, 0, 1, -1, 1};
constexpr int kHundredNucleus[10] = {0, -1, -1, 1, 1, -1, -1, 2, -1, 1};

// Reads one group of up to four digits (value 1-9999) as chunks with 千 百 十.
void readGroup(int v, bool beforeUnit, std::vector<Chunk>* out) {
    int digits[4] = {v / 1000, v / 100 % 10, v / 10 % 10, v % 10};
    for (int place = 3; place >= 0; --place) {
        int d = digits[3 - place];
        if (d == 0) {
            continue;
        }
        Chunk c;
        std::u16string lead = d == 1 ? u"" : kDigitReading[d];
        switch (place) {
            case 3:
                if (d == 1 && beforeUnit && v == 1000) {
                    c.pron = u"イッセン";
                } else if (d == 3) {
                    c.pron = u"サンゼン";
                } else if (d == 8) {
                    c.pron = u"ハッセン";
                } else {
                    c.pron = lead + u"セン";
                }
                c.accent = d == 1 ? 1 : moraCount(c.pron) - 1;
                break;
            case 2:
                if (d == 3) {
                    c.pron = u"サンビャク";
                } else if (d == 6) {
                    c.pron = u"ロッピャク";
                } else if (d == 8) {
                    c.pron = u"ハッピャク";
                } else {
                    c.pron = lead + u"ヒャク";
                }
                // 百, ニヒャク, ゴヒャク, ロッピャク and ハッピャク fall after their last mora
                // (which keeps its vowel voiced), ナナヒャク after its second.
                c.accent = kHundredNucleus[d] < 0 ? moraCount(c.pron) : kHundredNucleus[d];
                break;
            case 1:
                c.pron = lead + u"ジュー";
                c.accent = kTenNucleus[d] < 0 ? moraCount(c.pron) : kTenNucleus[d];
                break;
            default:
                c.pron = kDigitReading[d];
                c.accent = kDigitAccent[d];
                break;
        }
        if (place > 0 && d > 1) {
            c.digitLength = std::u16string(kDigitReading[d]).size();
            // サンゼン ハッセン ロッピャク: the digit's own spelling changes.
            if (c.pron.compare(0, c.digitLength, kDigitReading[d]) != 0) {
                c.digitLength = 2;  // ハッ ロッ
            }
        }
        out->push_back(c);
    }
}

// Place-value reading of a digit string without leading zeros (at most 16 digits).
std::vector<Chunk> readPlaceValues(const std::string& digits) {
    std::vector<Chunk> out;
    if (digits.empty() || digits.find_first_not_of('0') == std::string::npos) {
        out.push_back({kDigitReading[0], kDigitAccent[0], 0, false});
        return out;
    }
    static const char16_t* const kUnits[] = {u"", u"マン", u"オク", u"チョー"};
    int n = static_cast<int>(digits.size());
    int groups = (n + 3) / 4;
    for (int g = groups - 1; g >= 0; --g) {
        int end = n - g * 4;
        int begin = std::max(0, end - 4);
        int v = std::stoi(digits.substr(begin, end - begin));
        if (v == 0) {
            continue;
        }
        readGroup(v, g > 0, &out);
        if (g > 0) {
            Chunk unit{kUnits[g], 0, 1, true};
            if (g == 3) {
                // 一兆 八兆 十兆 double their consonant.
                std::u16string& last = out.back().pron;
                if (last == u"イチ") {
                    last = u"イッ";
                } else if (last == u"ハチ") {
                    last = u"ハッ";
                } else if (last.size() >= 3 && last.substr(last.size() - 3) == u"ジュー") {
                    last = last.substr(0, last.size() - 1) + u"ッ";
                }
            }
            out.push_back(unit);
        }
    }
    return out;
}

std::vector<Chunk> readDigitByDigit(const std::string& digits, bool joined) {
    std::vector<Chunk> out;
    for (size_t i = 0; i < digits.size(); ++i) {
        int d = digits[i] - '0';
        out.push_back({kDigitReading[d], kDigitAccent[d], joined && i > 0 ? 1 : 0, false});
    }
    return out;
}

// Kanji with place values ("三千五百") to a digit string; "" when it does not parse.
std::string kanjiToDigits(const std::u16string& s) {
    unsigned long long total = 0, section = 0, current = 0;
    bool pendingDigit = false;
    for (char16_t c : s) {
        int d = digitValue(c);
        if (d >= 0) {
            if (pendingDigit) {
                current = current * 10 + d;  // "二〇" inside a place-value numeral
            } else {
                current = d;
            }
            pendingDigit = true;
            continue;
        }
        int p = placeValue(c);
        if (p < 0) {
            return "";
        }
        if (p <= 3) {
            unsigned long long mult = p == 1 ? 10 : p == 2 ? 100 : 1000;
            section += (pendingDigit ? current : 1) * mult;
        } else {
            section += pendingDigit ? current : 0;
            if (section == 0) {
                section = 1;
            }
            unsigned long long mult = p == 4 ? 10000ULL : p == 8 ? 100000000ULL : 1000000000000ULL;
            total += section * mult;
            section = 0;
        }
        current = 0;
        pendingDigit = false;
    }
    section += current;
    total += section;
    if (total > 9999999999999999ULL) {
        return "";
    }
    return std::to_string(total);
}

// --- Counters -------------------------------------------------------------------------

enum CounterClass {
    kPlain,    // no change
    kHGroup,   // 本 杯 匹: ッ+p after 1 6 8 10 100, b after 3 and ン
    kFun,      // 分 泊 発: ッ+p after 1 6 8 10 100, p after 3 4 and ン
    kKGroup,   // 個 回 件: ッ after 1 6 8 10 100
    kKVoiced,  // 階 軒: like kKGroup, voiced after 3
    kSGroup,   // 冊 歳 頭 点: ッ after 1 8 10
    kSVoiced,  // 足: like kSGroup, voiced after 3
    kTime,     // 時 時間: 4 ヨ, 7 シチ, 9 ク
    kMonth,    // 月: 4 シ, 7 シチ, 9 ク
    kYo,       // 年 円 人: 4 ヨ
    kDay,      // 日: native day names
    kPerson,   // 人: ヒトリ フタリ, 4 ヨ
    kTsu,      // つ: native numbers
    kJu,       // ページ キロ: ッ after 10, and after 100 before a k
};

struct Counter {
    const char16_t* surface;
    CounterClass kind;
};

const Counter kCounters[] = {
    {u"本", kHGroup},   {u"杯", kHGroup},     {u"匹", kHGroup},   {u"発", kFun},
    {u"泊", kFun},      {u"分", kFun},        {u"個", kKGroup},   {u"回", kKGroup},
    {u"件", kKGroup},   {u"曲", kKGroup},     {u"ヶ月", kKGroup}, {u"カ月", kKGroup},
    {u"か月", kKGroup}, {u"ヵ月", kKGroup},   {u"ヶ所", kKGroup}, {u"カ所", kKGroup},
    {u"か所", kKGroup}, {u"箇所", kKGroup},   {u"階", kKVoiced},  {u"軒", kKVoiced},
    {u"冊", kSGroup},   {u"歳", kSGroup},     {u"才", kSGroup},   {u"頭", kSGroup},
    {u"点", kSGroup},   {u"週", kSGroup},     {u"週間", kSGroup}, {u"通", kSGroup},
    {u"着", kSGroup},   {u"足", kSVoiced},    {u"時", kTime},     {u"時間", kTime},
    {u"月", kMonth},    {u"年", kYo},         {u"円", kYo},       {u"人", kPerson},
    {u"日", kDay},      {u"つ", kTsu},        {u"ページ", kJu},   {u"キロ", kJu},
    {u"センチ", kJu},   {u"パーセント", kJu}, {u"％", kJu},       {u"ポイント", kJu},
};

const Counter* findCounter(const std::u16string& s) {
    for (const Counter& c : kCounters) {
        if (s == c.surface) {
            return &c;
        }
    }
    return nullptr;
}

bool endsWith(const std::u16string& s, std::u16string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void replaceTail(std::u16string* s, size_t n, std::u16string_view by) {
    s->replace(s->size() - n, n, by);
}

// Doubles the last consonant of a number ending in 1, 8, 10, 100 (and 6 when `six`).
bool geminate(std::u16string* last, bool six, bool hundred) {
    if (endsWith(*last, u"イチ")) {
        replaceTail(last, 2, u"イッ");
    } else if (endsWith(*last, u"ハチ")) {
        replaceTail(last, 2, u"ハッ");
    } else if (six && endsWith(*last, u"ロク")) {
        replaceTail(last, 2, u"ロッ");
    } else if (endsWith(*last, u"ジュー")) {
        replaceTail(last, 3, u"ジュッ");
    } else if (hundred && endsWith(*last, u"ヒャク")) {
        replaceTail(last, 3, u"ヒャッ");
    } else {
        return false;
    }
    return true;
}

// The first kana of `pron` with its consonant changed: "ホ" -> "ポ" / "ボ".
std::u16string shiftFirst(const std::u16string& pron, bool toP) {
    static const std::u16string kH = u"ハヒフヘホカキクケコサシスセソ";
    static const std::u16string kP = u"パピプペポ";
    static const std::u16string kB = u"バビブベボガギグゲゴザジズゼゾ";
    if (pron.empty()) {
        return pron;
    }
    size_t i = kH.find(pron[0]);
    if (i == std::u16string::npos) {
        return pron;
    }
    std::u16string out = pron;
    if (toP && i < 5) {
        out[0] = kP[i];
    } else if (!toP) {
        out[0] = kB[i];
    }
    return out;
}

// Applies the counter's sound changes to the number's chunks and the counter word.
void applyCounter(const Counter& counter, unsigned long long value, bool afterMonth,
                  std::vector<Chunk>* chunks, Word* cw) {
    if (chunks->empty()) {
        return;
    }
    std::u16string& last = chunks->back().pron;
    std::u16string& cp = cw->pron;
    const unsigned long long ones = value % 10;
    switch (counter.kind) {
        case kPlain:
            return;
        case kJu:
            if (endsWith(last, u"ジュー")) {
                replaceTail(&last, 3, u"ジュッ");
            } else if (endsWith(last, u"ヒャク") && !cp.empty() &&
                       std::u16string_view(u"カキクケコ").find(cp[0]) !=
                           std::u16string_view::npos) {
                replaceTail(&last, 3, u"ヒャッ");
            }
            return;
        case kHGroup:
            if (geminate(&last, true, true)) {
                cp = shiftFirst(cp, true);
            } else if (endsWith(last, u"サン") || endsWith(last, u"セン") ||
                       endsWith(last, u"マン") || endsWith(last, u"ゼン")) {
                cp = shiftFirst(cp, false);
            }
            return;
        case kFun:
            if (geminate(&last, true, true) || endsWith(last, u"サン") || endsWith(last, u"ヨン") ||
                endsWith(last, u"セン") || endsWith(last, u"マン")) {
                cp = shiftFirst(cp, true);
            }
            return;
        case kKGroup:
        case kKVoiced:
            if (!geminate(&last, true, true) && counter.kind == kKVoiced &&
                endsWith(last, u"サン")) {
                cp = shiftFirst(cp, false);
            }
            return;
        case kSGroup:
        case kSVoiced:
            if (!geminate(&last, false, false) && counter.kind == kSVoiced &&
                endsWith(last, u"サン")) {
                cp = shiftFirst(cp, false);
            }
            return;
        case kTime:
        case kMonth:
        case kYo:
        case kPerson:
            if (endsWith(last, u"ヨン")) {
                if (counter.kind == kMonth) {
                    replaceTail(&last, 2, u"シ");
                } else {
                    replaceTail(&last, 2, u"ヨ");
                }
            } else if ((counter.kind == kTime || counter.kind == kMonth) &&
                       endsWith(last, u"キュー")) {
                replaceTail(&last, 3, u"ク");
            } else if ((counter.kind == kTime || counter.kind == kMonth ||
                        counter.kind == kPerson) &&
                       endsWith(last, u"ナナ")) {
                replaceTail(&last, 2, u"シチ");
            }
            if (counter.kind == kPerson && (value == 1 || value == 2)) {
                chunks->back().pron = value == 1 ? u"ヒトリ" : u"フタリ";
                chunks->back().accent = value == 1 ? 2 : 3;
                cp.clear();
            }
            return;
        case kDay: {
            static const char16_t* const kDays[] = {nullptr,   u"ツイタチ", u"フツカ", u"ミッカ",
                                                    u"ヨッカ", u"イツカ",   u"ムイカ", u"ナノカ",
                                                    u"ヨーカ", u"ココノカ", u"トーカ"};
            const char16_t* whole = nullptr;
            if (value == 1 && !afterMonth) {
                whole = u"イチニチ";  // a date "十月一日" is ツイタチ
            } else if (value >= 1 && value <= 10) {
                whole = kDays[value];
            } else if (value == 20) {
                whole = u"ハツカ";
            }
            if (whole != nullptr) {
                chunks->clear();
                bool fourMoras = value == 1;
                chunks->push_back({whole, fourMoras ? 4 : 0, 0, false});
                cp.clear();
            } else if (ones == 4 && value < 100 && endsWith(last, u"ヨン")) {
                last = u"ヨッカ";
                cp.clear();
            }
            return;
        }
        case kTsu: {
            static const char16_t* const kTsuNames[] = {nullptr,   u"ヒトツ",  u"フタツ", u"ミッツ",
                                                        u"ヨッツ", u"イツツ",  u"ムッツ", u"ナナツ",
                                                        u"ヤッツ", u"ココノツ"};
            if (value >= 1 && value <= 9) {
                chunks->clear();
                chunks->push_back({kTsuNames[value], 2, 0, false});
                cp.clear();
            } else if (value == 10) {
                chunks->clear();
                chunks->push_back({u"トー", 1, 0, false});
                cp.clear();
            }
            return;
        }
    }
}

// The text of a run of number words, or "" when `w` does not belong to one.
bool isNumberWord(const Word& w) {
    if (w.kind != Word::kText || w.fixedReading || w.surface.empty()) {
        return false;
    }
    for (char16_t c : w.surface) {
        if (!isNumeralChar(c)) {
            return false;
        }
    }
    // Arabic digits are always numbers; kanji ones only when the analyser says so.
    return digitValue(w.surface[0]) >= 0 && w.surface[0] >= u'０' && w.surface[0] <= u'９'
               ? true
               : w.pos1 == "数";
}

bool isArabic(char16_t c) {
    return c >= u'０' && c <= u'９';
}

// How many arabic digits the number words from `i` on hold before anything else.
size_t arabicDigitsFrom(const std::vector<Word>& words, size_t i) {
    size_t n = 0;
    for (; i < words.size() && isNumberWord(words[i]); ++i) {
        for (char16_t c : words[i].surface) {
            if (!isArabic(c)) {
                return n;
            }
            ++n;
        }
    }
    return n;
}

}  // namespace

void readNumerals(std::vector<Word>& words) {
    std::vector<Word> out;
    out.reserve(words.size());
    size_t i = 0;
    while (i < words.size()) {
        if (!isNumberWord(words[i])) {
            // "十月一日" is a date: ツイタチ.
            if (words[i].surface == u"一日" && !words[i].fixedReading && !out.empty() &&
                endsWith(out.back().surface, u"月") && words[i].numerals == 1) {
                words[i].pron = u"ツイタチ";
                words[i].moras = 4;
                words[i].accent = 4;
            }
            out.push_back(std::move(words[i]));
            ++i;
            continue;
        }
        const int mode = words[i].numerals;
        // Gather the run: number words, thousands separators "，" followed by three digits,
        // and one decimal point "．" followed by digits.
        std::u16string integer, fraction;
        bool inFraction = false;
        size_t j = i;
        while (j < words.size() && words[j].numerals == mode) {
            const Word& w = words[j];
            if (isNumberWord(w)) {
                (inFraction ? fraction : integer) += w.surface;
                ++j;
                continue;
            }
            if (j + 1 < words.size() && isNumberWord(words[j + 1]) && !integer.empty() &&
                (isArabic(integer.back()) || w.surface == u"・")) {
                if (w.surface == u"，" && !inFraction && arabicDigitsFrom(words, j + 1) == 3) {
                    ++j;  // a thousands separator
                    continue;
                }
                if ((w.surface == u"．" || w.surface == u"・") && !inFraction) {
                    inFraction = true;
                    ++j;
                    continue;
                }
            }
            break;
        }
        // Digits of the integer part.
        bool hasPlaces = false;
        for (char16_t c : integer) {
            if (placeValue(c) >= 0) {
                hasPlaces = true;
            }
        }
        std::string digits;
        if (hasPlaces) {
            digits = kanjiToDigits(integer);
        } else {
            for (char16_t c : integer) {
                digits.push_back(static_cast<char>('0' + digitValue(c)));
            }
        }
        std::string fractionDigits;
        for (char16_t c : fraction) {
            int d = digitValue(c);
            if (d >= 0) {
                fractionDigits.push_back(static_cast<char>('0' + d));
            }
        }
        std::vector<Chunk> chunks;
        bool counted = false;
        if (digits.empty()) {
            // Place-value kanji that do not form a number: keep the words as analysed.
            for (size_t k = i; k < j; ++k) {
                out.push_back(std::move(words[k]));
            }
            i = j;
            continue;
        }
        if (mode == 3) {
            chunks = readDigitByDigit(digits, true);
        } else {
            size_t firstNonZero = digits.find_first_not_of('0');
            bool leadingZero = digits.size() > 1 && digits[0] == '0';
            if (mode == 1 && (leadingZero || digits.size() > 16)) {
                chunks = readDigitByDigit(digits, false);
            } else {
                std::string trimmed = firstNonZero == std::string::npos
                                          ? std::string("0")
                                          : digits.substr(firstNonZero);
                if (trimmed.size() > 16) {
                    chunks = readDigitByDigit(digits, false);
                } else {
                    chunks = readPlaceValues(trimmed);
                    counted = mode == 1 && fractionDigits.empty();
                }
            }
        }
        if (!fractionDigits.empty()) {
            if (chunks.size() == 1 && chunks[0].pron == u"ゼロ") {
                chunks[0].pron = u"レー";
            }
            geminate(&chunks.back().pron, false, false);  // "1.5" イッテンゴ
            chunks.push_back({u"テン", 0, 1, false});
            std::vector<Chunk> f = readDigitByDigit(fractionDigits, true);
            chunks.insert(chunks.end(), f.begin(), f.end());
        }
        // A counter right after the number changes its sound, and maybe the number's.
        Word* counterWord = nullptr;
        if (counted && j < words.size() && words[j].kind == Word::kText && !words[j].fixedReading) {
            if (const Counter* c = findCounter(words[j].surface)) {
                unsigned long long value = digits.size() <= 18 ? std::stoull(digits) : 0;
                counterWord = &words[j];
                bool afterMonth = !out.empty() && endsWith(out.back().surface, u"月");
                applyCounter(*c, value, afterMonth, &chunks, counterWord);
            }
        }
        for (Chunk& c : chunks) {
            if (c.digitLength > 0 && c.digitLength < c.pron.size()) {
                Chunk place = c;
                place.pron = c.pron.substr(c.digitLength);
                place.chain = 1;
                place.unit = false;
                c.pron.resize(c.digitLength);
                out.push_back(numberWord(c, mode));
                Word w = numberWord(place, mode);
                w.accent = 0;
                out.push_back(std::move(w));
            } else {
                out.push_back(numberWord(c, mode));
            }
        }
        if (counterWord != nullptr) {
            Word cw = std::move(*counterWord);
            cw.fixedReading = true;
            if (!cw.pron.empty()) {
                cw.moras = static_cast<int>(splitMoras(cw.pron).size());
                cw.chainFlag = 1;
                out.push_back(std::move(cw));
            }
            ++j;
        }
        i = j;
    }
    words = std::move(out);
}

}  // namespace mirelva::engine
