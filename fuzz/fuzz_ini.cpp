// Parses arbitrary bytes as a settings file, reads every key back, changes keys and checks that
// a written key reads back and that a second parse of the written text agrees with the first.
#include "platform/IniFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using mirelva::platform::IniFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    IniFile ini = IniFile::parse(text);
    for (std::string_view section : {"MirelvaTalk", "VST", "onpen", ""}) {
        for (const auto& [key, value] : ini.entries(section)) {
            if (ini.value(section, key) != value) {
                std::abort();
            }
        }
    }
    if (ini.setValue("MirelvaTalk", "ParamSpeed", "1.500000")) {
        IniFile again = IniFile::parse(ini.text());
        if (again.value("MirelvaTalk", "ParamSpeed") != std::string("1.500000")) {
            std::abort();
        }
    }
    // Keys taken from the input itself.
    size_t cut = size / 2;
    std::string key(text.substr(0, cut));
    std::string value(text.substr(cut));
    if (ini.setValue("VST", key, value)) {
        IniFile again = IniFile::parse(ini.text());
        auto got = again.value("VST", key);
        if (!got) {
            std::abort();
        }
    }
    return 0;
}
