/*
 * Hosts VST effect plug-ins in two chains of slots, a voice chain that feeds a mixer chain.
 * loadSlot searches the plug-in list through placeFromList, learning unknown or replaced files
 * first. tryEntry then opens the instance, registers it in activeInstances_ and sizes its pin
 * tables through prepareBuffers. processBlock converts 16-bit frames to floats, runs both chains
 * under hostMutex_, and converts back with master volume and clamping. hostMutex_ guards the slots
 * and the list; listMutex_ guards only the set of placed instances; gIdleMutex serializes idle
 * calls across all hosts.
 */
#include "vsthost/EffectHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "platform/Text.h"

#include <sys/stat.h>

namespace mirelva::vsthost {

// The parts of a requested plug-in path that the list search uses.
struct PathParts {
    bool absolute = false;  // the path names a file, not just a plug-in name
    std::string fileTitle;  // file name without folder and extension
};

namespace {

// Incoming samples are divided by this and outgoing ones multiplied by it, so -32768 becomes about
// -1.00003 and a float of 1.0 comes back as 32767.
constexpr double kSampleScale = 32767.0;

// Idle calls of all hosts are serialized, as plug-ins expect idle from one caller at a time.
std::mutex gIdleMutex;

// Paths stored by older projects may be Windows paths ("C:\\...\\Name.dll"): both kinds of
// separator end the folder, and a drive letter makes the path name a file as a leading '/' does.
PathParts splitPath(const std::string& path) {
    PathParts parts;
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    // Example: "C:\\FX\\Echo.dll" gives absolute true and title "Echo"; a bare "Echo" gives
    // absolute false and title "Echo".
    parts.absolute = drive || (!path.empty() && path.front() == '/');
    const std::size_t slash = path.find_last_of("/\\");
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = file.rfind('.');
    // Only the last extension goes, so "a.b.so" becomes "a.b"; a leading dot is kept, so ".hidden"
    // stays ".hidden".
    if (dot != std::string::npos && dot > 0)
        file.erase(dot);
    parts.fileTitle = file;
    return parts;
}

bool isRegularFile(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a plug-in file counts; folders and missing paths
    // give false.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool idsAgree(std::int32_t requested, std::int32_t entry) {
    // kAnyUniqueId on either side matches, so a request without an ID, or an entry holding
    // kAnyUniqueId, accepts any ID.
    return requested == kAnyUniqueId || entry == kAnyUniqueId || requested == entry;
}

std::string withSlash(std::string folder) {
    // An empty folder stays empty, so paths appended to it stay relative.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

std::int16_t toSample(double value) {
    if (std::isnan(value))
        return 0;
    // NaN gives silence; other values are cut toward zero and then clamped, so 40000.7 gives
    // 32767, -0.9 gives 0 and -40000 gives -32768.
    return static_cast<std::int16_t>(std::clamp(std::trunc(value), -32768.0, 32767.0));
}

}  // namespace

std::string slotLoadMessage(bool mixer, int slot, const std::string& path,
                            SlotLoadProblem problem) {
    const char* reason = "";
    switch (problem) {
        case SlotLoadProblem::NotFound:
            reason = "プラグインが見つかりません。";
            break;
        case SlotLoadProblem::NotAPlugin:
            reason = "VST プラグインではありません。";
            break;
        case SlotLoadProblem::MarkedFailed:
            reason = "読み込みの確認で異常終了したプラグインです。";
            break;
        case SlotLoadProblem::Disabled:
            reason = "プラグイン一覧で無効になっています。";
            break;
        case SlotLoadProblem::Instrument:
            reason = "インストゥルメントはエフェクトとして使えません。";
            break;
        case SlotLoadProblem::OpenFailed:
            reason = "プラグインを開けませんでした。";
            break;
        case SlotLoadProblem::ChangedSinceCheck:
            reason = "読み込みの確認の後でファイルが変わりました。";
            break;
    }
    // The slot number is shown counting from 1, so index 0 reads as slot 1.
    return "VST FX がロードできません。-" + path + "\n" +
           (mixer ? "ミキサーのスロット " : "ボイスエフェクトのスロット ") +
           std::to_string(slot + 1) + " は空のままです：" + reason;
}

EffectHost::EffectHost(platform::Prompter& prompter, PluginListBuilder buildList,
                       PluginLearner learnPlugin)
    : prompter_(prompter), buildList_(std::move(buildList)), learnPlugin_(std::move(learnPlugin)) {
    for (auto* buffer :
         {&convertedLeft_, &convertedRight_, &voiceLeft_, &voiceRight_, &mono_, &silence_}) {
        // All scratch buffers are sized once to a full block, so block processing only writes into
        // existing storage.
        buffer->assign(kProcessFrames, 0.0f);
    }
    for (ChainBuffers* chain : {&voiceBuffers_, &mixerBuffers_}) {
        for (int i = 0; i < 2; ++i) {
            chain->left[i].assign(kProcessFrames, 0.0f);
            chain->right[i].assign(kProcessFrames, 0.0f);
        }
    }
    if (buildList_)
        pluginList_ = buildList_(true);
}

EffectHost::~EffectHost() {
    // Takes the lock that processBlock holds, so a block that is running finishes before the
    // instances are destroyed.
    std::lock_guard<std::mutex> lock(hostMutex_);
    for (Slot& slot : mixerSlots_)
        unloadLocked(slot);
    for (Slot& slot : voiceSlots_)
        unloadLocked(slot);
}

EffectHost::Slot* EffectHost::slotAt(bool mixer, int slot) {
    // Delegates to the const overload so the range check lives in one place; the cast only removes
    // the const that was added.
    return const_cast<Slot*>(static_cast<const EffectHost*>(this)->slotAt(mixer, slot));
}

const EffectHost::Slot* EffectHost::slotAt(bool mixer, int slot) const {
    if (mixer)
        return slot >= 0 && slot < kMixerSlotCount ? &mixerSlots_[slot] : nullptr;
    return slot >= 0 && slot < kVoiceSlotCount ? &voiceSlots_[slot] : nullptr;
}

template <typename F>
void EffectHost::forEachSlot(F&& f) {
    // Voice slots come first, then mixer slots, the same order in which blocks pass through them.
    for (Slot& slot : voiceSlots_)
        f(slot);
    for (Slot& slot : mixerSlots_)
        f(slot);
}

int EffectHost::loadVoiceSlot(int slot, const std::string& path, const std::string& name,
                              std::int32_t uniqueId) {
    return loadSlot(false, slot, path, name, uniqueId);
}

int EffectHost::loadMixerSlot(int slot, const std::string& path, const std::string& name,
                              std::int32_t uniqueId) {
    return loadSlot(true, slot, path, name, uniqueId);
}

int EffectHost::loadSlot(bool mixer, int index, const std::string& path,
                         const std::string& requestedName, std::int32_t uniqueId) {
    Slot* target = slotAt(mixer, index);
    if (!target)
        return 0;
    Slot& slot = *target;
    std::unique_lock<std::mutex> lock(hostMutex_);
    if (slot.instance) {
        // A project names a plug-in of the plug-in folders by its name alone.
        const std::string current = platform::utf16ToUtf8(
            splitPath(path).absolute ? slot.instance->path() : slot.instance->displayName);
        bool keep = platform::equalsIgnoringCase(current, path);
        if (mixer) {
            keep = keep && platform::equalsIgnoringCase(
                               platform::utf16ToUtf8(slot.instance->displayName), requestedName);
        }
        if (keep)
            return 1;
        unloadLocked(slot);
    }
    // Reached after any differing instance has been unloaded, so this leaves the slot empty and
    // reports success.
    if (path == kNoPlugin)
        return 1;

    const PathParts parts = splitPath(path);
    const std::string name = requestedName.empty() ? parts.fileTitle : requestedName;
    // Only an exact path match counts as known; learning below needs an absolute path to an
    // existing file.
    const bool known = std::any_of(pluginList_.begin(), pluginList_.end(), [&](const auto& e) {
        return platform::equalsIgnoringCase(e.path, path);
    });
    if (parts.absolute && !known && isRegularFile(path))
        learn(path, lock);

    std::string changed;
    std::optional<SlotLoadProblem> problem =
        placeFromList(slot, parts, path, name, uniqueId, &changed);
    // A file replaced since its check is checked again (in a child process) before it is tried.
    if (problem == SlotLoadProblem::ChangedSinceCheck && learnPlugin_) {
        learn(changed, lock);
        problem = placeFromList(slot, parts, path, name, uniqueId, &changed);
    }
    if (!problem)
        return 1;
    // The lock is dropped before prompting, so a message that waits for the user does not hold up
    // block processing.
    lock.unlock();
    // Slot numbers out of range returned 0 earlier and are not counted here.
    ++failedLoads_;
    prompter_.message(slotLoadMessage(mixer, index, path, *problem), platform::PromptIcon::Error);
    return 0;
}

std::optional<SlotLoadProblem> EffectHost::placeFromList(Slot& slot, const PathParts& parts,
                                                         const std::string& path,
                                                         const std::string& name,
                                                         std::int32_t uniqueId,
                                                         std::string* changed) {
    using platform::equalsIgnoringCase;
    // This is the problem reported when no entry matches at all: an existing file the list does
    // not hold counts as not a plug-in, anything else as not found.
    SlotLoadProblem problem = parts.absolute && isRegularFile(path) ? SlotLoadProblem::NotAPlugin
                                                                    : SlotLoadProblem::NotFound;
    // Records the file behind a ChangedSinceCheck failure so that loadSlot can relearn that exact
    // path.
    auto tryOne = [&](const PluginListEntry& entry) {
        const std::optional<SlotLoadProblem> failed = tryEntry(slot, entry);
        if (failed == SlotLoadProblem::ChangedSinceCheck)
            *changed = entry.path;
        return failed;
    };
    // Exact mode: the same file under the same name (a bare name must equal both).
    for (const PluginListEntry& entry : pluginList_) {
        const bool match =
            parts.absolute
                ? equalsIgnoringCase(entry.path, path) && equalsIgnoringCase(entry.name, name)
                : equalsIgnoringCase(entry.name, path) && equalsIgnoringCase(entry.name, name);
        // Only the first matching entry is tried. Its failure stays the reported problem unless
        // name mode tries an entry of its own.
        if (match) {
            const std::optional<SlotLoadProblem> failed = tryOne(entry);
            if (!failed)
                return std::nullopt;
            problem = *failed;
            break;
        }
    }
    // Name mode: a plug-in that moved is found by its file title, name and unique ID.
    const std::string& title = parts.absolute ? parts.fileTitle : path;
    // Name mode also runs after exact mode failed, so the same entry may be tried twice; the last
    // failure is the one returned.
    for (const PluginListEntry& entry : pluginList_) {
        if (equalsIgnoringCase(entry.name, title) && equalsIgnoringCase(entry.name, name) &&
            idsAgree(uniqueId, entry.uniqueId)) {
            const std::optional<SlotLoadProblem> failed = tryOne(entry);
            if (!failed)
                return std::nullopt;
            problem = *failed;
            break;
        }
    }
    return problem;
}

void EffectHost::learn(const std::string& path, std::unique_lock<std::mutex>& lock) {
    if (!learnPlugin_)
        return;
    // The check may take as long as its time limit: blocks must not wait for it.
    lock.unlock();
    std::vector<PluginListEntry> learnt = learnPlugin_(path);
    // Relocked before the list is edited, since other callers could take hostMutex_ while the
    // check ran.
    lock.lock();
    // Every entry for the file, compared without regard to case, is replaced by what was learnt;
    // an empty result removes the file from the list.
    pluginList_.erase(std::remove_if(pluginList_.begin(), pluginList_.end(),
                                     [&](const PluginListEntry& e) {
                                         return platform::equalsIgnoringCase(e.path, path);
                                     }),
                      pluginList_.end());
    pluginList_.insert(pluginList_.end(), std::make_move_iterator(learnt.begin()),
                       std::make_move_iterator(learnt.end()));
}

std::optional<SlotLoadProblem> EffectHost::tryEntry(Slot& slot, const PluginListEntry& entry) {
    // A check counts for the file it saw. An entry without an identity whose check did not fail
    // (one made by hand, or listed before identities were kept) is checked when it can be.
    if (entry.identity ? pluginFileIdentity(entry.path) != entry.identity
                       : !entry.failed && learnPlugin_)
        return SlotLoadProblem::ChangedSinceCheck;
    // The scan's child process saw this plug-in fault; it is not risked in this process.
    if (entry.failed)
        return SlotLoadProblem::MarkedFailed;
    if (!entry.enabled)
        return SlotLoadProblem::Disabled;
    if (entry.instrument)
        return SlotLoadProblem::Instrument;
    // The instance exists before loading so that unloadLocked can clean up after a failed load;
    // state 0 marks the slot as occupied.
    slot.instance = std::make_unique<PluginInstance>();
    slot.state = 0;
    PluginInstance& instance = *slot.instance;
    instance.owner = this;
    // An instrument that opens is still refused, because the slots hold only effects.
    if (instance.load(entry.path, entry.subPluginId) != kVstLoadOk || instance.isInstrument()) {
        // Read before unloading, as the instance is destroyed by unloadLocked.
        const bool instrument = instance.isInstrument();
        unloadLocked(slot);
        return instrument ? SlotLoadProblem::Instrument : SlotLoadProblem::OpenFailed;
    }
    instance.displayName = platform::utf8ToUtf16(entry.name);
    // Uses the stored block size, which configure sets to kProcessFrames.
    instance.setInitialFormat(blockSize_);
    {
        // A separate lock lets isActive answer without waiting for hostMutex_.
        std::lock_guard<std::mutex> listLock(listMutex_);
        activeInstances_.insert(&instance);
    }
    if (instance.hasProgramChunks()) {
        // The instance keeps state only if it hands out a non-empty bank chunk right after
        // loading.
        const std::optional<std::string> bank = instance.chunk(true);
        instance.keepsState = bank && !bank->empty();
    } else {
        instance.keepsState = false;
    }
    slot.name = entry.name;
    prepareBuffers(slot);
    return std::nullopt;
}

void EffectHost::prepareBuffers(Slot& slot) {
    const AEffect* effect = slot.instance ? slot.instance->effect() : nullptr;
    if (!effect)
        return;
    const std::size_t outputs = outputTableSize(*effect);
    // The tables get one pointer per entry reported by inputTableSize and outputTableSize;
    // runStage fills them before each call.
    slot.inputs.assign(inputTableSize(*effect), nullptr);
    slot.outputs.assign(outputs, nullptr);
    // Outputs past the first pair, and the second output of a single-output plug-in, go here.
    slot.spareOutputs.assign(outputs - 1, std::vector<float>(kProcessFrames, 0.0f));
}

void EffectHost::unloadVoiceSlot(int slot) {
    std::lock_guard<std::mutex> lock(hostMutex_);
    if (Slot* target = slotAt(false, slot))
        unloadLocked(*target);
}

void EffectHost::unloadMixerSlot(int slot) {
    std::lock_guard<std::mutex> lock(hostMutex_);
    if (Slot* target = slotAt(true, slot))
        unloadLocked(*target);
}

void EffectHost::unloadLocked(Slot& slot) {
    if (slot.instance) {
        PluginInstance& instance = *slot.instance;
        // For a loaded instance with an open editor, the plug-in is suspended before its window is
        // destroyed.
        if (slot.state == 0 && instance.editorOpen) {
            instance.dispatch(effMainsChanged, 0, 0);
            if (editors_)
                editors_->closeEditor(instance);
            // Cleared here as well, for the case where no editor interface is attached to clear
            // it.
            instance.editorOpen = 0;
        }
        {
            std::lock_guard<std::mutex> listLock(listMutex_);
            // Leaves the set before the instance is destroyed, so isActive, which reads the set
            // under the same lock, never reports a freed instance.
            activeInstances_.erase(&instance);
        }
        slot.instance.reset();
    }
    // Every slot ends empty with its pin tables released, whether or not it held an instance.
    slot.state = -1;
    slot.name.clear();
    slot.inputs.clear();
    slot.outputs.clear();
    slot.spareOutputs.clear();
}

void EffectHost::resetAll() {
    for (int i = 0; i < kMixerSlotCount; ++i)
        loadMixerSlot(i, kNoPlugin, {}, kAnyUniqueId);
    for (int i = 0; i < kVoiceSlotCount; ++i)
        loadVoiceSlot(i, kNoPlugin, {}, kAnyUniqueId);
    std::lock_guard<std::mutex> lock(hostMutex_);
    if (buildList_)
        pluginList_ = buildList_(false);
}

void EffectHost::configure(const StreamFormat& format) {
    std::lock_guard<std::mutex> lock(hostMutex_);
    // The block size is kProcessFrames whatever the format says.
    blockSize_ = kProcessFrames;
    format_ = format;
    // A rate of 0 keeps the previous rate, which is 44100 until a format sets one.
    if (format.samplesPerSecond > 0)
        sampleRate_ = static_cast<std::int32_t>(format.samplesPerSecond);
    PluginInstance::setHostSampleRate(sampleRate_);
    forEachSlot([this](Slot& slot) {
        if (slot.instance) {
            // Each loaded instance gets the new rate, and its tables are resized for its current
            // pins.
            slot.instance->setFormat(sampleRate_);
            prepareBuffers(slot);
        }
    });
}

void EffectHost::restartVoiceSlots() {
    std::lock_guard<std::mutex> lock(hostMutex_);
    for (Slot& slot : voiceSlots_) {
        if (slot.instance)
            slot.instance->restart();
    }
}

void EffectHost::restartAllSlots() {
    std::lock_guard<std::mutex> lock(hostMutex_);
    forEachSlot([](Slot& slot) {
        if (slot.instance)
            slot.instance->restart();
    });
}

int EffectHost::totalLatency() {
    std::lock_guard<std::mutex> lock(hostMutex_);
    int total = 0;
    forEachSlot([&total](Slot& slot) {
        if (slot.instance && slot.instance->effect())
            total += std::max(slot.instance->effect()->initialDelay, 0);
    });
    return total;
}

void EffectHost::processBlock(std::int16_t* frames, double masterVolume) {
    for (int i = 0; i < kProcessFrames; ++i) {
        convertedLeft_[i] = static_cast<float>(frames[2 * i] / kSampleScale);
        convertedRight_[i] = static_cast<float>(frames[2 * i + 1] / kSampleScale);
    }
    {
        std::lock_guard<std::mutex> lock(hostMutex_);
        // The voice chain writes voiceLeft_ and voiceRight_. The mixer chain then reads those and
        // writes back into the converted buffers, which the voice chain no longer needs.
        runChain(voiceSlots_.data(), kVoiceSlotCount, voiceBuffers_, convertedLeft_.data(),
                 convertedRight_.data(), voiceLeft_.data(), voiceRight_.data());
        runChain(mixerSlots_.data(), kMixerSlotCount, mixerBuffers_, voiceLeft_.data(),
                 voiceRight_.data(), convertedLeft_.data(), convertedRight_.data());
    }
    for (int i = 0; i < kProcessFrames; ++i) {
        // Example: master volume 0.5 and a float of 0.25 give 0.125 * 32767 = 4095.875, which is
        // cut to 4095.
        frames[2 * i] = toSample(masterVolume * convertedLeft_[i] * kSampleScale);
        frames[2 * i + 1] = toSample(masterVolume * convertedRight_[i] * kSampleScale);
    }
}

void EffectHost::runChain(Slot* slots, int count, ChainBuffers& buffers, const float* inLeft,
                          const float* inRight, float* outLeft, float* outRight) {
    // Sized for the mixer chain, the longer of the two, so the array serves both chains.
    std::array<Slot*, kMixerSlotCount> active{};
    int activeCount = 0;
    for (int i = 0; i < count; ++i) {
        // Empty, unloaded and bypassed slots are left out rather than passed through.
        if (slots[i].instance && slots[i].instance->isLoaded() && !slots[i].instance->bypass)
            active[activeCount++] = &slots[i];
    }
    if (activeCount == 0) {
        std::copy_n(inLeft, kProcessFrames, outLeft);
        std::copy_n(inRight, kProcessFrames, outRight);
        return;
    }
    const float* left = inLeft;
    const float* right = inRight;
    for (int k = 0; k < activeCount; ++k) {
        const bool last = k == activeCount - 1;
        // Stages alternate between two scratch buffers so that no stage writes into its own input,
        // and the last stage writes straight to the caller's output. With three active slots:
        // stage 0 writes buffer 0, stage 1 reads buffer 0 and writes buffer 1, stage 2 reads
        // buffer 1 and writes the output.
        float* stageLeft = last ? outLeft : buffers.left[k % 2].data();
        float* stageRight = last ? outRight : buffers.right[k % 2].data();
        // Cleared first because an accumulating process adds into its outputs.
        std::fill_n(stageLeft, kProcessFrames, 0.0f);
        std::fill_n(stageRight, kProcessFrames, 0.0f);
        runStage(*active[k], left, right, stageLeft, stageRight);
        left = stageLeft;
        right = stageRight;
    }
}

void EffectHost::runStage(Slot& slot, const float* inLeft, const float* inRight, float* outLeft,
                          float* outRight) {
    PluginInstance& instance = *slot.instance;
    AEffect* effect = instance.effect();
    const bool replacing = (effect->flags & effFlagsCanReplacing) != 0;
    // Plug-ins flagged for replacing get processReplacing; the others get the accumulating
    // process.
    ProcessProc process = replacing ? effect->processReplacing : effect->process;
    // A plug-in whose pin counts went out of range since it was loaded passes blocks through.
    if (instance.bypass || effect->numOutputs <= 0 || !process || !pinCountsUsable(*effect)) {
        std::copy_n(inLeft, kProcessFrames, outLeft);
        std::copy_n(inRight, kProcessFrames, outRight);
        return;
    }
    const std::size_t inputs = inputTableSize(*effect);
    const std::size_t outputs = outputTableSize(*effect);
    if (slot.inputs.size() < inputs || slot.outputs.size() < outputs)
        prepareBuffers(slot);  // the plug-in changed its pins since it was loaded

    if (effect->numInputs == 1) {
        // A mono plug-in gets the average of both channels: 0.4 and 0.2 give 0.3.
        for (int i = 0; i < kProcessFrames; ++i)
            mono_[i] = (inLeft[i] + inRight[i]) * 0.5f;
        slot.inputs[0] = mono_.data();
    } else {
        // Every entry is a buffer, even for a plug-in without inputs.
        for (std::size_t j = 0; j < inputs; ++j) {
            // Pins past the stereo pair, and every pin of a plug-in without inputs, read the
            // zeroed silence buffer.
            const float* source = effect->numInputs == 0 ? silence_.data()
                                  : j == 0               ? inLeft
                                  : j == 1               ? inRight
                                                         : silence_.data();
            slot.inputs[j] = const_cast<float*>(source);
        }
    }
    const bool singleOutput = effect->numOutputs == 1;
    slot.outputs[0] = outLeft;
    // A single-output plug-in's second pointer goes to spareOutputs[0], and its one output is
    // copied to the right channel after processing.
    slot.outputs[1] = singleOutput ? slot.spareOutputs[0].data() : outRight;
    for (std::size_t j = 2; j < outputs; ++j)
        slot.outputs[j] = slot.spareOutputs[j - 1].data();
    // Output 0 was cleared in runChain; the others are cleared here so that accumulation starts
    // from zero.
    if (!replacing) {
        for (std::size_t j = 1; j < outputs; ++j)
            std::fill_n(slot.outputs[j], kProcessFrames, 0.0f);
    }
    // Only C++ exceptions are caught here; on one, the input overwrites whatever the plug-in had
    // already written.
    try {
        process(effect, slot.inputs.data(), slot.outputs.data(), kProcessFrames);
    } catch (...) {
        // A plug-in that throws passes the block through unchanged.
        std::copy_n(inLeft, kProcessFrames, outLeft);
        std::copy_n(inRight, kProcessFrames, outRight);
        return;
    }
    if (singleOutput)
        std::copy_n(outLeft, kProcessFrames, outRight);
}

bool EffectHost::voiceEffectOn(int slot) {
    const Slot* target = slotAt(false, slot);
    if (!target || !target->instance || !target->instance->isLoaded())
        return false;
    // Parameter 0 is read as the on/off switch, and any non-zero value counts as on.
    return target->instance->numParams() > 0 && target->instance->parameter(0) != 0.0f;
}

void EffectHost::switchVoiceEffectsOff() {
    for (Slot& slot : voiceSlots_) {
        if (!slot.instance || !slot.instance->isLoaded())
            continue;
        // Each effect is suspended first, then switched off through parameter 0.
        slot.instance->dispatch(effMainsChanged, 0, 0);
        slot.instance->setParameter(0, 0.0f);
    }
}

void EffectHost::loadDefaultVoiceEffects(const std::string& vstPluginsFolder) {
    // Emptying the slots first stops loadSlot from keeping an existing instance, so the defaults
    // are loaded anew from the folder.
    loadVoiceSlot(kEqualizerSlot, kNoPlugin, {}, kAnyUniqueId);
    loadVoiceSlot(kFormantSlot, kNoPlugin, {}, kAnyUniqueId);
    const std::string folder = withSlash(vstPluginsFolder);
    // The stored flags record only whether the load reported 1; handleCommand relies on them.
    equalizerLoaded_ = loadVoiceSlot(kEqualizerSlot, folder + kDefaultEqualizerPath,
                                     kDefaultEqualizerName, kAnyUniqueId) == 1;
    formantLoaded_ = loadVoiceSlot(kFormantSlot, folder + kDefaultFormantPath, kDefaultFormantName,
                                   kAnyUniqueId) == 1;
    // The defaults start switched off even when they loaded.
    switchVoiceEffectsOff();
}

bool EffectHost::handleCommand(int command) {
    int slot = 0;
    bool loaded = false;
    const char* missing = nullptr;
    if (command == kCommandEqualizer) {
        slot = kEqualizerSlot;
        loaded = equalizerLoaded_;
        missing = "イコライザがロードされてません。";
    } else if (command == kCommandFormant) {
        slot = kFormantSlot;
        loaded = formantLoaded_;
        missing = "フォルマントシフトがロードされてません。";
    } else {
        return false;
    }
    PluginInstance* instance = voiceSlot(slot);
    // Needs both the load result stored by loadDefaultVoiceEffects and an instance still in the
    // slot; otherwise the user gets the not-loaded message.
    if (loaded && instance) {
        if (editors_)
            editors_->openEditor(*instance);
    } else {
        prompter_.message(missing);
    }
    return true;
}

void EffectHost::toggleMixerSlotEditor(int slot) {
    PluginInstance* instance = mixerSlot(slot);
    if (!instance || !editors_)
        return;
    if (instance->editorOpen)
        editors_->closeEditor(*instance);
    else
        editors_->openEditor(*instance);
}

void EffectHost::idle() {
    // This lock is shared by every host and is not hostMutex_, so idle calls can run alongside
    // block processing.
    std::lock_guard<std::mutex> lock(gIdleMutex);
    forEachSlot([](Slot& slot) {
        if (slot.instance && slot.instance->isLoaded())
            slot.instance->idle();
    });
}

PluginInstance* EffectHost::voiceSlot(int slot) {
    Slot* target = slotAt(false, slot);
    return target ? target->instance.get() : nullptr;
}

PluginInstance* EffectHost::mixerSlot(int slot) {
    Slot* target = slotAt(true, slot);
    return target ? target->instance.get() : nullptr;
}

std::string EffectHost::voiceSlotName(int slot) const {
    const Slot* target = slotAt(false, slot);
    return target ? target->name : std::string();
}

std::string EffectHost::mixerSlotName(int slot) const {
    const Slot* target = slotAt(true, slot);
    return target ? target->name : std::string();
}

bool EffectHost::isActive(const PluginInstance* instance) const {
    std::lock_guard<std::mutex> lock(listMutex_);
    return activeInstances_.count(instance) != 0;
}

}  // namespace mirelva::vsthost
