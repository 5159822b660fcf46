/*
 * Converts an utterance to and from a katakana notation built of full-width marks. The marks are:
 * ’ after the nucleus mora, ＿ before a devoiced mora, ／ between phrases, ？ after a question, ・ and
 * 〔…〕 for words, ｜ between moras that would read as one, ［c v］ for moras without kana, ＠ with a
 * pause length before ， or ．, and ＜…＞ for control and sound commands. formatNotation writes these
 * marks phrase by phrase. Parser reads them back one mark or mora per step, keeping a little state
 * between steps: the open phrase, a pending ＿ or ＠, and where the current word starts.
 * sameUtterance compares two utterances field by field, for example to check a round trip.
 */
#include "engine/frontend/Notation.h"

#include <string>

#include "engine/frontend/Kana.h"
#include "platform/Text.h"

namespace mirelva::engine {

namespace {

// The marks of the notation, all full-width characters.
constexpr char16_t kNucleus = u'’';
constexpr char16_t kDevoiced = u'＿';
constexpr char16_t kPhraseSep = u'／';
constexpr char16_t kQuestion = u'？';
constexpr char16_t kPause = u'，';
constexpr char16_t kEnd = u'．';
constexpr char16_t kMark = u'＠';
constexpr char16_t kWordBreak = u'・';
constexpr char16_t kMoraBreak = u'｜';
constexpr char16_t kCodeOpen = u'〔';
constexpr char16_t kCodeClose = u'〕';
constexpr char16_t kEscapeOpen = u'［';
constexpr char16_t kEscapeClose = u'］';
constexpr char16_t kCommandOpen = u'＜';
constexpr char16_t kCommandClose = u'＞';

// A control command's name, its item code and the value range the notation allows. The writer
// drops, and the parser rejects, values outside that range.
struct ControlName {
    const char16_t* name;
    int32_t code;
    int low, high;
};
const ControlName kControls[] = {
    {u"高さ", kControlPitch, 1, 5},      {u"速さ", kControlSpeed, 0, 9},
    {u"音量", kControlVolume, 0, 9},     {u"音質", kControlQuality, 0, 1},
    {u"抑揚", kControlIntonation, 0, 3},
};

// The consonants an escaped mora may use. escape() also requires that the pair has no kana.
const char* const kConsonants[] = {"k",  "ky", "g",  "gy", "s",  "sh", "z", "j",  "t", "ts",
                                   "ch", "ty", "d",  "dy", "n",  "ny", "h", "hy", "f", "b",
                                   "by", "p",  "py", "m",  "my", "y",  "r", "ry", "w", "v"};

bool validConsonant(const std::string& c) {
    for (const char* k : kConsonants) {
        if (c == k) {
            return true;
        }
    }
    return false;
}

bool validVowel(const std::string& v) {
    return v == "a" || v == "i" || v == "u" || v == "e" || v == "o";
}

// Pads with zeros up to minDigits, then maps each ASCII digit to its full-width form. Example: (5,
// 2) gives "０５".
std::u16string fullWidthNumber(int v, int minDigits) {
    std::u16string digits;
    std::string ascii = std::to_string(v);
    while (static_cast<int>(ascii.size()) < minDigits) {
        ascii.insert(ascii.begin(), '0');
    }
    for (char c : ascii) {
        digits.push_back(static_cast<char16_t>(u'０' + (c - '0')));
    }
    return digits;
}

// Widens each byte to a char16_t, which suits ASCII text such as phoneme names and digits.
std::u16string ascii(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// The spelling of one mora: its own kana when that is what it sounds as, else the kana of its
// sound, else an escape with the phoneme names.
std::u16string moraText(const Mora& m) {
    if (m.longVowel) {
        return u"ー";
    }
    std::string c, v;
    // Keeping the stored kana when it reads back as the same sound preserves its spelling through
    // a round trip, and sameUtterance compares kana.
    if (!m.kana.empty() && kanaMora(m.kana, &c, &v) && c == m.consonant && v == m.vowel) {
        return m.kana;
    }
    std::u16string k = moraKana(m.consonant, m.vowel);
    if (!k.empty()) {
        return k;
    }
    return std::u16string(1, kEscapeOpen) + ascii(m.consonant) + u" " + ascii(m.vowel) +
           kEscapeClose;
}

// Example: pos 12 with type 0 and form -1 gives "〔12〕", and type 3 with a negative form gives
// "〔12.3.x〕". The parser rejects the three-field form when it repeats those defaults, so the short
// form is used for them.
std::u16string wordCode(const WordInfo& w) {
    std::string s = std::to_string(w.pos);
    if (w.conjugationType != 0 || w.conjugationForm != -1) {
        s += "." + std::to_string(w.conjugationType) + "." +
             (w.conjugationForm < 0 ? std::string("x") : std::to_string(w.conjugationForm));
    }
    return std::u16string(1, kCodeOpen) + ascii(s) + kCodeClose;
}

void formatPhrase(const AccentPhrase& p, std::u16string* out) {
    const int n = static_cast<int>(p.moras.size());
    std::u16string last;  // the mora written just before, when nothing followed it
    auto writeMoras = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const Mora& m = p.moras[i];
            std::u16string text = moraText(m);
            // ＿ and ’ separate the moras on either side of them, so after either one no ｜ is
            // needed and last is cleared.
            if (m.devoiced && !m.longVowel && validVowel(m.vowel)) {
                out->push_back(kDevoiced);
                last.clear();
            }
            std::string c, v;
            // If the previous one-character mora and this mora's first character would together
            // read as one two-character mora, a ｜ keeps them apart. This is needed because the
            // parser tries two characters first.
            if (last.size() == 1 && kanaMora(last + text.substr(0, 1), &c, &v)) {
                out->push_back(kMoraBreak);
            }
            *out += text;
            last = text;
            // accent is the 1-based number of the nucleus mora, so ’ goes right after it. An
            // accent of 0 writes no ’.
            if (p.accent == i + 1) {
                out->push_back(kNucleus);
                last.clear();
            }
        }
    };
    // Words are written in order. Moras before a word that belong to no word are written first and
    // closed by ・, so the parser starts the word after them. A word that overlaps the one before
    // it, is empty, or runs past the end is dropped, and its moras are written as plain moras.
    int at = 0;
    for (const WordInfo& w : p.words) {
        if (w.moraBegin < at || w.moraEnd <= w.moraBegin || w.moraEnd > n) {
            continue;  // not expressible: overlapping or empty
        }
        if (w.moraBegin > at) {
            writeMoras(at, w.moraBegin);
            out->push_back(kWordBreak);
            last.clear();
        }
        writeMoras(w.moraBegin, w.moraEnd);
        *out += wordCode(w);
        last.clear();
        at = w.moraEnd;
    }
    // Moras after the last word are written with neither a code nor ・.
    writeMoras(at, n);
    if (p.interrogative) {
        out->push_back(kQuestion);
    }
}

}  // namespace

