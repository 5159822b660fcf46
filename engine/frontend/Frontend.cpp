/*
 * Turns raw text into the word list and the utterance the engine speaks. words() normalises the
 * text, cuts ＜…＞ commands out into segments when textCommands is on, and runs each plain segment
 * line by line through MeCab, with user-word matches placed as fixed words between the analysed
 * stretches. The numeral, symbol and reading passes then run over the whole list. analyze() adds
 * phrase planning and buildUtterance. Impl owns the MeCab model, the tagger and one lattice reused
 * for every stretch; when any of them failed to open, words() returns an empty list.
 */
#include "engine/frontend/Frontend.h"

#include <mecab.h>

#include <algorithm>
#include <cstring>

#include "engine/frontend/Analysis.h"
#include "engine/frontend/Kana.h"
#include "platform/Text.h"

namespace mirelva::engine {

using platform::utf16ToUtf8;
using platform::utf8ToUtf16;

// Works in two passes. The first drops control characters, byte-order marks, noncharacters and
// lone surrogates, and unifies line breaks. The second widens each line separately, so "\n" never
// reaches toFullWidth.
std::u16string normalizeText(std::u16string_view text) {
    std::u16string kept;
    kept.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'\r') {
            // "\r\n" and a lone "\r" are both one line break.
            if (i + 1 < text.size() && text[i + 1] == u'\n') {
                continue;
            }
            kept.push_back(u'\n');
        } else if (c == u'\n') {
            kept.push_back(u'\n');
        } else if (c == u'\t') {
            kept.push_back(u' ');
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0xFEFF || c == 0xFFFE ||
                   c == 0xFFFF) {
            continue;  // control characters and byte-order marks are not text
        } else if (c >= 0xD800 && c <= 0xDBFF) {
            // A surrogate pair is kept whole; a lone surrogate is dropped.
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                kept.push_back(c);
                kept.push_back(text[++i]);
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            continue;
        } else {
            kept.push_back(c);
        }
    }
    // Line breaks are kept as they are; everything else half-width becomes full-width.
    std::u16string out;
    out.reserve(kept.size());
    size_t start = 0;
    // Example: "ab\ncd" becomes toFullWidth("ab"), "\n", toFullWidth("cd"). Text ending in "\n"
    // ends with one more, empty, widened piece.
    while (start <= kept.size()) {
        size_t nl = kept.find(u'\n', start);
        size_t end = nl == std::u16string::npos ? kept.size() : nl;
        out += platform::toFullWidth(std::u16string_view(kept).substr(start, end - start));
        if (nl == std::u16string::npos) {
            break;
        }
        out.push_back(u'\n');
        start = nl + 1;
    }
    return out;
}

