#pragma once

#include <string>
#include <vector>

namespace mirelva::text {

// A kind of fixed sound with the details and lengths a user can choose, in list order.
struct FixedSoundKind {
    std::u16string name;
    std::vector<std::u16string> details;
    std::vector<std::u16string> lengths;
};

// The five kinds in list order; a kind's index is its kind number.
const std::vector<FixedSoundKind>& fixedSoundKinds();

// kind × 16 + detail part, the detail part being detail × (number of lengths) + length: for
// the three tones detail × 2 + length, for the push-button tones the detail, for the chime 0.
// -1 when an index is outside the tables.
int fixedSoundNumber(int kind, int detail, int length);

// "＜定型音" + the number in ASCII digits + "＞".
std::u16string fixedSoundTag(int number);

}  // namespace mirelva::text
