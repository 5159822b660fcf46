// Reads arbitrary bytes as a project file: nothing may be read past the input, and what is
// taken from it must fit inside it.
#include "document/ProjectFile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const mirelva::document::ProjectContents contents = mirelva::document::parseProject(bytes);
    std::size_t taken = 0;
    for (const auto& record : contents.records)
        taken += 2 * record.text.size() + record.state.size() + 8;
    for (const auto* actions : {&contents.voiceActions, &contents.mixerActions}) {
        for (const auto& action : *actions)
            taken += action.state.size();
    }
    if (taken > size)
        std::abort();
    return 0;
}
