// One loaded VST 2.x plug-in: loading (full or check), the stream format, program operations,
// parameters and chunks (as PluginStateAccess, for bank and program files and the state record),
// idle, unloading, and the host callback that answers the plug-in's questions.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vsthost/BankFile.h"
#include "vsthost/VstAbi.h"

namespace mirelva::vsthost {

class EffectHost;

// Results of load() and check().
enum VstLoadResult : int {
    kVstLoadOk = 0,
    kVstLoadNoLibrary = -1,
    kVstLoadNoEntryPoint = -2,
    kVstLoadBadEffect = -3,
};

// The most input or output pins a plug-in may report. A count beyond it, or below none, is a
// damaged effect record: refused at load, so the check, the host and the editors never size
// buffers by it.
inline constexpr std::int32_t kMaxPins = 256;
inline bool pinCountsUsable(const AEffect& effect) {
    return effect.numInputs >= 0 && effect.numInputs <= kMaxPins && effect.numOutputs >= 0 &&
           effect.numOutputs <= kMaxPins;
}
// The buffer tables handed to a plug-in's processing, by the check and the host alike: at least
// one input and two outputs, every entry a buffer of the block's length.
inline std::size_t inputTableSize(const AEffect& effect) {
    return static_cast<std::size_t>(std::clamp(effect.numInputs, 1, kMaxPins));
}
inline std::size_t outputTableSize(const AEffect& effect) {
    return static_cast<std::size_t>(std::clamp(effect.numOutputs, 2, kMaxPins));
}

// The largest plug-in chunk (its saved state) the host takes: a bigger one is refused, as is
// one whose memory cannot all be read.
inline constexpr std::size_t kMaxChunkBytes = std::size_t(64) << 20;

class PluginInstance : public PluginStateAccess {
  public:
    static constexpr std::int32_t kNoSubPluginId = -1;
    static constexpr std::int32_t kNoChannel = static_cast<std::int32_t>(0x80000000u);

    PluginInstance();
    ~PluginInstance() override;
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    // Full load: dlopen, entry point, magic, stereo pin search, effOpen and effSetProgram 0.
    int load(const std::string& path, std::int32_t requestedSubPluginId = kNoSubPluginId);
    // Light load for the plug-in list: no effOpen; the checked-instance callback answers.
    int check(const std::string& path);
    // Closes (unless the label is on the quirk list) and frees the library.
    void unload();

    // Stream format at load: 44100 Hz and the given block size.
    void setInitialFormat(std::int32_t blockSize);
    // Format change: resends (with block size 512) only when the rate differs or the block size
    // is not 512 yet.
    void setFormat(std::int32_t sampleRate);
    // Before a playback or export run (the caller holds the host lock).
    void restart();

    void setProgram(std::int32_t program) override;
    // The current program; -1 when not loaded.
    std::int32_t getProgram();
    // The name of program `index`, converted from the code page.
    std::u16string getProgramName(std::int32_t index);
    // Sends the name (converted to the code page) with effSetProgramName and `index`, then idles.
    void setProgramName(std::int32_t index, const std::u16string& name);
    void idle();

    // PluginStateAccess. Every call on an instance that is not loaded does nothing and answers
    // 0, false, -1 (current program) or nothing; parameters outside [0, numParams) likewise.
    std::int32_t numPrograms() const override;
    std::int32_t numParams() const override;
    bool hasProgramChunks() const override;
    std::int32_t currentProgram() override { return getProgram(); }
    std::string programName(std::int32_t index) override;
    void setProgramName(std::string_view name) override;
    float parameter(std::int32_t index) override;
    void setParameter(std::int32_t index, float value) override;
    std::optional<std::string> chunk(bool bank) override;
    void setChunk(bool bank, std::string_view data) override;
    bool bypassed() const override { return bypass; }
    void setBypassed(bool on) override { bypass = on; }

    // A parameter's name, display text and unit label, converted from the code page; empty
    // when the instance is not loaded or the index is out of range.
    std::u16string parameterName(std::int32_t index);
    std::u16string parameterDisplay(std::int32_t index);
    std::u16string parameterLabel(std::int32_t index);

    // Names read from the plug-in on request (empty when it answers 0).
    std::u16string effectName();
    std::u16string productString();
    std::int32_t plugCategory();

    // Dispatches to the plug-in under the exception guard; 0 when not loaded or it threw.
    VstIntPtr dispatch(std::int32_t opcode, std::int32_t index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f);

