// The state of a loaded plug-in (PluginInstance as PluginStateAccess) carried by the state record
// and by program and bank files into a fresh instance, with Debian's installed plug-ins: an LSP
// plug-in that keeps its state in chunks and DPF plug-ins that only have parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Profile.h"
#include "platform/testing/TestFolder.h"
#include "vsthost/BankFile.h"
#include "vsthost/PluginInstance.h"
#include "vsthost/StateRecord.h"

namespace mirelva::vsthost {
namespace {

using testsupport::TestFolder;

constexpr const char* kLspCompressor = "/usr/lib/vst/lsp-plugins/compressor-stereo.so";
constexpr const char* kDpfThreeBandEq = "/usr/lib/vst/3BandEQ-vst.so";
constexpr const char* kDpfThreeBandSplitter = "/usr/lib/vst/3BandSplitter-vst.so";

// A value away from every default of the parameters used below. LSP hands continuous
// parameters back unchanged after its chunk, while switches and lists are rounded to their
// steps, so only continuous ones are used; the tolerance covers a re-normalised float.
constexpr float kChangedValue = 0.3f;
constexpr float kTolerance = 1e-5f;

// The index of the parameter the plug-in calls `name`, or -1.
std::int32_t parameterIndex(PluginInstance& instance, const std::string& name) {
    for (std::int32_t i = 0; i < instance.numParams(); ++i) {
        char buffer[256] = {};
        instance.dispatch(effGetParamName, i, 0, buffer);
        if (name == buffer)
            return i;
    }
    return -1;
}

std::vector<float> allParameters(PluginInstance& instance) {
    std::vector<float> values;
    for (std::int32_t i = 0; i < instance.numParams(); ++i)
        values.push_back(instance.parameter(i));
    return values;
}

// One plug-in and the continuous parameter changed in it.
struct PluginCase {
    const char* path;
    const char* parameter;
    bool chunks;
};

const PluginCase kPlugins[] = {
    {kLspCompressor, "g_in", true},
    {kDpfThreeBandEq, "Low", false},
};

// Loads the plug-in and changes the case's parameter; the index is -1 when it is missing.
std::int32_t loadAndChange(PluginInstance& instance, const PluginCase& c) {
    if (instance.load(c.path) != kVstLoadOk)
        return -1;
    const std::int32_t index = parameterIndex(instance, c.parameter);
    if (index < 0)
        return -1;
    EXPECT_GT(std::abs(instance.parameter(index) - kChangedValue), 0.01f) << "default too close";
    instance.setParameter(index, kChangedValue);
    EXPECT_FLOAT_EQ(instance.parameter(index), kChangedValue);
    return index;
}

TEST(InstanceState, InstancesNotLoadedAnswerNeutrally) {
    PluginInstance neverLoaded;
    PluginInstance unloaded;
    ASSERT_EQ(unloaded.load(kLspCompressor), kVstLoadOk);
    ASSERT_TRUE(unloaded.hasProgramChunks());
    unloaded.unload();
    for (PluginInstance* instance : {&neverLoaded, &unloaded}) {
        SCOPED_TRACE(instance == &neverLoaded ? "never loaded" : "unloaded");
        EXPECT_EQ(instance->numPrograms(), 0);
        EXPECT_EQ(instance->numParams(), 0);
        EXPECT_FALSE(instance->hasProgramChunks());
        EXPECT_EQ(instance->currentProgram(), -1);
        EXPECT_EQ(instance->programName(0), "");
        EXPECT_EQ(instance->chunk(true), std::nullopt);
        EXPECT_EQ(instance->chunk(false), std::nullopt);
        instance->setProgram(0);
        instance->setProgramName("Name");
        instance->setParameter(0, kChangedValue);
        instance->setChunk(true, "chunk");
        EXPECT_EQ(instance->parameter(0), 0.0f);
    }
}

TEST(InstanceState, ParametersOutsideThePluginAreNotPassedOn) {
    PluginInstance instance;
    ASSERT_EQ(instance.load(kDpfThreeBandEq), kVstLoadOk);
    const std::vector<float> before = allParameters(instance);
    for (std::int32_t index : {-1, instance.numParams(), 1 << 30}) {
        instance.setParameter(index, kChangedValue);
        EXPECT_EQ(instance.parameter(index), 0.0f) << index;
    }
    EXPECT_EQ(allParameters(instance), before);
}

TEST(InstanceState, ProgramNamesAreCodePageBytes) {
    PluginInstance instance;
    ASSERT_EQ(instance.load(kDpfThreeBandEq), kVstLoadOk);
    EXPECT_EQ(instance.programName(0), "Default");
    // "Low" in katakana: the CP932 bytes reach the plug-in and come back unchanged.
    const std::string name = "\x83\x8D\x81\x5B";
    instance.setProgramName(name);
    EXPECT_EQ(instance.programName(0), name);
    EXPECT_EQ(instance.getProgramName(0), u"\u30ED\u30FC");
}

// LSP's own chunks are whole bank and program file records, so their kind shows which of the
// two the instance asked for.
TEST(InstanceState, ChunksAreAskedForByBankOrProgram) {
    PluginInstance instance;
    ASSERT_EQ(instance.load(kLspCompressor), kVstLoadOk);
    ASSERT_TRUE(instance.hasProgramChunks());
    for (const auto& [bank, kind] : {std::pair{true, "FBCh"}, std::pair{false, "FPCh"}}) {
        const std::optional<std::string> chunk = instance.chunk(bank);
        ASSERT_TRUE(chunk) << kind;
        EXPECT_EQ(chunk->substr(0, 4), "CcnK") << kind;
        EXPECT_EQ(chunk->substr(8, 4), kind);
    }
}

TEST(InstanceState, StateRecordCarriesTheStateToAFreshInstance) {
    for (const PluginCase& c : kPlugins) {
        SCOPED_TRACE(c.path);
        PluginInstance source;
        const std::int32_t index = loadAndChange(source, c);
        ASSERT_GE(index, 0);
        EXPECT_EQ(source.hasProgramChunks(), c.chunks);
        source.bypass = true;
        const std::string record = stateRecordBytes(source);
        EXPECT_EQ(record.compare(0, kStateChunkMagic.size(), kStateChunkMagic) == 0, c.chunks);

        PluginInstance target;
        ASSERT_EQ(target.load(c.path), kVstLoadOk);
        EXPECT_EQ(readStateRecord(record, target), kStateOk);
        EXPECT_NEAR(target.parameter(index), kChangedValue, kTolerance);
        // Only the chunk form stores the bypass flag.
        EXPECT_EQ(target.bypassed(), c.chunks);
        EXPECT_EQ(target.currentProgram(), source.currentProgram());
    }
}

TEST(InstanceState, ProgramAndBankFilesCarryTheStateToAFreshInstance) {
    using Writer = int (*)(const std::string&, PluginStateAccess&);
    using Reader = int (*)(const std::string&, PluginStateAccess&);
    const struct {
        const char* file;
        Writer write;
        Reader read;
        const char* chunkKind;
        const char* parameterKind;
    } files[] = {
        {"state.fxp", writeProgramFile, readProgramFile, "FPCh", "FxCk"},
        {"state.fxb", writeBankFile, readBankFile, "FBCh", "FxBk"},
    };
    TestFolder folder;
    ASSERT_TRUE(folder.valid());
    for (const PluginCase& c : kPlugins) {
        for (const auto& f : files) {
            SCOPED_TRACE(std::string(c.path) + " " + f.file);
            PluginInstance source;
            const std::int32_t index = loadAndChange(source, c);
            ASSERT_GE(index, 0);
            const std::string path = folder.file(f.file);
            ASSERT_EQ(f.write(path, source), kFxOk);
            const std::optional<std::string> written = platform::readWholeFile(path);
            ASSERT_TRUE(written);
            EXPECT_EQ(written->substr(8, 4), c.chunks ? f.chunkKind : f.parameterKind);

            PluginInstance target;
            ASSERT_EQ(target.load(c.path), kVstLoadOk);
            EXPECT_EQ(f.read(path, target), kFxOk);
            EXPECT_NEAR(target.parameter(index), kChangedValue, kTolerance);
        }
    }
}

// 3 Band EQ and 3 Band Splitter have the same parameters but different IDs: what one stored is
// refused by the other and leaves it as it was.
TEST(InstanceState, StateOfAnotherPluginIsRejected) {
    TestFolder folder;
    ASSERT_TRUE(folder.valid());
    const struct {
        const char* what;
        std::function<int(PluginInstance& from, PluginInstance& to)> transfer;
        int result;
    } cases[] = {
        {"state record",
         [](PluginInstance& from, PluginInstance& to) {
             return readStateRecord(stateRecordBytes(from), to);
         },
         kStateRejected},
        {"program file",
         [&folder](PluginInstance& from, PluginInstance& to) {
             const std::string path = folder.file("other.fxp");
             return writeProgramFile(path, from) == kFxOk ? readProgramFile(path, to)
                                                          : kFxOpenError;
         },
         kFxOtherPlugin},
        {"bank file",
         [&folder](PluginInstance& from, PluginInstance& to) {
             const std::string path = folder.file("other.fxb");
             return writeBankFile(path, from) == kFxOk ? readBankFile(path, to) : kFxOpenError;
         },
         kFxOtherPlugin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PluginInstance source;
        ASSERT_GE(loadAndChange(source, {kDpfThreeBandEq, "Low", false}), 0);
        source.setProgramName("Stored");
        PluginInstance target;
        ASSERT_EQ(target.load(kDpfThreeBandSplitter), kVstLoadOk);
        ASSERT_NE(target.uniqueId(), source.uniqueId());
        const std::vector<float> before = allParameters(target);
        const std::string name = target.programName(0);

        EXPECT_EQ(c.transfer(source, target), c.result);
        EXPECT_EQ(allParameters(target), before);
        EXPECT_EQ(target.programName(0), name);
        EXPECT_EQ(target.currentProgram(), 0);
    }
}

}  // namespace
}  // namespace mirelva::vsthost
