/*
 * Holds the fixed-sound choices a user picks from and turns a chosen kind, detail and length into
 * a fixed-sound number and its tag. The table is built once on first use. Each kind owns a block
 * of 16 numbers, within which details are laid out by that kind's number of lengths.
 */
#include "text/FixedSound.h"

namespace mirelva::text {
namespace {

// 16 is what the largest kinds fill: eight notes × two lengths, or sixteen push-button keys × one
// length.
constexpr int kNumbersPerKind = 16;

std::vector<FixedSoundKind> makeKinds() {
    const std::vector<std::u16string> scale = {u"ラ", u"シ",   u"ド", u"レ",
                                               u"ミ", u"ファ", u"ソ", u"ラ"};
    const std::vector<std::u16string> toneLengths = {u"100ms", u"400ms"};
    return {
        {u"三角波(ポ)", scale, toneLengths},
        {u"矩形波(ピ)", scale, toneLengths},
        {u"正弦波(ブ)", scale, toneLengths},
        {u"PB音",
         {u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"*", u"#", u"A", u"B", u"C",
          u"D"},
         {u"400ms"}},
        {u"ピンポン音", {u"--"}, {u"800ms"}},
    };
}

// Testing index >= 0 before the cast keeps a negative index from wrapping to a huge size_t.
bool inRange(int index, size_t count) {
    return index >= 0 && size_t(index) < count;
}

}  // namespace

const std::vector<FixedSoundKind>& fixedSoundKinds() {
    static const std::vector<FixedSoundKind> kinds = makeKinds();
    return kinds;
}

int fixedSoundNumber(int kind, int detail, int length) {
    const auto& kinds = fixedSoundKinds();
    if (!inRange(kind, kinds.size())) {
        return -1;
    }
    const FixedSoundKind& k = kinds[size_t(kind)];
    if (!inRange(detail, k.details.size()) || !inRange(length, k.lengths.size())) {
        return -1;
    }
    // E.g. kind 1, detail 3, length 1: 16 + 3 × 2 + 1 = 23; kind 3, detail 11 with one length: 48
    // + 11 = 59.
    return kind * kNumbersPerKind + detail * int(k.lengths.size()) + length;
}

std::u16string fixedSoundTag(int number) {
    std::u16string tag = u"＜定型音";
    // to_string gives ASCII digits, each widened to char16_t unchanged.
    for (char c : std::to_string(number)) {
        tag += char16_t(c);
    }
    return tag + u"＞";
}

}  // namespace mirelva::text