namespace {

// One piece of the text after the text commands are taken out.
struct Segment {
    enum Kind { kText, kReading, kControl, kSound };
    Kind kind = kText;
    std::u16string text;     // kText: the text; kReading: the written form
    std::u16string reading;  // kReading
    int numerals = 0;        // kText: 0 = the modes' own, else the command's mode
    // kControl only; kSound leaves it 0.
    int32_t code = 0;
    // kControl: the range-checked level. kSound: the sound number, with fixed sounds offset by
    // 1024.
    int value = 0;
};

// Parses full-width or ASCII digits (the whole view); -1 when it is not a number.
int parseDigits(std::u16string_view s) {
    // At most six digits keeps the value below 1,000,000, so int cannot overflow. An empty view,
    // as in "＜速さ＞", is not a number.
    if (s.empty() || s.size() > 6) {
        return -1;
    }
    int v = 0;
    for (char16_t c : s) {
        int d = arabicDigitValue(c);
        if (d < 0) {
            return -1;
        }
        v = v * 10 + d;
    }
    return v;
}

bool startsWith(std::u16string_view s, std::u16string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Reads one command's inside (between "＜" and "＞"); false when it is not a command.
bool parseCommand(std::u16string_view inside, Segment* out) {
    struct ControlName {
        const char16_t* name;
        int32_t code;
        int low, high;
    };
    static const ControlName kControls[] = {
        {u"高さ", kControlPitch, 1, 5},      {u"速さ", kControlSpeed, 0, 9},
        {u"音量", kControlVolume, 0, 9},     {u"音質", kControlQuality, 0, 1},
        {u"抑揚", kControlIntonation, 0, 3},
    };
    for (const ControlName& c : kControls) {
        std::u16string_view name(c.name);
        if (startsWith(inside, name)) {
            int v = parseDigits(inside.substr(name.size()));
            if (v < c.low || v > c.high) {
                return false;
            }
            out->kind = Segment::kControl;
            out->code = c.code;
            out->value = v;
            return true;
        }
    }
    if (startsWith(inside, u"音片")) {
        int v = parseDigits(inside.substr(2));
        if (v < 1 || v > 1023) {
            return false;
        }
        out->kind = Segment::kSound;
        out->value = v;
        return true;
    }
    if (startsWith(inside, u"定型音")) {
        int v = parseDigits(inside.substr(3));
        if (v < 0 || v > 79) {
            return false;
        }
        out->kind = Segment::kSound;
        // Example: 定型音５ gives 1029, which keeps fixed sounds apart from the 音片 numbers 1–1023.
        out->value = 1024 + v;
        return true;
    }
    if (startsWith(inside, u"発音：")) {
        std::u16string_view rest = inside.substr(3);
        // The text is split at the last full-width colon, so the written form may itself contain
        // colons. An empty written form (colon at 0) is rejected.
        size_t colon = rest.rfind(u'：');
        if (colon == std::u16string_view::npos || colon == 0) {
            return false;
        }
        // Hiragana readings are accepted because they are converted first; an empty reading fails
        // isKatakana.
        std::u16string reading = toKatakana(rest.substr(colon + 1));
        if (!isKatakana(reading)) {
            return false;
        }
        out->kind = Segment::kReading;
        out->text = std::u16string(rest.substr(0, colon));
        out->reading = reading;
        return true;
    }
    // The modes match FrontendModes::numerals: 3 reads digit by digit, 2 reads digit groups with
    // place values.
    for (auto [prefix, mode] : {std::pair{u"棒読み：", 3}, std::pair{u"桁読み：", 2}}) {
        std::u16string_view p(prefix);
        if (startsWith(inside, p)) {
            out->kind = Segment::kText;
            out->text = std::u16string(inside.substr(p.size()));
            out->numerals = mode;
            return true;
        }
    }
    return false;
}

// Plain text between commands collects into one segment with numerals 0, so the caller's mode
// applies to it. Example: "あ＜速さ５＞い" gives the text "あ", a speed control of 5 and the text "い".
std::vector<Segment> splitCommands(const std::u16string& text, bool textCommands) {
    std::vector<Segment> out;
    Segment plain;
    auto flush = [&] {
        if (!plain.text.empty()) {
            out.push_back(plain);
            plain.text.clear();
        }
    };
    size_t i = 0;
    while (i < text.size()) {
        if (textCommands && text[i] == u'＜') {
            size_t close = text.find(u'＞', i + 1);
            // A "＜" inside the command would mean the brackets are not a pair.
            size_t reopen = text.find(u'＜', i + 1);
            // A ＜ that is unclosed, whose command does not parse, or that is followed by another ＜
            // before its ＞ is kept as an ordinary character. Scanning resumes at the next
            // character, so in "＜x＜速さ５＞" the second ＜ still opens a command.
            if (close != std::u16string::npos &&
                (reopen == std::u16string::npos || reopen > close)) {
                Segment cmd;
                if (parseCommand(std::u16string_view(text).substr(i + 1, close - i - 1), &cmd)) {
                    flush();
                    out.push_back(cmd);
                    i = close + 1;
                    continue;
                }
            }
        }
        plain.text.push_back(text[i]);
        ++i;
    }
    flush();
    return out;
}

// The dictionary-like fields of a user word's part of speech (1-16).
void userWordFields(int pos, Word* w) {
    struct Fields {
        const char *pos, *pos1, *pos2, *pos3, *ctype, *cform;
    };
    static const Fields kFields[] = {
        {"名詞", "一般", "*", "*", "*", "*"},
        {"名詞", "固有名詞", "人名", "姓", "*", "*"},
        {"名詞", "固有名詞", "人名", "名", "*", "*"},
        {"名詞", "固有名詞", "一般", "*", "*", "*"},
        {"名詞", "固有名詞", "地域", "一般", "*", "*"},
        {"名詞", "サ変接続", "*", "*", "*", "*"},
        {"副詞", "一般", "*", "*", "*", "*"},
        {"連体詞", "*", "*", "*", "*", "*"},
        {"接続詞", "*", "*", "*", "*", "*"},
        {"感動詞", "*", "*", "*", "*", "*"},
        {"動詞", "自立", "*", "*", "五段", "基本形"},
        {"動詞", "自立", "*", "*", "一段", "基本形"},
        {"動詞", "自立", "*", "*", "サ変・スル", "基本形"},
        {"形容詞", "自立", "*", "*", "形容詞・アウオ段", "基本形"},
        {"名詞", "形容動詞語幹", "*", "*", "*", "*"},
        {"記号", "一般", "*", "*", "*", "*"},
    };
    // Out-of-range values are clamped, so 0 gets the first row and 17 the last.
    const Fields& f = kFields[std::clamp(pos, 1, 16) - 1];
    w->pos = f.pos;
    w->pos1 = f.pos1;
    w->pos2 = f.pos2;
    w->pos3 = f.pos3;
    w->ctype = f.ctype;
    w->cform = f.cform;
}

// Builds a word with the given reading and fixedReading set. base is the surface, accent is 0, and
// the mora count comes from splitMoras on the reading.
Word fixedWord(const std::u16string& surface, const std::u16string& reading, int pos) {
    Word w;
    w.surface = surface;
    w.base = surface;
    userWordFields(pos, &w);
    w.pron = reading;
    w.moras = static_cast<int>(splitMoras(reading).size());
    w.accent = 0;
    w.chainRule = "*";
    w.chainFlag = 0;
    w.fixedReading = true;
    return w;
}

}  // namespace

struct Frontend::Impl {
    mecab_model_t* model = nullptr;
    mecab_t* tagger = nullptr;
    mecab_lattice_t* lattice = nullptr;
    std::string error;
    std::vector<UserWordEntry> userWords;  // longest surface first

