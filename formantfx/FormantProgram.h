// The 44-byte program record of Quellin, the 64-record banks, and the checks every chunk and
// bank file passes before it replaces a bank.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace mirelva::formantfx {

constexpr std::int32_t kNumPrograms = 64;
constexpr std::size_t kProgramNameBytes = 24;  // 23 characters and the terminator

// Little-endian on disk and in chunks; the host byte order is little-endian (checked below), so
// the record is copied as it is.
struct FormantProgram {
    float onOff;
    float output;
    float input;
    float formant;
    char name[kProgramNameBytes];
    std::int32_t programIndex;  // the current program; meaningful only in record 0 of a bank
};
static_assert(sizeof(FormantProgram) == 44, "FormantProgram is 44 bytes");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "chunks are copied in host byte order");

using FormantBank = std::array<FormantProgram, kNumPrograms>;
constexpr std::size_t kProgramChunkSize = sizeof(FormantProgram);
constexpr std::size_t kBankChunkSize = sizeof(FormantBank);
static_assert(kBankChunkSize == 2816, "a bank is 64 records");

// ON/OFF 1.0, Output at 0 dB, Input 1.0, Formant 0 cents, name "Empty", the rest zero.
FormantProgram emptyProgram();
void fillEmpty(FormantBank& bank);

// The record as it arrives in a program chunk: exactly 44 bytes, four finite values in 0..1.
// The name is terminated at 23 characters. False leaves `out` as it was.
bool decodeProgram(const std::uint8_t* data, std::size_t size, FormantProgram& out);
// A whole bank: exactly 2816 bytes, every record as above; a program index in record 0 outside
// 0..63 becomes 0. False leaves `out` as it was.
bool decodeBank(const std::uint8_t* data, std::size_t size, FormantBank& out);

// Copies at most 23 characters of `name` and terminates the field.
void setProgramRecordName(FormantProgram& program, const char* name);

// Whether the four parameter values of two records are the same (names are not compared).
bool sameValues(const FormantProgram& a, const FormantProgram& b);

}  // namespace mirelva::formantfx