// ／ goes only between two phrase items that have no other item between them. An empty phrase is
// skipped with continue and does not break that adjacency, while any other item resets
// lastWasPhrase.
std::u16string formatNotation(const Utterance& u) {
    std::u16string out;
    bool lastWasPhrase = false;
    for (const Item& it : u.items) {
        switch (it.kind) {
            case Item::kPhrase:
                if (it.phrase.moras.empty()) {
                    continue;
                }
                if (lastWasPhrase) {
                    out.push_back(kPhraseSep);
                }
                formatPhrase(it.phrase, &out);
                lastWasPhrase = true;
                continue;
            case Item::kPause:
            case Item::kSentenceEnd:
                // A negative length writes no ＠; the parser gives -1 when there is none. Otherwise
                // the length is written in tens of milliseconds with at least two digits, and the
                // remainder is dropped: both 250 and 255 give "＠２５".
                if (it.pauseMs >= 0) {
                    out.push_back(kMark);
                    out += fullWidthNumber(it.pauseMs / 10, 2);
                }
                out.push_back(it.kind == Item::kPause ? kPause : kEnd);
                break;
            case Item::kControl:
                // A control is written only when its value lies in its command's range. Otherwise
                // the item writes nothing.
                for (const ControlName& c : kControls) {
                    if (c.code == it.code && it.value >= c.low && it.value <= c.high) {
                        out += kCommandOpen;
                        out += c.name;
                        out += fullWidthNumber(it.value, 1);
                        out += kCommandClose;
                    }
                }
                break;
            case Item::kSound:
                // Values 1..1023 are fragments and are written as they are. Values 1024..1103 are
                // fixed sounds, written as their offset 0..79 from 1024. Any other value writes
                // nothing.
                if (it.value >= 1 && it.value <= 1023) {
                    out += u"＜音片" + fullWidthNumber(it.value, 1) + u"＞";
                } else if (it.value >= 1024 && it.value <= 1024 + 79) {
                    out += u"＜定型音" + fullWidthNumber(it.value - 1024, 1) + u"＞";
                }
                break;
        }
        lastWasPhrase = false;
    }
    return out;
}