    // Destroys the handles in the reverse of creation order, the lattice and tagger before the
    // model they came from; any of them may be null after a failed constructor.
    ~Impl() {
        if (lattice != nullptr) {
            mecab_lattice_destroy(lattice);
        }
        if (tagger != nullptr) {
            mecab_destroy(tagger);
        }
        if (model != nullptr) {
            mecab_model_destroy(model);
        }
    }

    // Where user words occur in `text`: [begin, end) index pairs and the entry, leftmost and
    // then longest first, not overlapping.
    struct Match {
        size_t begin, end;
        const UserWordEntry* entry;
    };
    // Greedy from the left: at each position the first entry that matches wins, which under the
    // longest-first order is the longest one, and a match then skips past its end. Example: with
    // 東京タワー and 東京, "東京タワーへ" yields one match, [0, 5).
    std::vector<Match> findUserWords(const std::u16string& text) const {
        std::vector<Match> out;
        size_t i = 0;
        while (i < text.size()) {
            const UserWordEntry* hit = nullptr;
            for (const UserWordEntry& e : userWords) {
                // compare shortens the count at the end of text, so a surface running past the end
                // never matches.
                if (text.compare(i, e.surface.size(), e.surface) == 0) {
                    hit = &e;
                    break;
                }
            }
            if (hit != nullptr) {
                out.push_back({i, i + hit->surface.size(), hit});
                i += hit->surface.size();
            } else {
                ++i;
            }
        }
        return out;
    }

    // MeCab on one stretch of text without user words.
    void analyseStretch(const std::u16string& text, int numerals, std::vector<Word>* out) {
        if (text.empty()) {
            return;
        }
        std::string utf8 = utf16ToUtf8(text);
        // Clears the shared lattice, which still holds the previous stretch, before setting this
        // one.
        mecab_lattice_clear(lattice);
        mecab_lattice_set_sentence2(lattice, utf8.data(), utf8.size());
        // A failed parse drops the stretch, and no words are added for it.
        if (mecab_parse_lattice(tagger, lattice) == 0) {
            return;
        }
        for (const mecab_node_t* n = mecab_lattice_get_bos_node(lattice); n != nullptr;
             n = n->next) {
            if (n->stat == MECAB_BOS_NODE || n->stat == MECAB_EOS_NODE) {
                continue;
            }
            Word w;
            w.surface = utf8ToUtf16(std::string_view(n->surface, n->length));
            w.numerals = numerals;
            const char* feature = n->feature != nullptr ? n->feature : "";
            // When applyFeature succeeds, splitEntry may turn the entry into several words, and
            // all of them are appended in order.
            if (applyFeature(&w, feature)) {
                for (Word& part : splitEntry(std::move(w), feature)) {
                    out->push_back(std::move(part));
                }
                continue;
            }
            // No reading in the dictionary: kana spell themselves, anything else is kept as an
            // unread symbol.
            std::u16string kana = toKatakana(w.surface);
            if (isKatakana(kana)) {
                w.pron = kana;
                w.moras = static_cast<int>(splitMoras(kana).size());
                w.accent = 0;
            } else {
                w.pos = "記号";
                w.pos1 = "一般";
                // A symbol keeps its surface but has no reading, so buildUtterance gets no moras
                // from it.
                w.pron.clear();
            }
            out->push_back(std::move(w));
        }
    }

