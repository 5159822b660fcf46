#include "vsthost/StateRecord.h"

#include "vsthost/BankFileBytes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace mirelva::vsthost {

namespace {

using bytes::Reader;

constexpr size_t kChunkHeadSize = 15;  // magic, bypass byte, 3 reserved bytes

struct StoredProgram {
    std::string name;
    std::vector<float> params;
};

int readChunkForm(std::string_view record, PluginStateAccess& plugin) {
    Reader in(record);
    std::optional<bool> bypass;
    if (record.substr(0, kStateChunkMagic.size()) == kStateChunkMagic) {
        if (!in.skip(kChunkHeadSize)) {
            return kStateRejected;
        }
        bypass = record[kStateChunkMagic.size()] != 0;
    }
    uint32_t size = 0;
    std::string_view chunk;
    if (!in.u32le(size) || size > uint32_t(INT32_MAX) || !in.bytes(size, chunk)) {
        return kStateRejected;
    }
    if (bypass) {
        plugin.setBypassed(*bypass);
    }
    plugin.setChunk(true, chunk);
    return kStateOk;
}

struct ParameterForm {
    std::vector<StoredProgram> programs;
    int32_t current = 0;
};

// Parses a parameter form carrying the plug-in's unique ID; nullopt when the record is damaged
// or made for another plug-in.
std::optional<ParameterForm> parseParameterForm(std::string_view record,
                                                const PluginStateAccess& plugin) {
    Reader in(record);
    int32_t id = 0;
    int32_t count = 0;
    if (!in.i32le(id) || id != plugin.uniqueId() || !in.i32le(count) || count < 0) {
        return std::nullopt;
    }
    // Each program takes at least 32 bytes, so the count is bounded by the record's size.
    if (!bytes::fits(uint64_t(count), 4 + kFxNameField, in.remaining())) {
        return std::nullopt;
    }
    ParameterForm form;
    form.programs.resize(static_cast<size_t>(count));
    for (StoredProgram& program : form.programs) {
        int32_t numParams = 0;
        std::string_view name;
        if (!in.i32le(numParams) || numParams < 0 || !in.bytes(kFxNameField, name) ||
            !bytes::fits(uint64_t(numParams), 4, in.remaining())) {
            return std::nullopt;
        }
        program.name = fxNameFromField(name);
        program.params.resize(size_t(numParams));
        for (float& v : program.params) {
            in.f32be(v);
        }
    }
    if (!in.i32le(form.current)) {
        return std::nullopt;
    }
    return form;
}

void applyParameterForm(const ParameterForm& form, PluginStateAccess& plugin) {
    // Programs and a current program the plug-in does not have are not passed on: plug-ins
    // often index their program tables without checking.
    const int64_t numParams = plugin.numParams();
    const size_t numPrograms = size_t(std::max(plugin.numPrograms(), 0));
    for (size_t i = 0; i < std::min(form.programs.size(), numPrograms); ++i) {
        const StoredProgram& program = form.programs[i];
        plugin.setProgram(int32_t(i));
        if (!program.name.empty()) {
            plugin.setProgramName(program.name);
        }
        const int64_t n = std::min<int64_t>(int64_t(program.params.size()), numParams);
        for (int64_t p = 0; p < n; ++p) {
            if (const std::optional<float> value =
                    storedParameterValue(program.params[size_t(p)])) {
                plugin.setParameter(int32_t(p), *value);
            }
        }
    }
    if (form.current >= 0 && size_t(form.current) < numPrograms) {
        plugin.setProgram(form.current);
    }
}

int readParameterForm(std::string_view record, PluginStateAccess& plugin) {
    std::optional<ParameterForm> form = parseParameterForm(record, plugin);
    if (!form) {
        return kStateRejected;
    }
    applyParameterForm(*form, plugin);
    return kStateOk;
}

// A chunk plug-in whose bank chunk was empty or missing when saving was stored in the parameter
// form, so a record without the chunk head that parses as the plug-in's parameter form is read
// as one; anything else is taken as the chunk form (with head, or a bare size and chunk).
int readChunkPluginRecord(std::string_view record, PluginStateAccess& plugin) {
    if (record.substr(0, kStateChunkMagic.size()) != kStateChunkMagic) {
        if (std::optional<ParameterForm> form = parseParameterForm(record, plugin)) {
            applyParameterForm(*form, plugin);
            return kStateOk;
        }
    }
    return readChunkForm(record, plugin);
}

}  // namespace

std::string stateRecordBytes(PluginStateAccess& plugin) {
    std::string out;
    if (plugin.hasProgramChunks()) {
        std::optional<std::string> chunk = plugin.chunk(true);
        if (chunk && !chunk->empty() && chunk->size() <= size_t(INT32_MAX)) {
            out.reserve(kChunkHeadSize + 4 + chunk->size());
            out += kStateChunkMagic;
            out.push_back(plugin.bypassed() ? 1 : 0);
            out.append(3, '\0');
            bytes::putU32le(out, uint32_t(chunk->size()));
            out += *chunk;
            return out;
        }
    }
    const int32_t numPrograms = std::max(plugin.numPrograms(), 0);
    const int32_t numParams = std::max(plugin.numParams(), 0);
    const int32_t remembered = plugin.currentProgram();
    bytes::putI32le(out, plugin.uniqueId());
    bytes::putI32le(out, numPrograms);
    for (int32_t i = 0; i < numPrograms; ++i) {
        plugin.setProgram(i);
        bytes::putI32le(out, numParams);
        out += fxNameField(plugin.programName(i));
        for (int32_t p = 0; p < numParams; ++p) {
            bytes::putF32be(out, plugin.parameter(p));
        }
    }
    if (remembered >= 0) {
        plugin.setProgram(remembered);
    }
    bytes::putI32le(out, remembered);
    return out;
}

int readStateRecord(std::string_view record, PluginStateAccess& plugin) {
    return plugin.hasProgramChunks() ? readChunkPluginRecord(record, plugin)
                                     : readParameterForm(record, plugin);
}

}  // namespace mirelva::vsthost
