/*
 * Finds fragment names and fixed-sound tags in a sentence and uses that scan three ways:
 * splitSentence cuts the text into spoken pieces and sound tags, readableText drops the tags and
 * shows engine commands as their plain reading, and translateFragmentTags replaces fragment names
 * with numbered tags and reports whether any sound tag is present. All three go through scanTags,
 * passing callbacks for text characters, opening brackets, fragments and fixed sounds. Fragment
 * names match by prefix in FragmentList order, so the first listed match wins.
 */
#include "text/Notation.h"

#include <algorithm>
#include <optional>

#include "platform/Text.h"

namespace mirelva::text {
namespace {

constexpr char16_t kOpen = u'＜';
constexpr char16_t kClose = u'＞';
constexpr std::u16string_view kFixedSoundWord = u"定型音";
constexpr std::u16string_view kFixedWord = u"定型";

bool startsWith(std::u16string_view text, std::u16string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool isBlank(std::u16string_view piece) {
    for (char16_t c : piece) {
        if (c != u'\r' && c != u'\n' && c != u' ' && c != u'\u3000') {
            return false;
        }
    }
    return true;
}

std::u16string asciiDecimal(int n) {
    std::u16string out;
    for (char c : std::to_string(n)) {
        out += char16_t(c);
    }
    return out;
}

// The scan shared by splitting and translation. At each "＜" that has a "＞" somewhere after
// it: a fragment name found by lookupFragment makes onFragment(n) and skips to after the next
// "＞"; else "定型音" makes onFixedSound(whole tag) and skips likewise. Every other character
// goes to onText. onOpen sees every "＜" the scan reaches, with the text after it.
template <typename OnText, typename OnOpen, typename OnFragment, typename OnFixedSound>
void scanTags(std::u16string_view text, const FragmentList& fragments, OnText onText, OnOpen onOpen,
              OnFragment onFragment, OnFixedSound onFixedSound) {
    // A "＞" exists after position i exactly when i is before the last one.
    const size_t lastClose = text.rfind(kClose);
    size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        if (c != kOpen) {
            onText(c);
            ++i;
            continue;
        }
        const std::u16string_view after = text.substr(i + 1);
        onOpen(after);
        // With no "＞" after it, this "＜" is plain text.
        if (lastClose == std::u16string_view::npos || lastClose < i) {
            onText(c);
            ++i;
            continue;
        }
        // lastClose > i here, so close is never npos; everything up to it is consumed, so with a
        // fragment named X, "＜Xyz＞" becomes one fragment and yz is dropped.
        const size_t close = text.find(kClose, i + 1);
        if (int n = lookupFragment(fragments, after); n > 0) {
            onFragment(n);
            i = close + 1;
        } else if (startsWith(after, kFixedSoundWord)) {
            // The whole tag from "＜" through "＞" goes out unchanged.
            onFixedSound(text.substr(i, close + 1 - i));
            i = close + 1;
        } else {
            // A bracket that starts neither is text, and the scan resumes right after it so a
            // later "＜" inside can still match.
            onText(c);
            ++i;
        }
    }
}

// What an engine-read command shows to a reader; nullopt when `inside` (the text between the
// brackets) is no such command.
std::optional<std::u16string_view> readableCommand(std::u16string_view inside) {
    constexpr std::u16string_view kReading = u"発音：";
    if (startsWith(inside, kReading)) {
        const std::u16string_view rest = inside.substr(kReading.size());
        // Shows the text part up to the next "：", hiding the reading after it.
        return rest.substr(0, rest.find(u'：'));
    }
    for (std::u16string_view numeral : {u"棒読み：", u"桁読み："}) {
        if (startsWith(inside, numeral)) {
            return inside.substr(numeral.size());
        }
    }
    for (std::u16string_view control : {u"高さ", u"速さ", u"音量", u"音質", u"抑揚"}) {
        // std::min keeps the position within the view, since substr throws out_of_range past the
        // end.
        const std::u16string_view value = inside.substr(std::min(control.size(), inside.size()));
        const bool digits =
            !value.empty() && std::all_of(value.begin(), value.end(),
                                          [](char16_t c) { return c >= u'０' && c <= u'９'; });
        if (startsWith(inside, control) && digits) {
            // A control with full-width digits shows nothing.
            return std::u16string_view();
        }
    }
    return std::nullopt;
}

}  // namespace

int lookupFragment(const FragmentList& fragments, std::u16string_view afterBracket) {
    for (const auto& f : fragments.entries()) {
        // First match in list order wins; an empty name would match every text, which FragmentList
        // keeps out.
        if (startsWith(afterBracket, f.name)) {
            return f.number;
        }
    }
    return 0;
}

std::u16string fragmentTag(int number) {
    // The word and the ASCII decimal pass through toFullWidth together, between full-width
    // brackets.
    return kOpen + platform::toFullWidth(u"音片" + asciiDecimal(number)) + kClose;
}

std::vector<std::u16string> splitSentence(std::u16string_view text, bool textCommands,
                                          const FragmentList& fragments) {
    std::vector<std::u16string> pieces;
    // Without text commands the whole text is one piece, tags and all.
    if (!textCommands) {
        pieces.emplace_back(text);
        return pieces;
    }
    std::u16string buffer;
    auto closeBuffer = [&] {
        // A piece of only CR, LF, spaces or ideographic spaces is dropped, such as the space
        // between two adjacent tags; a piece with any other character keeps its blanks.
        if (!isBlank(buffer)) {
            pieces.push_back(buffer);
        }
        buffer.clear();
    };
    scanTags(
        text, fragments, [&](char16_t c) { buffer += c; }, [](std::u16string_view) {},
        [&](int n) {
            closeBuffer();
            pieces.push_back(fragmentTag(n));
        },
        [&](std::u16string_view tag) {
            closeBuffer();
            pieces.emplace_back(tag);
        });
    // Flushes the text after the last tag.
    closeBuffer();
    return pieces;
}

bool isFixedSoundPiece(std::u16string_view piece, bool textCommands) {
    // Matches the pieces splitSentence makes: fragment tags start with "＜音片" and fixed sounds with
    // "＜定型音".
    return textCommands && (startsWith(piece, u"＜音片") || startsWith(piece, u"＜定型音"));
}

std::u16string readableText(std::u16string_view text, const FragmentList& fragments) {
    std::u16string spoken;
    // First pass keeps only text, discarding fragment and fixed-sound tags.
    scanTags(
        text, fragments, [&](char16_t c) { spoken += c; }, [](std::u16string_view) {}, [](int) {},
        [](std::u16string_view) {});
    std::u16string out;
    size_t i = 0;
    while (i < spoken.size()) {
        const size_t open = spoken.find(kOpen, i);
        // close is npos also when no "＜" remains, so both cases append the rest and stop.
        const size_t close = open == std::u16string::npos ? open : spoken.find(kClose, open + 1);
        if (close == std::u16string::npos) {
            out.append(spoken, i);
            break;
        }
        const std::u16string_view inside =
            std::u16string_view(spoken).substr(open + 1, close - open - 1);
        const std::optional<std::u16string_view> shown = readableCommand(inside);
        out.append(spoken, i, open - i);
        if (shown) {
            out += *shown;
            i = close + 1;
        } else {
            out += kOpen;
            // An unknown bracket is kept and the search resumes after it, so "＜a＜発音：x：y＞" becomes
            // "＜ax".
            i = open + 1;
        }
    }
    return out;
}

TranslatedText translateFragmentTags(std::u16string_view text, const FragmentList& fragments) {
    TranslatedText out;
    out.text.reserve(text.size());
    scanTags(
        text, fragments, [&](char16_t c) { out.text += c; },
        [&](std::u16string_view after) {
            // Any "＜" followed by "定型" sets the flag, even one with no closing "＞" or not a full
            // "定型音" tag.
            if (startsWith(after, kFixedWord)) {
                out.hasSoundTags = true;
            }
        },
        [&](int n) {
            out.text += fragmentTag(n);
            out.hasSoundTags = true;
        },
        [&](std::u16string_view tag) { out.text += tag; });
    return out;
}

}  // namespace mirelva::text