namespace {

// Reads the notation left to right into u_, one mark or mora per step(). A phrase item is opened
// by the first mora after anything that closed the previous one (／, ，, ．, or a command), so
// inPhrase_ tells whether new moras still join the last item. A failing step leaves its message in
// error_ and pos_ where it stopped.
class Parser {
  public:
    explicit Parser(std::u16string_view text) : s_(text) {}

    // The checks after the loop catch a ＿ or ＠ left open at the end of the text. They report no
    // position, since pos_ is already past the end.
    bool run(Utterance* out, std::string* error) {
        while (pos_ < s_.size()) {
            if (!step()) {
                if (error != nullptr) {
                    *error = error_ + " at character " + std::to_string(pos_ + 1);
                }
                return false;
            }
        }
        if (pendingDevoice_) {
            return fail("\"＿\" is not followed by a mora", out, error);
        }
        if (pendingMark_ >= 0) {
            return fail("a pause mark is not followed by \"，\" or \"．\"", out, error);
        }
        closePhrase();
        *out = std::move(u_);
        return true;
    }

  private:
    bool fail(const std::string& what, Utterance*, std::string* error) {
        if (error != nullptr) {
            *error = what;
        }
        return false;
    }
    bool bad(const std::string& what) {
        error_ = what;
        return false;
    }

    // Valid only while inPhrase_, because then the last item is the open phrase.
    AccentPhrase* phrase() { return inPhrase_ ? &u_.items.back().phrase : nullptr; }

    void openPhrase() {
        Item item;
        item.kind = Item::kPhrase;
        u_.items.push_back(std::move(item));
        inPhrase_ = true;
        // segmentStart_ is the first mora not yet in a word. closed_ marks a phrase that has been
        // ended by ？.
        segmentStart_ = 0;
        closed_ = false;
    }

    void closePhrase() { inPhrase_ = false; }

    // Digits (full-width or ASCII) from pos_; false when there are none or too many.
    bool digits(int maxDigits, int* value) {
        int v = 0, count = 0;
        while (pos_ < s_.size()) {
            int d = arabicDigitValue(s_[pos_]);
            if (d < 0) {
                break;
            }
            // Example: with maxDigits 4, "２５，" gives 25 and leaves pos_ on "，". A fifth digit
            // fails.
            if (++count > maxDigits) {
                return false;
            }
            v = v * 10 + d;
            ++pos_;
        }
        *value = v;
        return count > 0;
    }

