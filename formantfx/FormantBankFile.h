// The preset folder of Quellin and its "FormantDef" bank files: a VST 2.x bank with an opaque
// chunk ("CcnK" / "FBCh", big-endian header, 2976 bytes) holding the 64 records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formantfx/FormantProgram.h"

namespace mirelva::formantfx {

constexpr const char* kBankFileName = "FormantDef";
constexpr std::size_t kBankHeaderSize = 160;
constexpr std::size_t kBankFileSize = kBankHeaderSize + kBankChunkSize;  // 2976
constexpr std::size_t kBankChunkSizeOffset = 156;

enum class BankReadResult {
    kOk,
    kNotOpened,  // missing or unreadable
    kNotBank,    // does not start with "CcnK"
    kNoChunk,    // a bank, but not an opaque-chunk bank ("FBCh")
    kForeign,    // a bank of another plug-in
    kDamaged,    // truncated, a chunk size other than 2816, or records that fail the checks
};

// "$XDG_CONFIG_HOME/Veltaro Co.,Ltd/EFX/" ($HOME/.config when XDG_CONFIG_HOME is unset or not
// absolute), created with its missing parents; empty when there is no such folder and it
// cannot be created. Ends with '/'.
std::string resolvePresetFolder();

// The bytes of a bank file with the whole bank as its chunk.
std::vector<std::uint8_t> encodeBankFile(const FormantBank& bank, std::int32_t uniqueId);
// Parses the bytes of a bank file; `out` changes only on kOk. Bytes after the chunk are ignored.
BankReadResult parseBankFile(const std::uint8_t* data, std::size_t size, std::int32_t uniqueId,
                             FormantBank& out);
BankReadResult readBankFile(const std::string& path, std::int32_t uniqueId, FormantBank& out);
// Writes a temporary file beside `path` and renames it over `path`, so a failed save leaves the
// old file whole. False when the file could not be written.
bool writeBankFile(const std::string& path, const FormantBank& bank, std::int32_t uniqueId);

}  // namespace mirelva::formantfx
