// Reads arbitrary bytes as program and bank files into stand-in plug-ins of several shapes;
// whatever a plug-in accepted must be written again in a form that reads back to the same bytes.
#include "vsthost/BankFile.h"
#include "vsthost/tests/BankFileFake.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using mirelva::vsthost::kFxOk;
using mirelva::vsthost::testing::FakePlugin;

namespace {

int32_t idFrom(std::string_view data) {
    if (data.size() < 20) {
        return 0;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(data.data() + 16);
    return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}

FakePlugin make(int32_t id, bool chunks, int programs, int params) {
    FakePlugin plugin(id, programs, params);
    plugin.chunks = chunks;
    return plugin;
}

void check(std::string_view data, bool bank, bool chunks, int programs, int params) {
    FakePlugin target = make(idFrom(data), chunks, programs, params);
    const int result = bank ? mirelva::vsthost::readBankBytes(data, target)
                            : mirelva::vsthost::readProgramBytes(data, target);
    if (result != kFxOk) {
        return;
    }
    auto written =
        bank ? mirelva::vsthost::bankFileBytes(target) : mirelva::vsthost::programFileBytes(target);
    if (!written) {
        std::abort();
    }
    // Names are not carried by chunk files, and an empty name in a bank does not rename, so
    // the second plug-in starts with the first one's names and nothing else.
    FakePlugin again = make(target.uniqueId(), chunks, programs, params);
    for (int p = 0; p < programs; ++p) {
        again.program(p).name = target.program(p).name;
    }
    if ((bank ? mirelva::vsthost::readBankBytes(*written, again)
              : mirelva::vsthost::readProgramBytes(*written, again)) != kFxOk) {
        std::abort();
    }
    auto rewritten =
        bank ? mirelva::vsthost::bankFileBytes(again) : mirelva::vsthost::programFileBytes(again);
    if (rewritten != written) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (bool bank : {false, true}) {
        check(bytes, bank, false, 2, 3);
        check(bytes, bank, true, 1, 0);
        check(bytes, bank, false, 1, 0);
    }
    return 0;
}
