/*
 * Builds default records and checks raw record bytes before they may replace a program or a bank.
 * readRecord is the one check behind both decodeProgram and decodeBank. It copies 44 bytes into a
 * local record, requires four finite values in 0..1, and forces the name's last byte to zero.
 * decodeBank decodes into a local bank, so one bad record anywhere leaves the caller's bank
 * untouched.
 */
#include "formantfx/FormantProgram.h"

#include <cmath>
#include <cstring>

#include "formantfx/FormantParameters.h"

namespace mirelva::formantfx {

namespace {

// NaN and infinities fail isfinite before the range test.
bool validValue(float v) {
    return std::isfinite(v) && v >= 0.0f && v <= 1.0f;
}

// Reads one record from 44 bytes; false when a value is not a normalized value.
bool readRecord(const std::uint8_t* data, FormantProgram& out) {
    FormantProgram record;
    // memcpy rather than a cast, so `data` need not be aligned for floats.
    std::memcpy(&record, data, sizeof record);
    if (!validValue(record.onOff) || !validValue(record.output) || !validValue(record.input) ||
        !validValue(record.formant)) {
        return false;
    }
    // Terminates the name even when the chunk filled all 24 bytes.
    record.name[kProgramNameBytes - 1] = '\0';
    out = record;
    return true;
}

}  // namespace

FormantProgram emptyProgram() {
    FormantProgram program;
    std::memset(&program, 0, sizeof program);
    program.onOff = 1.0f;
    // Output spans 0.001..2.0, so unity gain is (1 − 0.001) / 1.999 ≈ 0.4997, not 0.5. Input's 1.0
    // is its maximum gain, and Formant's 0.5 is 0 cents in −1200..1200.
    program.output = normalize(kParamOutput, 1.0);
    program.input = 1.0f;
    program.formant = 0.5f;
    setProgramRecordName(program, "Empty");
    return program;
}

void fillEmpty(FormantBank& bank) {
    bank.fill(emptyProgram());
}

bool decodeProgram(const std::uint8_t* data, std::size_t size, FormantProgram& out) {
    if (!data || size != kProgramChunkSize)
        return false;
    return readRecord(data, out);
}

bool decodeBank(const std::uint8_t* data, std::size_t size, FormantBank& out) {
    if (!data || size != kBankChunkSize)
        return false;
    FormantBank bank;
    for (std::size_t i = 0; i < bank.size(); ++i) {
        if (!readRecord(data + i * kProgramChunkSize, bank[i]))
            return false;
    }
    // Only record 0's index is clamped; the index fields of the other records are kept as read.
    if (bank[0].programIndex < 0 || bank[0].programIndex >= kNumPrograms)
        bank[0].programIndex = 0;
    out = bank;
    return true;
}

void setProgramRecordName(FormantProgram& program, const char* name) {
    std::memset(program.name, 0, sizeof program.name);
    // The memset above leaves the rest of the field zero; a null name gives an empty name.
    if (name)
        std::strncpy(program.name, name, kProgramNameBytes - 1);
}

bool sameValues(const FormantProgram& a, const FormantProgram& b) {
    return a.onOff == b.onOff && a.output == b.output && a.input == b.input &&
           a.formant == b.formant;
}

}  // namespace mirelva::formantfx
