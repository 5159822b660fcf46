#pragma once

#include <string_view>

namespace mirelva::prosody {

// The label names of the phone codes the prosody library works with ("A", "kY", "QQ" …);
// nullptr for a code without a name.
const char* labelNameOf(int code);
// The first code with that name (so "Q" is 40 and "QQ" 51); −1 for an unknown name.
int labelCodeOf(std::string_view name);

}  // namespace mirelva::prosody