    // Opens a phrase when none is open, so the first mora after a break starts a new phrase item.
    // A pending ＿ is used up here, and only on a mora with a plain vowel that is not ー.
    bool addMora(Mora m) {
        if (!inPhrase_) {
            openPhrase();
        }
        AccentPhrase* p = phrase();
        if (closed_) {
            return bad("a phrase goes on after its \"？\"");
        }
        if (pendingDevoice_) {
            if (m.longVowel || !validVowel(m.vowel)) {
                return bad("\"＿\" before a mora that cannot lose its voice");
            }
            m.devoiced = true;
            pendingDevoice_ = false;
        }
        p->moras.push_back(std::move(m));
        return true;
    }

    bool step() {
        char16_t c = s_[pos_];
        // wasMora tells whether the previous step read a mora, which ’ and ｜ require. Each step
        // clears lastWasMora_, and only a mora sets it again.
        const bool wasMora = lastWasMora_;
        lastWasMora_ = false;
        // After ＿ only a mora may come, and none of these marks can start one. ｜ is checked in its
        // own case below.
        if (pendingDevoice_ &&
            (c == kDevoiced || c == kNucleus || c == kPhraseSep || c == kQuestion || c == kPause ||
             c == kEnd || c == kMark || c == kWordBreak || c == kCodeOpen || c == kCommandOpen)) {
            return bad("\"＿\" is not followed by a mora");
        }
        // A ＠ must be followed directly by ，, ． or another ＠.
        if (pendingMark_ >= 0 && c != kPause && c != kEnd && c != kMark) {
            return bad("a pause mark is not followed by \"，\" or \"．\"");
        }
        switch (c) {
            case kDevoiced:
                if (closed_ && inPhrase_) {
                    return bad("a phrase goes on after its \"？\"");
                }
                pendingDevoice_ = true;
                ++pos_;
                return true;
            case kNucleus: {
                AccentPhrase* p = phrase();
                if (p == nullptr || p->moras.empty() || closed_ || !wasMora) {
                    return bad("\"’\" does not follow a mora");
                }
                if (p->accent != 0) {
                    return bad("a phrase has two nuclei");
                }
                // Stores the 1-based number of the mora just read. Example: "ア’メ" gives accent 1
                // and "アメ’" gives 2.
                p->accent = static_cast<int>(p->moras.size());
                ++pos_;
                return true;
            }
            case kPhraseSep:
                if (!inPhrase_) {
                    return bad("\"／\" does not follow a phrase");
                }
                // ／ closes the phrase so that the next mora opens a new one. Something that starts
                // a mora must follow it.
                closePhrase();
                ++pos_;
                if (pos_ >= s_.size() || !startsMora()) {
                    return bad("\"／\" is not followed by a phrase");
                }
                return true;
            case kQuestion: {
                if (!inPhrase_ || closed_) {
                    return bad("\"？\" does not follow a phrase");
                }
                phrase()->interrogative = true;
                // closed_ turns any further mora, ＿, ’, ・ or word code into an error until a break
                // lets the next mora open a new phrase.
                closed_ = true;
                ++pos_;
                return true;
            }
            case kWordBreak: {
                AccentPhrase* p = phrase();
                if (p == nullptr || closed_ || static_cast<int>(p->moras.size()) <= segmentStart_) {
                    return bad("\"・\" does not follow a mora");
                }
                // ・ ends a stretch of moras that belongs to no word, and the next word code starts
                // after it.
                segmentStart_ = static_cast<int>(p->moras.size());
                ++pos_;
                lastWasMora_ = false;
                return true;
            }
            case kCodeOpen:
                return wordCode();
            case kMoraBreak:
                // Keeps two moras apart that would otherwise read as one ("ウ｜ィ").
                if (!wasMora || pendingDevoice_) {
                    return bad("\"｜\" does not follow a mora");
                }
                ++pos_;
                lastWasMora_ = false;
                // ＿ may not follow ｜. The writer puts ＿ first, and ＿ on its own already keeps the
                // moras apart.
                if (pos_ >= s_.size() || s_[pos_] == kDevoiced || !startsMora()) {
                    return bad("\"｜\" is not followed by a mora");
                }
                return true;
            case kMark: {
                ++pos_;
                int v = 0;
                if (!digits(4, &v)) {
                    return bad("\"＠\" is not followed by one to four digits");
                }
                if (pos_ >= s_.size() ||
                    (s_[pos_] != kPause && s_[pos_] != kEnd && s_[pos_] != kMark)) {
                    return bad("a pause mark is not followed by \"，\" or \"．\"");
                }
                // The digits count tens of milliseconds. The value waits in pendingMark_ for the ，
                // or ． that takes it, and a second ＠ replaces it.
                pendingMark_ = v * 10;
                return true;
            }
            case kPause:
            case kEnd: {
                // A pause or sentence end closes the phrase and becomes an item of its own,
                // carrying the pending length or -1.
                closePhrase();
                Item item;
                item.kind = c == kPause ? Item::kPause : Item::kSentenceEnd;
                item.pauseMs = pendingMark_;
                pendingMark_ = -1;
                u_.items.push_back(std::move(item));
                ++pos_;
                lastWasMora_ = false;
                return true;
            }
            case kCommandOpen:
                return command();
            case kEscapeOpen:
                return escape();
            default:
                break;
        }
        // A mora: two characters when they spell one, else one.
        std::string cons, vowel;
        Mora m;
        // ー repeats the vowel of the mora before it in the open phrase. When there is none, or
        // that mora is ッ ("cl"), it takes "u".
        if (c == u'ー') {
            AccentPhrase* p = phrase();
            m.longVowel = true;
            m.kana = u"ー";
            m.vowel = (p != nullptr && !p->moras.empty()) ? p->moras.back().vowel : "";
            if (m.vowel.empty() || m.vowel == "cl") {
                m.vowel = "u";
            }
            ++pos_;
        } else if (pos_ + 1 < s_.size() && kanaMora(s_.substr(pos_, 2), &cons, &vowel)) {
            m.consonant = cons;
            m.vowel = vowel;
            m.kana = std::u16string(s_.substr(pos_, 2));
            pos_ += 2;
        } else if (kanaMora(s_.substr(pos_, 1), &cons, &vowel)) {
            m.consonant = cons;
            m.vowel = vowel;
            m.kana = std::u16string(1, c);
            ++pos_;
        } else {
            return bad("unexpected character");
        }
        if (!addMora(std::move(m))) {
            return false;
        }
        lastWasMora_ = true;
        return true;
    }