    void analyseText(const std::u16string& text, int numerals, std::vector<Word>* out) {
        // Line breaks are separators of their own; the analyser would take them as spaces.
        size_t start = 0;
        while (true) {
            size_t nl = text.find(u'\n', start);
            // npos as the count takes the rest of the text. After a trailing "\n", the empty last
            // line adds nothing, because analyseStretch returns on empty text.
            analyseLine(text.substr(start, nl == std::u16string::npos ? nl : nl - start), numerals,
                        out);
            if (nl == std::u16string::npos) {
                return;
            }
            Word w;
            w.surface = u"\n";
            w.pos = "記号";
            w.pos1 = "改行";
            out->push_back(std::move(w));
            start = nl + 1;
        }
    }

    void analyseLine(const std::u16string& text, int numerals, std::vector<Word>* out) {
        size_t at = 0;
        for (const Match& m : findUserWords(text)) {
            // Stretches and user words alternate in text order; the stretch before a match may be
            // empty.
            analyseStretch(text.substr(at, m.begin - at), numerals, out);
            Word w = fixedWord(m.entry->surface, m.entry->reading, m.entry->partOfSpeech);
            w.numerals = numerals;
            out->push_back(std::move(w));
            at = m.end;
        }
        analyseStretch(text.substr(at), numerals, out);
    }
};

Frontend::Frontend(const std::string& dictionaryFolder) : impl_(std::make_unique<Impl>()) {
    // The folder is passed as a -d argument; on success the error string stays empty.
    std::string arg = "-d " + dictionaryFolder;
    impl_->model = mecab_model_new2(arg.c_str());
    if (impl_->model == nullptr) {
        // mecab_strerror(nullptr) reports the last error not tied to a tagger; a fixed message is
        // used when it gives none.
        const char* e = mecab_strerror(nullptr);
        impl_->error = e != nullptr ? e : "the dictionary cannot be opened";
        return;
    }
    impl_->tagger = mecab_model_new_tagger(impl_->model);
    impl_->lattice = mecab_model_new_lattice(impl_->model);
    if (impl_->tagger == nullptr || impl_->lattice == nullptr) {
        impl_->error = "the analyser cannot be created";
    }
}

Frontend::~Frontend() = default;

bool Frontend::ok() const {
    return impl_->model != nullptr && impl_->tagger != nullptr && impl_->lattice != nullptr;
}

const std::string& Frontend::error() const {
    return impl_->error;
}

void Frontend::setUserWords(std::vector<UserWordEntry> words) {
    std::vector<UserWordEntry> kept;
    for (UserWordEntry& e : words) {
        // Surfaces are normalised in the same way as the input text, so both are compared in the
        // same forms. Readings are converted from hiragana before the katakana check.
        e.surface = normalizeText(e.surface);
        e.reading = toKatakana(e.reading);
        if (e.surface.empty() || !isKatakana(e.reading) || e.partOfSpeech < 1 ||
            e.partOfSpeech > 16 || e.surface.find(u'\n') != std::u16string::npos) {
            continue;
        }
        kept.push_back(std::move(e));
    }
    // The sort is stable, so among surfaces of equal length the earlier entry wins in
    // findUserWords.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        return a.surface.size() > b.surface.size();
    });
    impl_->userWords = std::move(kept);
}

std::vector<Word> Frontend::words(std::u16string_view text, const FrontendModes& modes) {
    std::vector<Word> out;
    if (!ok()) {
        return out;
    }
    // Out-of-range modes fall back to 1, automatic; a 棒読み or 桁読み command overrides the mode for
    // its own text.
    int numerals = modes.numerals >= 1 && modes.numerals <= 3 ? modes.numerals : 1;
    for (const Segment& s : splitCommands(normalizeText(text), modes.textCommands)) {
        switch (s.kind) {
            case Segment::kText:
                impl_->analyseText(s.text, s.numerals != 0 ? s.numerals : numerals, &out);
                break;
            case Segment::kReading: {
                // A 発音 reading becomes a common noun, row 1 of the part-of-speech table.
                Word w = fixedWord(s.text, s.reading, 1);
                w.numerals = numerals;
                out.push_back(std::move(w));
                break;
            }
            case Segment::kControl:
            case Segment::kSound: {
                Word w;
                w.kind = s.kind == Segment::kControl ? Word::kControl : Word::kSound;
                w.code = s.code;
                w.value = s.value;
                out.push_back(std::move(w));
                break;
            }
        }
    }
    readNumerals(out);
    classifySymbols(out, modes.symbols, modes.separators);
    adjustReadings(out);
    return out;
}

Utterance Frontend::analyze(std::u16string_view text, const FrontendModes& modes) {
    std::vector<Word> w = words(text, modes);
    return buildUtterance(w, planPhrases(w));
}

}  // namespace mirelva::engine