    // Whether effClose is sent when unloading a plug-in with this label.
    static bool sendsCloseFor(const std::u16string& label, bool fullyOpened);

    // The two host callback variants given to entry points.
    static VstIntPtr hostCallbackActive(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                        VstIntPtr value, void* ptr, float opt);
    static VstIntPtr hostCallbackChecked(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                         VstIntPtr value, void* ptr, float opt);

    // The host's sample rate answered to audioMasterGetSampleRate (44100 unless changed).
    static void setHostSampleRate(std::int32_t rate);
    static std::int32_t hostSampleRate();
    // The ID being loaded, answered by audioMasterCurrentId before an effect carries an instance.
    static std::int32_t idBeingLoaded();
    // The folder of the plug-in loaded last.
    static std::u16string currentPluginFolder();

    AEffect* effect() const { return effect_; }
    bool isLoaded() const { return loaded_; }
    bool isFullyOpened() const { return fullyOpened_ != 0; }
    std::int32_t outputCount() const { return outputCount_; }
    std::int32_t uniqueId() const override { return uniqueId_; }
    std::int32_t requestedSubPluginId() const { return requestedSubPluginId_; }
    std::int32_t channelNumber() const { return channelNumber_; }
    const std::u16string& folder() const { return folder_; }
    const std::u16string& label() const { return label_; }
    const std::u16string& vendor() const { return vendor_; }
    std::int32_t vendorVersion() const { return vendorVersion_; }
    std::int32_t vstVersion() const { return vstVersion_; }
    bool isInstrument() const { return isInstrument_; }
    std::int32_t stereoPinLeft() const { return stereoPins_[0]; }
    std::int32_t stereoPinRight() const { return stereoPins_[1]; }
    const std::u16string& path() const { return path_; }
    std::int32_t sampleRate() const { return sampleRate_; }
    std::int32_t blockSize() const { return blockSize_; }
    std::int32_t changeCounter() const { return changeCounter_; }
    std::int32_t flags() const { return effect_ ? effect_->flags : 0; }

    EffectHost* owner = nullptr;
    std::u16string displayName;
    std::u16string fileDialogFolder;
    // Non-zero while the editor window exists; the window itself is kept by the editor code.
    std::int32_t editorOpen = 0;
    // Set by the open editor window: resizes the plug-in's view when the plug-in asks
    // (audioMasterSizeWindow); true when it was resized.
    std::function<bool(int width, int height)> resizeEditor;
    bool bypass = false;
    bool keepsState = true;

  private:
    int loadCommon(const std::string& path, bool full, std::int32_t requestedSubPluginId);
    int loadSteps(const std::string& path, bool full);
    void recordPath(const std::string& path);
    void freeLibrary();
    VstIntPtr call(std::int32_t opcode, std::int32_t index = 0, VstIntPtr value = 0,
                   void* ptr = nullptr, float opt = 0.0f);
    std::string askBytes(std::int32_t opcode, std::int32_t index = 0, VstIntPtr value = 0);
    std::u16string askString(std::int32_t opcode, std::int32_t index = 0, VstIntPtr value = 0);
    std::u16string parameterText(std::int32_t opcode, std::int32_t index);
    void sendProgramName(std::int32_t index, std::string_view name);
    bool hasParameter(std::int32_t index) const;
    static PluginInstance* fromEffect(AEffect* effect);
    static VstIntPtr answer(AEffect* effect, std::int32_t opcode, std::int32_t index,
                            VstIntPtr value, void* ptr, bool active);

    std::int32_t fullyOpened_ = 0;
    std::int32_t outputCount_ = 2;
    AEffect* effect_ = nullptr;
    bool loaded_ = false;
    std::int32_t uniqueId_ = 0;
    std::int32_t requestedSubPluginId_ = kNoSubPluginId;
    std::int32_t channelNumber_ = kNoChannel;
    void* module_ = nullptr;
    std::u16string folder_;
    std::string folderNative_;  // handed to the plug-in by audioMasterGetDirectory
    std::u16string label_ = u"Vst FX.";
    std::u16string vendor_;
    std::int32_t vendorVersion_ = 0;
    std::int32_t vstVersion_ = 0;
    bool isInstrument_ = false;
    std::int32_t stereoPins_[2] = {0, 1};
    std::u16string path_;
    std::int32_t sampleRate_ = -1;
    std::int32_t blockSize_ = -1;
    std::int32_t changeCounter_ = 0;
};

}  // namespace mirelva::vsthost