    // Tells whether the character at pos_ can begin a mora, counting ＿ and ［. Used after ／ and ｜,
    // which must each be followed by one.
    bool startsMora() const {
        char16_t c = s_[pos_];
        std::string a, b;
        return c == kDevoiced || c == kEscapeOpen || c == u'ー' ||
               kanaMora(s_.substr(pos_, 1), &a, &b) ||
               (pos_ + 1 < s_.size() && kanaMora(s_.substr(pos_, 2), &a, &b));
    }

    // "〔pos〕" or "〔pos.type.form〕" (form a number or "x"), ASCII digits.
    bool wordCode() {
        AccentPhrase* p = phrase();
        // A word needs at least one mora since the last word or ・. It covers moras segmentStart_
        // up to the current count.
        if (p == nullptr || closed_ || static_cast<int>(p->moras.size()) <= segmentStart_) {
            return bad("a word code does not follow a mora");
        }
        size_t close = s_.find(kCodeClose, pos_ + 1);
        // The closing 〕 must come within 16 characters of the 〔.
        if (close == std::u16string_view::npos || close - pos_ > 16) {
            return bad("a word code is not closed");
        }
        std::u16string_view body = s_.substr(pos_ + 1, close - pos_ - 1);
        // These are the defaults for a one-field code: type 0, and form -1, written "x".
        int fields[3] = {0, 0, -1};
        int count = 0;
        size_t i = 0;
        while (true) {
            if (count >= 3) {
                return bad("a word code has too many fields");
            }
            int v = 0, n = 0;
            if (count == 2 && i < body.size() && body[i] == u'x') {
                v = -1;
                n = 1;
                ++i;
            } else {
                // Each field takes at most three digits, so a fourth digit is not "." and fails.
                // "x" is accepted only in the third field.
                while (i < body.size() && body[i] >= u'0' && body[i] <= u'9' && n < 3) {
                    v = v * 10 + (body[i] - u'0');
                    ++i;
                    ++n;
                }
            }
            if (n == 0) {
                return bad("a word code field is not a number");
            }
            fields[count++] = v;
            if (i == body.size()) {
                break;
            }
            if (body[i] != u'.') {
                return bad("a word code field is not a number");
            }
            ++i;
        }
        // Two fields are rejected, and so are three that spell out the defaults. This gives each
        // word a single spelling, the one wordCode writes.
        if (count == 2) {
            return bad("a word code has two fields");
        }
        if (count == 3 && fields[1] == 0 && fields[2] == -1) {
            return bad("a word code spells out empty fields");
        }
        WordInfo w;
        w.pos = fields[0];
        w.conjugationType = fields[1];
        w.conjugationForm = fields[2];
        w.moraBegin = segmentStart_;
        w.moraEnd = static_cast<int>(p->moras.size());
        p->words.push_back(w);
        segmentStart_ = w.moraEnd;
        pos_ = close + 1;
        lastWasMora_ = false;
        return true;
    }

