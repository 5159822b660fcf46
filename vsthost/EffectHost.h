// The effect host: the voice chain of 4 slots and the mixer chain of 8 slots, loading a slot by
// way of the plug-in list, the 512-frame block processing of playback and export, latency, the
// default voice effects and the operation panel's two voice-effect commands.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Prompter.h"
#include "vsthost/PluginInstance.h"
#include "vsthost/PluginList.h"

namespace mirelva::vsthost {

inline constexpr int kVoiceSlotCount = 4;
inline constexpr int kMixerSlotCount = 8;
inline constexpr int kEqualizerSlot = 0;
inline constexpr int kFormantSlot = 1;
// Frames per processed block; a block holds twice as many interleaved 16-bit samples.
inline constexpr int kProcessFrames = 512;
inline constexpr std::int32_t kAnyUniqueId = -1;
// The path that empties a slot.
inline constexpr const char* kNoPlugin = "None";

// Operation-panel commands that open the voice effects' editors.
inline constexpr int kCommandEqualizer = 1134;
inline constexpr int kCommandFormant = 1135;

// Default voice effects, relative to the "VSTPlugins" folder beside the program.
inline constexpr const char* kDefaultEqualizerPath = "EQ Filter/2BandEQ.so";
inline constexpr const char* kDefaultEqualizerName = "2BandEQ";
inline constexpr const char* kDefaultFormantPath = "PitchTime/Quellin.so";
inline constexpr const char* kDefaultFormantName = "Quellin";

// The five 32-bit words of a wave format, as given at configuration.
struct StreamFormat {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSecond = 0;
    std::uint32_t bytesPerSecond = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint32_t extra = 0;
};

// 32-bit float stereo at 44100 Hz: the format the host is configured with at start-up.
inline constexpr StreamFormat kFloatStereo44100{3, 2, 44100, 352800, 8, 32, 0};

// The plug-ins' editor windows belong to the user interface; the host only asks for them.
class PluginEditors {
  public:
    virtual ~PluginEditors() = default;
    // Opens the instance's editor window (the window sets the instance's editorOpen).
    virtual void openEditor(PluginInstance& instance) = 0;
    // Destroys the instance's editor window (and clears editorOpen).
    virtual void closeEditor(PluginInstance& instance) = 0;
};

// Rebuilds the plug-in list; the argument says whether the list file is read first.
using PluginListBuilder = std::function<std::vector<PluginListEntry>(bool readListFile)>;
// Check-loads a plug-in file the list does not know (in a child process, as the scan does),
// adds it to the stored list and returns its new entries (one marked failed when the check
// failed; none when the file is no plug-in).
using PluginLearner = std::function<std::vector<PluginListEntry>(const std::string& path)>;

struct PathParts;

// Why a slot stayed empty.
enum class SlotLoadProblem {
    NotFound,           // no list entry and no file of that name
    NotAPlugin,         // the file is no VST 2.x plug-in
    MarkedFailed,       // its check-load failed (it crashed, hung or could not be opened)
    Disabled,           // switched off in the plug-in list
    Instrument,         // an instrument, not an effect
    OpenFailed,         // the plug-in could not be opened
    ChangedSinceCheck,  // the file is not the one that was checked (and was not checked again)
};

// What the user is told when a slot stays empty: which slot, which plug-in and why.
std::string slotLoadMessage(bool mixer, int slot, const std::string& path, SlotLoadProblem problem);

class EffectHost {
  public:
    // Builds the plug-in list (reading the list file). Messages go to `prompter`. Without a
    // learner, a slot only loads plug-ins that the list holds.
    EffectHost(platform::Prompter& prompter, PluginListBuilder buildList,
               PluginLearner learnPlugin = {});
    // Empties every slot.
    ~EffectHost();
    EffectHost(const EffectHost&) = delete;
    EffectHost& operator=(const EffectHost&) = delete;

    void setEditors(PluginEditors* editors) { editors_ = editors; }
    const std::vector<PluginListEntry>& pluginList() const { return pluginList_; }

    // Loads a slot from the plug-in list: 1 when loaded or kept, 0 when nothing fit (the user
    // has been told which slot stays empty and why). The path kNoPlugin empties the slot;
    // uniqueId kAnyUniqueId matches any. A voice slot keeps an instance of the same path, a
    // mixer slot one of the same path and name. An entry the list marks as failed or disabled
    // is never loaded; a plug-in file the list does not know, or one replaced since it was
    // checked, is learnt first. Slot numbers out of range are ignored (result 0).
    int loadVoiceSlot(int slot, const std::string& path, const std::string& name,
                      std::int32_t uniqueId);
    int loadMixerSlot(int slot, const std::string& path, const std::string& name,
                      std::int32_t uniqueId);
    void unloadVoiceSlot(int slot);
    void unloadMixerSlot(int slot);

    // Empties every mixer and voice slot and rebuilds the plug-in list without the list file.
    void resetAll();
    // How many slot loads have left their slot empty since the host was made.
    int failedLoads() const { return failedLoads_; }

