// Reads arbitrary bytes as the user dictionary "UserDict.lad": a load either takes every line
// as a word the engine accepts, or refuses the file naming a line inside it; it never writes
// the file, and a refused file is never created over.
#include "engine/UserDictionary.h"
#include "platform/Files.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using mirelva::engine::UserDictionary;
    using mirelva::engine::UserDictionaryRead;
    static const std::string path = "/tmp/fuzz_user_dictionary." + std::to_string(getpid());
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!mirelva::platform::writeFileAtomically(path, bytes))
        std::abort();
    UserDictionary dictionary;
    const UserDictionaryRead read = dictionary.load(path);
    const auto lines = std::count(bytes.begin(), bytes.end(), '\n') + 1;
    if (read.ok()) {
        for (const auto& word : dictionary.words()) {
            if (!mirelva::engine::checkUserWord(word).empty())
                std::abort();
        }
    } else if (read.status != UserDictionaryRead::Status::Damaged || read.line < 1 ||
               read.line > lines || !dictionary.words().empty() || UserDictionary::create(path)) {
        std::abort();
    }
    if (mirelva::platform::readWholeFile(path) != std::string(bytes))
        std::abort();
    std::remove(path.c_str());
    return 0;
}