    // "［consonant vowel］" for a mora that has no kana.
    bool escape() {
        size_t close = s_.find(kEscapeClose, pos_ + 1);
        // The closing ］ must come within 8 characters of the ［.
        if (close == std::u16string_view::npos || close - pos_ > 8) {
            return bad("an escaped mora is not closed");
        }
        std::u16string_view body = s_.substr(pos_ + 1, close - pos_ - 1);
        size_t space = body.find(u' ');
        if (space == std::u16string_view::npos) {
            return bad("an escaped mora is not \"consonant vowel\"");
        }
        std::string cons, vowel;
        for (char16_t ch : body.substr(0, space)) {
            if (ch < u'a' || ch > u'z') {
                return bad("an escaped mora has a bad consonant");
            }
            cons.push_back(static_cast<char>(ch));
        }
        for (char16_t ch : body.substr(space + 1)) {
            if (ch < u'a' || ch > u'z') {
                return bad("an escaped mora has a bad vowel");
            }
            vowel.push_back(static_cast<char>(ch));
        }
        // The consonant must be in kConsonants and the vowel plain, and the pair must have no
        // kana, so an escape never spells a mora that kana could.
        if (!validConsonant(cons) || !validVowel(vowel) || !moraKana(cons, vowel).empty()) {
            return bad("an escaped mora is not one without kana");
        }
        Mora m;
        m.consonant = cons;
        m.vowel = vowel;
        pos_ = close + 1;
        if (!addMora(std::move(m))) {
            return false;
        }
        lastWasMora_ = true;
        return true;
    }