    // Stores the format, makes the block size 512 and hands the rate to every instance.
    void configure(const StreamFormat& format);
    // effStopProcess .. effStartProcess with the stored format, before a playback or export.
    void restartVoiceSlots();
    void restartAllSlots();

    // Sum of the plug-ins' current initialDelay over all slots; callers run this many frames
    // through the chains first and discard them.
    int totalLatency();

    // Processes kProcessFrames interleaved stereo frames in place: voice chain, mixer chain,
    // master volume, clamping to 16 bits.
    void processBlock(std::int16_t* frames, double masterVolume);

    // The voice slot's instance is loaded, has parameters and parameter 0 (on/off) is not 0.
    bool voiceEffectOn(int slot);
    // Suspends every loaded voice effect and sets its parameter 0 to 0.
    void switchVoiceEffectsOff();

    // Empties voice slots 0 and 1, loads the equalizer and the formant shifter from
    // `vstPluginsFolder`, remembers which loaded and switches the voice effects off.
    void loadDefaultVoiceEffects(const std::string& vstPluginsFolder);
    bool equalizerLoaded() const { return equalizerLoaded_; }
    bool formantLoaded() const { return formantLoaded_; }
    // kCommandEqualizer / kCommandFormant: opens that voice effect's editor, or tells the user
    // it is not loaded. Returns true when the command is one of the two.
    bool handleCommand(int command);
    void toggleMixerSlotEditor(int slot);

    // Idle time for every loaded plug-in (and its open editor), from the user interface's timer.
    void idle();

    // The slots' instances (nullptr when empty or out of range) and names.
    PluginInstance* voiceSlot(int slot);
    PluginInstance* mixerSlot(int slot);
    std::string voiceSlotName(int slot) const;
    std::string mixerSlotName(int slot) const;
    // Whether the instance is currently placed in a slot of this host.
    bool isActive(const PluginInstance* instance) const;

    std::int32_t blockSize() const { return blockSize_; }
    const StreamFormat& streamFormat() const { return format_; }

  private:
    struct Slot {
        std::unique_ptr<PluginInstance> instance;
        int state = -1;  // 0: holds a loaded instance; -1: empty
        std::string name;
        // Buffer tables handed to the plug-in; sized at load so that a block allocates nothing.
        std::vector<float*> inputs;
        std::vector<float*> outputs;
        std::vector<std::vector<float>> spareOutputs;
    };
    struct ChainBuffers {
        std::array<std::vector<float>, 2> left;
        std::array<std::vector<float>, 2> right;
    };

    int loadSlot(bool mixer, int index, const std::string& path, const std::string& name,
                 std::int32_t uniqueId);
    // Loads the entry into the slot; the problem when it cannot be loaded.
    std::optional<SlotLoadProblem> tryEntry(Slot& slot, const PluginListEntry& entry);
    // Searches the list for the requested plug-in and loads it; the problem when nothing fit,
    // with `changed` naming the file when that is ChangedSinceCheck.
    std::optional<SlotLoadProblem> placeFromList(Slot& slot, const PathParts& parts,
                                                 const std::string& path, const std::string& name,
                                                 std::int32_t uniqueId, std::string* changed);
    // Checks `path` through the learner and puts what it learnt in place of the list's entries
    // for that file. Takes the lock off while the check runs.
    void learn(const std::string& path, std::unique_lock<std::mutex>& lock);
    void unloadLocked(Slot& slot);
    void prepareBuffers(Slot& slot);
    void runChain(Slot* slots, int count, ChainBuffers& buffers, const float* inLeft,
                  const float* inRight, float* outLeft, float* outRight);
    void runStage(Slot& slot, const float* inLeft, const float* inRight, float* outLeft,
                  float* outRight);
    Slot* slotAt(bool mixer, int slot);
    const Slot* slotAt(bool mixer, int slot) const;
    template <typename F>
    void forEachSlot(F&& f);

    platform::Prompter& prompter_;
    PluginListBuilder buildList_;
    PluginLearner learnPlugin_;
    int failedLoads_ = 0;
    PluginEditors* editors_ = nullptr;
    std::vector<PluginListEntry> pluginList_;

    mutable std::mutex hostMutex_;
    mutable std::mutex listMutex_;
    std::set<const PluginInstance*> activeInstances_;

    std::int32_t sampleRate_ = 44100;
    std::int32_t blockSize_ = 256;
    StreamFormat format_;
    std::array<Slot, kVoiceSlotCount> voiceSlots_;
    std::array<Slot, kMixerSlotCount> mixerSlots_;

    std::vector<float> convertedLeft_, convertedRight_;
    std::vector<float> voiceLeft_, voiceRight_;
    ChainBuffers voiceBuffers_, mixerBuffers_;
    std::vector<float> mono_, silence_;

    bool equalizerLoaded_ = false;
    bool formantLoaded_ = false;
};

}  // namespace mirelva::vsthost
