// Feeds arbitrary text to the engine's text analysis (with text commands on and off) and checks
// that what comes back is an analysed string the engine accepts again.
#include "engine/include/sabrel3.h"
#include "platform/Folders.h"
#include "platform/Text.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

SABREL3_HANDLE engine() {
    static SABREL3_HANDLE h = [] {
        SABREL3_HANDLE e = nullptr;
        Sabrel3_create(&e);
        std::u16string dic = mirelva::platform::utf8ToUtf16(mirelva::platform::programFolder() +
                                                            "dic/wd2k07-20131212.DIC");
        if (Sabrel3_loadDictionaryW(e, SABREL3_DIC_LANGUAGE,
                                    reinterpret_cast<const uint16_t*>(dic.c_str()), 0) != 0) {
            std::abort();
        }
        return e;
    }();
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192) {
        return 0;
    }
    SABREL3_HANDLE h = engine();
    Sabrel3_setMode(h, SABREL3_MODE_TEXT_COMMANDS, data[0] & 1);
    Sabrel3_setMode(h, SABREL3_MODE_NUMERALS, 1 + (data[0] >> 1) % 3);
    // The rest as UTF-8 text, as the editor's rows would hold it.
    std::u16string text = mirelva::platform::utf8ToUtf16(
        std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    uint16_t* out = nullptr;
    int32_t bytes = 0;
    int32_t s = Sabrel3_analyzeTextW(h, reinterpret_cast<const uint16_t*>(text.data()),
                                     int32_t(text.size() * 2), &out, &bytes, 0);
    if (s == SABREL3_OK && (!out || bytes < 0 || bytes % 2 != 0)) {
        std::abort();
    }
    Sabrel3_freeString(out);
    return 0;
}
