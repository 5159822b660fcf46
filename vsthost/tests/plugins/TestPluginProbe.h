// What tests ask the test plug-ins through effVendorSpecific.
#pragma once

#include <cstdint>

#include "vsthost/VstAbi.h"

namespace mirelva::vsthost {

// effVendorSpecific index: value names a probe, the answer is its reading.
constexpr std::int32_t kProbeQuery = 0x4D500001;
// effVendorSpecific index: ptr is a ProbeHostCall the plug-in forwards to the host callback.
constexpr std::int32_t kProbeCallHost = 0x4D500002;

enum Probe : std::int32_t {
    kProbeOpens,
    kProbeSampleRate,
    kProbeBlockSize,
    kProbeMains,
    kProbeMainsCalls,
    kProbeIdles,
    kProbeStarts,
    kProbeEntryId,
    kProbeCount
};

struct ProbeHostCall {
    std::int32_t opcode;
    std::int32_t index;
    VstIntPtr value;
    void* ptr;
};

}  // namespace mirelva::vsthost