    // Reads ＜name digit＞ for a control, or ＜音片n＞ or ＜定型音n＞ for a sound. Numbers here are
    // full-width only, and the closing ＞ must come within 12 characters. A command closes any open
    // phrase.
    bool command() {
        size_t close = s_.find(kCommandClose, pos_ + 1);
        if (close == std::u16string_view::npos || close - pos_ > 12) {
            return bad("a command is not closed");
        }
        std::u16string_view body = s_.substr(pos_ + 1, close - pos_ - 1);
        Item item;
        auto number = [&](std::u16string_view d, int* v) {
            if (d.empty() || d.size() > 4) {
                return false;
            }
            int x = 0;
            for (char16_t ch : d) {
                if (ch >= u'０' && ch <= u'９') {
                    x = x * 10 + (ch - u'０');
                } else {
                    return false;
                }
            }
            *v = x;
            return true;
        };
        bool found = false;
        for (const ControlName& c : kControls) {
            std::u16string_view name(c.name);
            if (body.substr(0, name.size()) == name) {
                int v;
                // A control takes exactly one digit, and it must be within its range.
                if (!number(body.substr(name.size()), &v) || v < c.low || v > c.high ||
                    body.size() != name.size() + 1) {
                    return bad("a control command has a bad value");
                }
                item.kind = Item::kControl;
                item.code = c.code;
                item.value = v;
                found = true;
            }
        }
        if (!found) {
            int v;
            std::u16string_view fragment(u"音片"), fixed(u"定型音");
            if (body.substr(0, fragment.size()) == fragment) {
                std::u16string_view d = body.substr(fragment.size());
                // Fragments are 1..1023 with no leading zero. Fixed sounds are 0..79 and are
                // stored as 1024 + n, the form formatNotation reads.
                if (!number(d, &v) || v < 1 || v > 1023 || d[0] == u'０') {
                    return bad("a sound fragment has a bad number");
                }
                item.kind = Item::kSound;
                item.value = v;
            } else if (body.substr(0, fixed.size()) == fixed) {
                std::u16string_view d = body.substr(fixed.size());
                if (!number(d, &v) || v > 79 || (d.size() > 1 && d[0] == u'０')) {
                    return bad("a fixed sound has a bad number");
                }
                item.kind = Item::kSound;
                item.value = 1024 + v;
            } else {
                return bad("unknown command");
            }
        }
        closePhrase();
        u_.items.push_back(std::move(item));
        pos_ = close + 1;
        lastWasMora_ = false;
        return true;
    }

    std::u16string_view s_;
    size_t pos_ = 0;
    Utterance u_;
    bool inPhrase_ = false;
    bool closed_ = false;  // the phrase has its "？"
    bool pendingDevoice_ = false;
    bool lastWasMora_ = false;
    int pendingMark_ = -1;
    int segmentStart_ = 0;
    std::string error_;
};

}  // namespace

// On failure *out is reset to an empty utterance, so it never holds a partial parse.
bool parseNotation(std::u16string_view text, Utterance* out, std::string* error) {
    Utterance result;
    Parser parser(text);
    if (!parser.run(&result, error)) {
        *out = Utterance();
        return false;
    }
    *out = std::move(result);
    return true;
}

// Compares every field of every item in order, including the phrase fields of non-phrase items,
// and returns false at the first difference.
bool sameUtterance(const Utterance& a, const Utterance& b) {
    if (a.items.size() != b.items.size()) {
        return false;
    }
    for (size_t i = 0; i < a.items.size(); ++i) {
        const Item& x = a.items[i];
        const Item& y = b.items[i];
        if (x.kind != y.kind || x.pauseMs != y.pauseMs || x.code != y.code || x.value != y.value) {
            return false;
        }
        const AccentPhrase& p = x.phrase;
        const AccentPhrase& q = y.phrase;
        if (p.accent != q.accent || p.interrogative != q.interrogative ||
            p.moras.size() != q.moras.size() || p.words.size() != q.words.size()) {
            return false;
        }
        for (size_t m = 0; m < p.moras.size(); ++m) {
            const Mora& r = p.moras[m];
            const Mora& s = q.moras[m];
            if (r.consonant != s.consonant || r.vowel != s.vowel || r.devoiced != s.devoiced ||
                r.longVowel != s.longVowel || r.kana != s.kana) {
                return false;
            }
        }
        for (size_t w = 0; w < p.words.size(); ++w) {
            const WordInfo& r = p.words[w];
            const WordInfo& s = q.words[w];
            if (r.pos != s.pos || r.conjugationType != s.conjugationType ||
                r.conjugationForm != s.conjugationForm || r.moraBegin != s.moraBegin ||
                r.moraEnd != s.moraEnd) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace mirelva::engine
