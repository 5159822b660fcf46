// Reads arbitrary bytes as a stored plug-in state into stand-in plug-ins with and without
// program chunks; an accepted record must be written again in a form that reads back to the
// same bytes.
#include "vsthost/StateRecord.h"
#include "vsthost/tests/BankFileFake.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using mirelva::vsthost::kStateOk;
using mirelva::vsthost::testing::FakePlugin;

namespace {

int32_t idFrom(std::string_view data) {
    if (data.size() < 4) {
        return 0;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    return int32_t(uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
}

void check(std::string_view data, bool chunks, int programs, int params) {
    FakePlugin target(idFrom(data), programs, params);
    target.chunks = chunks;
    if (mirelva::vsthost::readStateRecord(data, target) != kStateOk) {
        return;
    }
    const std::string written = mirelva::vsthost::stateRecordBytes(target);
    FakePlugin again(target.uniqueId(), programs, params);
    again.chunks = chunks;
    if (mirelva::vsthost::readStateRecord(written, again) != kStateOk ||
        mirelva::vsthost::stateRecordBytes(again) != written) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check(bytes, false, 3, 4);
    check(bytes, false, 1, 0);
    check(bytes, true, 1, 1);
    return 0;
}
