#pragma once

// The stored state of a plug-in instance, kept in the project file (the "atad" chunk of an
// effect slot). Two forms:
//  - chunk form, for plug-ins with program chunks: "VSTBANKDATA", the bypass byte, 3 reserved
//    zero bytes, the chunk size S (32-bit little-endian) and the S bytes of the bank chunk;
//  - parameter form, for any other plug-in: unique ID, program count P (32-bit little-endian),
//    P programs (parameter count K little-endian, 28-byte name, K big-endian floats) and the
//    program current before saving (little-endian).

#include "vsthost/BankFile.h"

#include <string>
#include <string_view>

namespace mirelva::vsthost {

inline constexpr int kStateOk = 0;
inline constexpr int kStateRejected = -1;  // does not fit the plug-in, or damaged

inline constexpr std::string_view kStateChunkMagic = "VSTBANKDATA";

// The state record of the plug-in: the chunk form when the plug-in has program chunks and
// gives a non-empty bank chunk, else the parameter form (which walks every program with
// setProgram and restores the program current before). Its size is the record's length.
std::string stateRecordBytes(PluginStateAccess& plugin);

// Applies a state record to the plug-in. A plug-in with program chunks takes the chunk form
// (bypass flag and bank chunk), the parameter form carrying its unique ID (written when it gave
// no chunk), or else a bare size and chunk; any other plug-in takes the parameter form, which
// must carry its unique ID. A record that does not fit or is damaged changes nothing and gives
// kStateRejected.
int readStateRecord(std::string_view record, PluginStateAccess& plugin);

}  // namespace mirelva::vsthost
