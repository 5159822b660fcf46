#pragma once

#include <cstddef>
#include <string>

namespace mirelva::platform {
class Prompter;
}

namespace mirelva::synthesis {

// At most this many sentence rows (their edit controls are numbered 2000 to 6095).
inline constexpr size_t kMaxRows = 4096;
// At most this many characters (UTF-16 units, as the rows count them) in one row.
inline constexpr size_t kMaxRowChars = 1799;

// True when `adding` rows may join `current` ones; otherwise shows the limit message and the
// caller creates nothing.
bool checkRowsCanBeAdded(size_t current, size_t adding, platform::Prompter& prompter);

// True when the text fits in one row; otherwise shows the refusal message.
bool checkRowTextLength(const std::u16string& text, platform::Prompter& prompter);

// The two messages, as shown.
std::string rowLimitMessage();
std::string rowTextTooLongMessage();

}  // namespace mirelva::synthesis
