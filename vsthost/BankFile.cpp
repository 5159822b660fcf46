/*
 * Turns plug-in state into VST program and bank file bytes and back, with file wrappers around
 * both directions. Readers check the "CcnK" header through a bytes::Reader and compare the plug-in
 * ID on a copied reader before consuming a record. They then pass names, parameter values or an
 * opaque chunk to PluginStateAccess. Writers build the same layout with putHead and append either
 * a chunk or one "FxCk" record per program. Bank reading and bank writing both move the plug-in's
 * current program, so each remembers it first and sets it back at the end.
 */
#include "vsthost/BankFile.h"

#include "platform/Profile.h"
#include "vsthost/BankFileBytes.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace mirelva::vsthost {

namespace {

using bytes::Reader;

constexpr std::string_view kCcnK = "CcnK";
constexpr std::string_view kFxCk = "FxCk";
constexpr std::string_view kFPCh = "FPCh";
constexpr std::string_view kFxCh = "FxCh";  // older program-chunk magic, accepted on reading
constexpr std::string_view kFxBk = "FxBk";
constexpr std::string_view kFBCh = "FBCh";
// Reserved bytes after a bank header's count: written as zeros and skipped unread on reading.
constexpr size_t kBankFuture = 128;
constexpr int32_t kFormatVersion = 1;
constexpr int32_t kPluginVersion = 1;  // written as 1, whatever the plug-in's version

// True for a byte that starts a two-byte code-page character, so fxNameFromField can step over its
// trail byte as well.
bool isCp932Lead(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// A parsed "FxCk" program record after its magic.
struct ParamProgram {
    int32_t pluginId = 0;
    std::string name;
    std::vector<float> params;
};

// Reads version, plug-in ID, plug-in version, parameter count, name and values of an "FxCk"
// record (the part after the magic).
bool readParamProgram(Reader& in, ParamProgram& out) {
    int32_t count = 0;
    std::string_view name;
    // The version and plug-in version are skipped unchecked; the ID is kept, but callers compare
    // it beforehand through readIdBlock on a copy of the reader.
    if (!in.skip(4) || !in.i32be(out.pluginId) || !in.skip(4) || !in.i32be(count) ||
        !in.bytes(kFxNameField, name)) {
        return false;
    }
    // A negative count, or one whose 4-byte values would not fit in the remaining data, marks the
    // record damaged before the vector is sized from it.
    if (count < 0 || !bytes::fits(uint64_t(count), 4, in.remaining())) {
        return false;
    }
    out.name = fxNameFromField(name);
    out.params.resize(size_t(count));
    for (float& v : out.params) {
        in.f32be(v);
    }
    return true;
}

void applyParams(PluginStateAccess& plugin, const std::vector<float>& params) {
    // Applies only as many values as both the file and the plug-in have: 10 stored values on a
    // plug-in with 8 parameters set indexes 0..7, and a negative numParams sets none. Parameters
    // the file lacks keep their values.
    const int32_t n = std::min<int64_t>(int64_t(params.size()), plugin.numParams());
    for (int32_t i = 0; i < n; ++i) {
        // A value that is not finite is skipped rather than passed, leaving that parameter
        // unchanged.
        if (const std::optional<float> value = storedParameterValue(params[size_t(i)])) {
            plugin.setParameter(i, *value);
        }
    }
}

// Version, plug-in ID and plug-in version after a magic; kFxOk when the ID is the plug-in's.
int readIdBlock(Reader& in, const PluginStateAccess& plugin) {
    int32_t id = 0;
    // Running out of data gives kFxWrongKind, so a truncated header is never reported as another
    // plug-in's file.
    if (!in.skip(4) || !in.i32be(id) || !in.skip(4)) {
        return kFxWrongKind;
    }
    return id == plugin.uniqueId() ? kFxOk : kFxOtherPlugin;
}

// A chunk of `size` bytes from the reader, refused when the size is negative or too large.
bool readChunk(Reader& in, std::string_view& chunk) {
    int32_t size = 0;
    // size_t(size) is taken only after the sign check, so a negative size cannot turn into a huge
    // length.
    return in.i32be(size) && size >= 0 && in.bytes(size_t(size), chunk);
}

// Writes the header shared by all four kinds; the count is the parameter count for program records
// and the program count for banks.
void putHead(std::string& out, std::string_view magic, int32_t pluginId, int32_t count) {
    out += kCcnK;
    bytes::putI32be(out, 0);  // byte size: always written as 0
    out += magic;
    bytes::putI32be(out, kFormatVersion);
    bytes::putI32be(out, pluginId);
    bytes::putI32be(out, kPluginVersion);
    bytes::putI32be(out, count);
}

void putParamProgram(std::string& out, PluginStateAccess& plugin, int32_t program) {
    // Clamped at 0 so the count in the header always matches the number of floats that follow.
    const int32_t numParams = std::max(plugin.numParams(), 0);
    putHead(out, kFxCk, plugin.uniqueId(), numParams);
    out += fxNameField(plugin.programName(program));
    for (int32_t i = 0; i < numParams; ++i) {
        // parameter(i) reads the current program, so writing program `program` needs it made
        // current first, as bankFileBytes does.
        bytes::putF32be(out, plugin.parameter(i));
    }
}

int writeFile(const std::string& path, const std::optional<std::string>& contents) {
    // Missing contents, as when a chunk plug-in gives no chunk, are reported as kFxOpenError just
    // like a failed write.
    if (!contents || !platform::writeFileAtomically(path, *contents)) {
        return kFxOpenError;
    }
    return kFxOk;
}

}  // namespace

std::string fxNameField(std::string_view name) {
    // Keeps at most kFxNameField - 1 bytes, then pads with zeros: a 40-byte name keeps its first
    // 27 bytes plus one zero, and an empty name gives 28 zeros.
    std::string field(name.substr(0, std::min(name.size(), kFxNameField - 1)));
    field.resize(kFxNameField, '\0');
    return field;
}

std::string fxNameFromField(std::string_view field) {
    field = field.substr(0, std::min(field.size(), kFxNameField));
    // find returns npos when there is no zero byte, and min with the size then keeps the whole
    // field.
    field = field.substr(0, std::min(field.find('\0'), field.size()));
    if (field.size() <= kFxNameUsed) {
        return std::string(field);
    }
    // Cut at kFxNameUsed bytes without splitting a two-byte code-page character.
    size_t end = 0;
    // Example: a 27-byte name with single-byte characters up to a lead byte at index 23 reaches
    // end 23; a step of 2 would give 25 > 24, so 23 bytes are kept.
    while (end < kFxNameUsed) {
        const size_t step = isCp932Lead(static_cast<unsigned char>(field[end])) ? 2 : 1;
        if (end + step > kFxNameUsed) {
            break;
        }
        end += step;
    }
    return std::string(field.substr(0, end));
}

int readProgramBytes(std::string_view data, PluginStateAccess& plugin) {
    Reader in(data);
    std::string_view magic;
    if (!in.magic(kCcnK) || !in.skip(4) || !in.bytes(4, magic)) {
        return kFxWrongKind;
    }
    if (magic == kFxCk) {
        ParamProgram program;
        // The ID is checked on a copy so `in` stays just after the magic, where readParamProgram
        // expects the version field; nothing is applied unless the whole record parses.
        Reader probe = in;
        if (int r = readIdBlock(probe, plugin); r != kFxOk) {
            return r;
        }
        if (!readParamProgram(in, program)) {
            return kFxWrongKind;
        }
        // Unlike bank reading, an empty name is applied here as well.
        plugin.setProgramName(program.name);
        applyParams(plugin, program.params);
        return kFxOk;
    }
    if (magic == kFPCh || magic == kFxCh) {
        if (int r = readIdBlock(in, plugin); r != kFxOk) {
            return r;
        }
        std::string_view nameField;
        std::string_view chunk;
        // The 4 skipped bytes are the header's count; the name field is only read to move past it
        // and is not applied.
        if (!in.skip(4) || !in.bytes(kFxNameField, nameField) || !readChunk(in, chunk)) {
            return kFxWrongKind;
        }
        // A well-formed chunk file for a plug-in without program chunks is refused as the wrong
        // kind.
        if (!plugin.hasProgramChunks()) {
            return kFxWrongKind;
        }
        plugin.setChunk(false, chunk);
        return kFxOk;
    }
    return kFxOk;  // another magic: nothing applied
}

int readBankBytes(std::string_view data, PluginStateAccess& plugin) {
    Reader in(data);
    std::string_view magic;
    if (!in.magic(kCcnK) || !in.skip(4) || !in.bytes(4, magic)) {
        return kFxWrongKind;
    }
    // -1 when the plug-in is not loaded, in which case nothing is restored at the end.
    const int32_t remembered = plugin.currentProgram();
    int result = kFxOk;
    if (magic == kFxBk) {
        int32_t count = 0;
        result = readIdBlock(in, plugin);
        // A negative count from the file makes the loop below run zero times.
        if (result == kFxOk && (!in.i32be(count) || !in.skip(kBankFuture))) {
            result = kFxWrongKind;
        }
        for (int32_t i = 0; result == kFxOk && i < count; ++i) {
            // Each program record carries its own header; its byte size field is skipped
            // unchecked.
            if (!in.magic(kCcnK) || !in.skip(4) || !in.magic(kFxCk)) {
                result = kFxWrongKind;
                break;
            }
            Reader probe = in;
            result = readIdBlock(probe, plugin);
            if (result != kFxOk) {
                break;
            }
            ParamProgram program;
            if (!readParamProgram(in, program)) {
                result = kFxWrongKind;
                break;
            }
            // A program the plug-in does not have is read but not passed on.
            if (i >= plugin.numPrograms()) {
                continue;
            }
            // Made current first because setProgramName and setParameter act on the current
            // program.
            plugin.setProgram(i);
            if (!program.name.empty()) {
                plugin.setProgramName(program.name);
            }
            applyParams(plugin, program.params);
        }
    } else if (magic == kFBCh) {
        std::string_view chunk;
        result = readIdBlock(in, plugin);
        // The first 4 skipped bytes are the program count, which a bank chunk does not use.
        if (result == kFxOk && (!in.skip(4) || !in.skip(kBankFuture) || !readChunk(in, chunk))) {
            result = kFxWrongKind;
        }
        if (result == kFxOk && !plugin.hasProgramChunks()) {
            result = kFxWrongKind;
        }
        if (result == kFxOk) {
            plugin.setChunk(true, chunk);
        }
    }
    // The program current before is made current again, also after a damaged program record.
    if (remembered >= 0) {
        plugin.setProgram(remembered);
    }
    return result;
}

std::optional<std::string> programFileBytes(PluginStateAccess& plugin) {
    std::string out;
    if (plugin.hasProgramChunks()) {
        std::optional<std::string> chunk = plugin.chunk(false);
        // The size is written as a signed 32-bit field, so a larger chunk cannot be stored and
        // gives nullopt.
        if (!chunk || chunk->size() > size_t(INT32_MAX)) {
            return std::nullopt;
        }
        putHead(out, kFPCh, plugin.uniqueId(), plugin.numParams());
        out += fxNameField(plugin.programName(plugin.currentProgram()));
        bytes::putI32be(out, int32_t(chunk->size()));
        out += *chunk;
        return out;
    }
    // Without chunks the current program is written as an "FxCk" record from its live parameter
    // values.
    putParamProgram(out, plugin, plugin.currentProgram());
    return out;
}

std::optional<std::string> bankFileBytes(PluginStateAccess& plugin) {
    std::string out;
    const int32_t numPrograms = std::max(plugin.numPrograms(), 0);
    if (plugin.hasProgramChunks()) {
        std::optional<std::string> chunk = plugin.chunk(true);
        if (!chunk || chunk->size() > size_t(INT32_MAX)) {
            return std::nullopt;
        }
        putHead(out, kFBCh, plugin.uniqueId(), numPrograms);
        // Zero-filled so readBankBytes can skip exactly kBankFuture bytes before the chunk size.
        out.append(kBankFuture, '\0');
        bytes::putI32be(out, int32_t(chunk->size()));
        out += *chunk;
        return out;
    }
    putHead(out, kFxBk, plugin.uniqueId(), numPrograms);
    out.append(kBankFuture, '\0');
    const int32_t remembered = plugin.currentProgram();
    // Programs are made current one by one because putParamProgram reads the current program's
    // parameters.
    for (int32_t i = 0; i < numPrograms; ++i) {
        plugin.setProgram(i);
        putParamProgram(out, plugin, i);
    }
    if (remembered >= 0) {
        plugin.setProgram(remembered);
    }
    return out;
}

int readProgramFile(const std::string& path, PluginStateAccess& plugin) {
    std::optional<std::string> data = platform::readWholeFile(path);
    return data ? readProgramBytes(*data, plugin) : kFxOpenError;
}

int readBankFile(const std::string& path, PluginStateAccess& plugin) {
    std::optional<std::string> data = platform::readWholeFile(path);
    return data ? readBankBytes(*data, plugin) : kFxOpenError;
}

int writeProgramFile(const std::string& path, PluginStateAccess& plugin) {
    return writeFile(path, programFileBytes(plugin));
}

int writeBankFile(const std::string& path, PluginStateAccess& plugin) {
    return writeFile(path, bankFileBytes(plugin));
}

std::optional<float> storedParameterValue(float stored) {
    // NaN and infinities give nullopt, so applyParams leaves that parameter as it is.
    if (!std::isfinite(stored)) {
        return std::nullopt;
    }
    // Zeros and subnormals of either sign give +0: -0.0 compares equal to 0.0f, and a positive
    // subnormal would otherwise pass clamp unchanged.
    if (stored == 0.0f || std::fpclassify(stored) == FP_SUBNORMAL) {
        return 0.0f;
    }
    // Out-of-range values stop at the edges: 1.5 gives 1.0 and -0.2 gives 0.0.
    return std::clamp(stored, 0.0f, 1.0f);
}

}  // namespace mirelva::vsthost
