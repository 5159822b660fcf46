// Shared helpers of the Quellin tests: a small host callback for effects made directly, fresh
// temporary folders for the preset folder and the plug-in folder, and block-wise processing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formantfx/FormantShifter.h"
#include "vsthost/VstAbi.h"

namespace mirelva::formantfx::test {

// A stereo signal, one vector per channel.
struct Stereo {
    std::vector<float> left, right;
    std::size_t size() const { return left.size(); }
};

Stereo noise(std::size_t frames, unsigned seed);
Stereo constant(std::size_t frames, float value);

// Runs `input` through processReplacing in blocks of `block` frames (outputs start as -7 so
// untouched frames show).
Stereo process(vsthost::AEffect* effect, const Stereo& input, std::int32_t block);

// The host callback for effects made directly: answers the version, the plug-in folder (when
// set), counts display updates and records the panel's edits (begin, automate, end).
struct TestHost {
    struct Edit {
        std::int32_t opcode;  // audioMasterBeginEdit, audioMasterAutomate or audioMasterEndEdit
        std::int32_t index;
        float value;
    };
    static std::string folder;  // answered to audioMasterGetDirectory; empty answers null
    static int displayUpdates;
    static std::vector<Edit> edits;
    static vsthost::VstIntPtr callback(vsthost::AEffect* effect, std::int32_t opcode,
                                       std::int32_t index, vsthost::VstIntPtr value, void* ptr,
                                       float opt);
};

// Each test gets a fresh XDG_CONFIG_HOME and a fresh plug-in folder (no libVtPT.so in it).
class QuellinFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A new effect, constructed and opened with `pluginFolder` as the host's folder.
    std::unique_ptr<FormantShifter> makeEffect(const std::string& pluginFolder);
    std::unique_ptr<FormantShifter> makeEffect() { return makeEffect(m_pluginFolder); }

    std::string presetFile() const;
    std::string m_root;          // removed after the test
    std::string m_config;        // XDG_CONFIG_HOME
    std::string m_pluginFolder;  // ends with '/'
};

vsthost::VstIntPtr dispatch(FormantShifter& fx, std::int32_t opcode, std::int32_t index = 0,
                            vsthost::VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);
void setParameter(FormantShifter& fx, std::int32_t index, float value);
float getParameter(FormantShifter& fx, std::int32_t index);
std::string displayText(FormantShifter& fx, std::int32_t index);
std::vector<std::uint8_t> getChunk(FormantShifter& fx, bool programOnly);
bool setChunk(FormantShifter& fx, std::vector<std::uint8_t> bytes, bool programOnly);

}  // namespace mirelva::formantfx::test
