#include "text/Notation.h"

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
        if (lastClose == std::u16string_view::npos || lastClose < i) {
            onText(c);
            ++i;
            continue;
        }
        const size_t close = text.find(kClose, i + 1);
        if (int n = lookupFragment(fragments, after); n > 0) {
            onFragment(n);
            i = close + 1;
        } else if (startsWith(after, kFixedSoundWord)) {
            onFixedSound(text.substr(i, close + 1 - i));
            i = close + 1;
        } else {
            onText(c);
            ++i;
        }
    }
}

}  // namespace

int lookupFragment(const FragmentList& fragments, std::u16string_view afterBracket) {
    for (const auto& f : fragments.entries()) {
        if (startsWith(afterBracket, f.name)) {
            return f.number;
        }
    }
    return 0;
}

std::u16string fragmentTag(int number) {
    return kOpen + platform::toFullWidth(u"音片" + asciiDecimal(number)) + kClose;
}

std::vector<std::u16string> splitSentence(std::u16string_view text, bool textCommands,
                                          const FragmentList& fragments) {
    std::vector<std::u16string> pieces;
    if (!textCommands) {
        pieces.emplace_back(text);
        return pieces;
    }
    std::u16string buffer;
    auto closeBuffer = [&] {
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
    closeBuffer();
    return pieces;
}

bool isFixedSoundPiece(std::u16string_view piece, bool textCommands) {
    return textCommands && (startsWith(piece, u"＜音片") || startsWith(piece, u"＜定型音"));
}

TranslatedText translateFragmentTags(std::u16string_view text, const FragmentList& fragments) {
    TranslatedText out;
    out.text.reserve(text.size());
    scanTags(
        text, fragments, [&](char16_t c) { out.text += c; },
        [&](std::u16string_view after) {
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
