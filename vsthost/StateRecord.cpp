#include "vsthost/StateRecord.h"

#include "vsthost/BankFileBytes.h"

#include <algorithm>
#include <cstdint>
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

int readParameterForm(std::string_view record, PluginStateAccess& plugin) {
    Reader in(record);
    int32_t id = 0;
    int32_t count = 0;
    if (!in.i32le(id) || id != plugin.uniqueId() || !in.i32le(count) || count < 0) {
        return kStateRejected;
    }
    // Each program takes at least 32 bytes, so the count is bounded by the record's size.
    if (!bytes::fits(uint64_t(count), 4 + kFxNameField, in.remaining())) {
        return kStateRejected;
    }
    std::vector<StoredProgram> programs(static_cast<size_t>(count));
    for (StoredProgram& program : programs) {
        int32_t numParams = 0;
        std::string_view name;
        if (!in.i32le(numParams) || numParams < 0 || !in.bytes(kFxNameField, name) ||
            !bytes::fits(uint64_t(numParams), 4, in.remaining())) {
            return kStateRejected;
        }
        program.name = fxNameFromField(name);
        program.params.resize(size_t(numParams));
        for (float& v : program.params) {
            in.f32be(v);
        }
    }
    int32_t current = 0;
    if (!in.i32le(current)) {
        return kStateRejected;
    }
    // Programs and a current program the plug-in does not have are not passed on: plug-ins
    // often index their program tables without checking.
    const int64_t numParams = plugin.numParams();
    const size_t numPrograms = size_t(std::max(plugin.numPrograms(), 0));
    for (size_t i = 0; i < std::min(programs.size(), numPrograms); ++i) {
        plugin.setProgram(int32_t(i));
        if (!programs[i].name.empty()) {
            plugin.setProgramName(programs[i].name);
        }
        const int64_t n = std::min<int64_t>(int64_t(programs[i].params.size()), numParams);
        for (int64_t p = 0; p < n; ++p) {
            plugin.setParameter(int32_t(p), programs[i].params[size_t(p)]);
        }
    }
    if (current >= 0 && size_t(current) < numPrograms) {
        plugin.setProgram(current);
    }
    return kStateOk;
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
    return plugin.hasProgramChunks() ? readChunkForm(record, plugin)
                                     : readParameterForm(record, plugin);
}

}  // namespace mirelva::vsthost
