/*
 * Loads a VST 2.x plug-in library with dlopen, gets its AEffect from the entry point, and wraps
 * dispatcher and parameter calls so that C++ exceptions become neutral results. load and check
 * both go through loadCommon, which records the path, publishes the requested sub-plug-in ID and
 * the folder in process-wide globals, and runs loadSteps; check hands over the checked callback
 * and skips effOpen. Each instance enters a process-wide set on construction and leaves it on
 * destruction, and the host callbacks use that set through fromEffect to map an AEffect back to
 * its instance before answering audioMaster opcodes. Format, program and chunk methods return
 * early unless a load succeeded.
 */
#include "vsthost/PluginInstance.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/Text.h"

namespace mirelva::vsthost {

namespace {

// Answered to audioMasterVersion.
constexpr std::int32_t kHostVersion = 2400;
constexpr std::int32_t kDefaultSampleRate = 44100;
// Size of every zeroed string buffer exchanged with the plug-in; when sending, one byte is kept
// for the terminator.
constexpr std::size_t kStringBufferSize = 256;

// Set before the entry point runs, so audioMasterCurrentId can answer while the effect's user
// field does not yet name an instance; it keeps the last load's value afterwards.
std::atomic<std::int32_t> gIdBeingLoaded{PluginInstance::kNoSubPluginId};
// Written by setHostSampleRate and answered to audioMasterGetSampleRate; the time info records
// keep their own fixed rate.
std::atomic<std::int32_t> gHostSampleRate{kDefaultSampleRate};

// Guards gCurrentFolder, which loadCommon writes and currentPluginFolder copies out.
std::mutex gFolderMutex;
std::u16string gCurrentFolder;

// Every live instance, so the host callback only trusts an effect's `user` field when it
// names one of ours.
std::mutex gRegistryMutex;
// A function-local static, so the set exists before the first instance registers regardless of
// static initialisation order; callers hold gRegistryMutex.
std::unordered_set<const PluginInstance*>& registry() {
    static std::unordered_set<const PluginInstance*> instances;
    return instances;
}

// 120 BPM in 4/4 at 44100 Hz, with flags marking only tempo and time signature valid; every other
// field stays zero.
VstTimeInfo makeActiveTimeInfo() {
    VstTimeInfo info{};
    info.sampleRate = 44100.0;
    info.tempo = 120.0;
    info.timeSigNumerator = 4;
    info.timeSigDenominator = 4;
    info.flags = kVstTempoValid | kVstTimeSigValid;
    return info;
}

// The records handed out by audioMasterGetTime; plug-ins only read them.
VstTimeInfo gActiveTimeInfo = makeActiveTimeInfo();
// Handed to checked loads; value-initialised, so no validity flag is set.
VstTimeInfo gCheckedTimeInfo{};

// Lowercases ASCII letters only and turns every non-ASCII code unit into 0x7f, so such text never
// matches the ASCII names it is compared with; for example u"DSK One" gives "dsk one".
std::string lowerAscii(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        out.push_back(c < 0x80 ? static_cast<char>(c) : '\x7f');
    }
    return out;
}

// When text is shorter than the prefix, compare clamps to the text's length and the result is
// simply a mismatch.
bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The text a plug-in wrote into a zeroed buffer, cut at the terminator or the buffer's end.
std::string terminated(const char* buffer, std::size_t size) {
    // strnlen bounds the scan, so a plug-in that fills all 256 bytes without a terminator still
    // yields 256 characters.
    return std::string(buffer, strnlen(buffer, size));
}

// Copies `size` bytes from `from` when every one of them can be read, without touching memory
// that cannot: the kernel reads it on our behalf and reports a fault as an error. Where the
// process may not read its own memory that way (a strict seccomp profile), a pipe does the same.
bool copyReadableMemory(const void* from, char* to, std::size_t size) {
    // Bytes copied so far; the pipe path resumes from this count.
    std::size_t done = 0;
    while (done < size) {
        iovec local{to + done, size - done};
        iovec remote{const_cast<char*>(static_cast<const char*>(from)) + done, size - done};
        // A read that stops at an unreadable page returns a partial count; the loop continues from
        // there, and the next call then fails, which returns false.
        const ssize_t got = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
            continue;
        }
        // Only these errors mean the call itself is unavailable or forbidden, so copying carries
        // on through the pipe from `done`.
        if (got < 0 && (errno == ENOSYS || errno == EPERM))
            break;
        // Any other error, or a zero count, is taken as memory that cannot be read.
        return false;
    }
    if (done == size)
        return true;
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return false;
    constexpr std::size_t kStep = 4096;  // less than a pipe's capacity
    bool ok = true;
    while (ok && done < size) {
        // Each step fits in the pipe, so the write completes before the same thread reads it back
        // and never blocks.
        const std::size_t step = std::min(kStep, size - done);
        // The kernel reads the source during write, so an unreadable page fails the write instead
        // of raising a signal; a short write or read also ends the copy with false.
        ok = ::write(pipeEnds[1], static_cast<const char*>(from) + done, step) ==
                 static_cast<ssize_t>(step) &&
             ::read(pipeEnds[0], to + done, step) == static_cast<ssize_t>(step);
        done += step;
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    return ok;
}

}  // namespace

// Registered before any load, so fromEffect can accept this instance as soon as a loaded effect's
// user field points at it.
PluginInstance::PluginInstance() {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    registry().insert(this);
}

// Unloads first, so callbacks made during effClose still find the instance in the registry.
PluginInstance::~PluginInstance() {
    unload();
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    registry().erase(this);
}

int PluginInstance::load(const std::string& path, std::int32_t requestedSubPluginId) {
    return loadCommon(path, true, requestedSubPluginId);
}

int PluginInstance::check(const std::string& path) {
    return loadCommon(path, false, kNoSubPluginId);
}

int PluginInstance::loadCommon(const std::string& path, bool full,
                               std::int32_t requestedSubPluginId) {
    // An earlier library is closed and freed before module_ is replaced.
    if (loaded_ || module_)
        unload();
    // A check always publishes kNoSubPluginId, so only full loads ask for a particular
    // sub-plug-in.
    gIdBeingLoaded = full ? requestedSubPluginId : kNoSubPluginId;
    requestedSubPluginId_ = full ? requestedSubPluginId : kNoSubPluginId;
    recordPath(path);
    {
        std::lock_guard<std::mutex> lock(gFolderMutex);
        // Published before the entry point runs, so the plug-in's first callbacks already see this
        // folder.
        gCurrentFolder = folder_;
    }
    // A few plug-ins ("VTVSC") are known to need their exceptions unguarded.
    if (path.find("VTVSC") != std::string::npos)
        return loadSteps(path, full);
    // Any exception out of loadSteps becomes kVstLoadBadEffect; loaded_ is only set at the end of
    // loadSteps, so the reset here leaves no half-loaded state.
    try {
        return loadSteps(path, full);
    } catch (...) {
        loaded_ = false;
        fullyOpened_ = 0;
        effect_ = nullptr;
        freeLibrary();
        return kVstLoadBadEffect;
    }
}

// A full load dlopens straight away; a check first probes for the entry point so a library without
// one is refused before its imports are resolved.
int PluginInstance::loadSteps(const std::string& path, bool full) {
    const char* entryName = nullptr;
    if (!full) {
        // Look for the entry point without resolving imports, then load for real.
        void* probe = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!probe) {
            (void)::dlerror();
            return kVstLoadNoLibrary;
        }
        // VSTPluginMain is preferred over main in both the probe and the full lookup.
        if (::dlsym(probe, "VSTPluginMain")) {
            entryName = "VSTPluginMain";
        } else if (::dlsym(probe, "main")) {
            entryName = "main";
        }
        ::dlclose(probe);
        if (!entryName)
            return kVstLoadNoEntryPoint;
    }

    // RTLD_NOW resolves every import here, so a missing dependency fails as kVstLoadNoLibrary
    // rather than during a later call.
    module_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module_) {
        (void)::dlerror();
        return kVstLoadNoLibrary;
    }
    void* entry = nullptr;
    if (entryName) {
        entry = ::dlsym(module_, entryName);
    } else {
        entry = ::dlsym(module_, "VSTPluginMain");
        if (!entry)
            entry = ::dlsym(module_, "main");
    }
    if (!entry) {
        freeLibrary();
        return kVstLoadNoEntryPoint;
    }

    auto entryPoint = reinterpret_cast<PluginEntryProc>(entry);
    // The plug-in keeps this callback, so the choice here decides how every later audioMaster
    // request from this effect is answered.
    AEffect* effect = entryPoint(full ? &hostCallbackActive : &hostCallbackChecked);
    if (!effect || effect->magic != kEffectMagic) {
        freeLibrary();
        return kVstLoadBadEffect;
    }
    if (!pinCountsUsable(*effect)) {
        // An effect all the same: it is told to close, so it can release what it made.
        if (effect->dispatcher)
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        freeLibrary();
        return kVstLoadBadEffect;
    }
    effect_ = effect;

    if (full) {
        // An effect reporting no outputs is counted as having two.
        outputCount_ = effect->numOutputs != 0 ? effect->numOutputs : 2;
        // The first output pin the plug-in calls stereo starts the pair we process through.
        for (std::int32_t i = 0; i < effect->numOutputs; ++i) {
            VstPinProperties properties{};
            if (call(effGetOutputProperties, i, 0, &properties) != 0 &&
                (properties.flags & kVstPinIsStereo) != 0) {
                stereoPins_[0] = i;
                stereoPins_[1] = i + 1;
                break;
            }
        }
    }

    uniqueId_ = effect->uniqueID;
    // Set after the pin search and before effOpen, so callbacks during the pin search resolve no
    // instance and fall back to the globals, while those during effOpen resolve to this one.
    effect->user = this;
    isInstrument_ = (effect->flags & effFlagsIsSynth) != 0;

    if (full) {
        call(effOpen);
        call(effSetProgram, 0, 0);
    }
    // The vendor string is read in both modes; the vendor version and VST version only in a full
    // load.
    vendor_ = askString(effGetVendorString);
    if (full)
        vendorVersion_ = static_cast<std::int32_t>(call(effGetVendorVersion));

    // Reached only after every earlier step succeeded.
    loaded_ = true;
    fullyOpened_ = full ? 1 : 0;
    if (full)
        vstVersion_ = static_cast<std::int32_t>(call(effGetVstVersion));
    return kVstLoadOk;
}

// Example: "/p/Synth.so" gives folder "/p/" and label "Synth"; a path without a slash gives an
// empty folder, and a name whose only dot is its first character keeps that dot.
void PluginInstance::recordPath(const std::string& path) {
    path_ = platform::utf8ToUtf16(path);
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    std::size_t dot = file.rfind('.');
    if (dot != std::string::npos && dot > 0)
        file.erase(dot);
    folderNative_ = folder;
    folder_ = platform::utf8ToUtf16(folder);
    label_ = platform::utf8ToUtf16(file);
}

void PluginInstance::freeLibrary() {
    if (module_) {
        ::dlclose(module_);
        module_ = nullptr;
    }
}

// loaded_ is cleared before effClose, but dispatch tests effect_, so the close still reaches the
// plug-in; effect_ is cleared afterwards so later calls answer 0.
void PluginInstance::unload() {
    if (loaded_) {
        loaded_ = false;
        if (sendsCloseFor(label_, fullyOpened_ != 0))
            dispatch(effClose);
    }
    effect_ = nullptr;
    freeLibrary();
}

// Labels are compared lowercased; one label is closed only when fully opened, some names and
// prefixes are never closed, and one prefix family is closed except for its listed earlier names.
bool PluginInstance::sendsCloseFor(const std::u16string& label, bool fullyOpened) {
    const std::string name = lowerAscii(label);
    if (name == "ivory vst")
        return fullyOpened;
    if (startsWith(name, "absynth")) {
        return !(startsWith(name, "absynth 3") || startsWith(name, "absynth 2") ||
                 name == "absynth");
    }
    if (startsWith(name, "proteusx") || startsWith(name, "emulatorx") || name == "saxlab" ||
        startsWith(name, "dsk") || name == "pantheon") {
        return false;
    }
    return true;
}

// No exception guard here; callers that need one use dispatch or their own try block.
VstIntPtr PluginInstance::call(std::int32_t opcode, std::int32_t index, VstIntPtr value, void* ptr,
                               float opt) {
    if (!effect_ || !effect_->dispatcher)
        return 0;
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

VstIntPtr PluginInstance::dispatch(std::int32_t opcode, std::int32_t index, VstIntPtr value,
                                   void* ptr, float opt) {
    try {
        return call(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

// The buffer starts zeroed, so a plug-in that writes nothing yields an empty string.
std::string PluginInstance::askBytes(std::int32_t opcode, std::int32_t index, VstIntPtr value) {
    char buffer[kStringBufferSize] = {};
    call(opcode, index, value, buffer);
    return terminated(buffer, sizeof buffer);
}

// The plug-in's bytes are read as code page 932 text.
std::u16string PluginInstance::askString(std::int32_t opcode, std::int32_t index, VstIntPtr value) {
    return platform::cp932ToUtf16(askBytes(opcode, index, value));
}

std::u16string PluginInstance::parameterName(std::int32_t index) {
    return parameterText(effGetParamName, index);
}

std::u16string PluginInstance::parameterDisplay(std::int32_t index) {
    return parameterText(effGetParamDisplay, index);
}

std::u16string PluginInstance::parameterLabel(std::int32_t index) {
    return parameterText(effGetParamLabel, index);
}

// hasParameter is false whenever the instance is not loaded, because numParams is then 0.
std::u16string PluginInstance::parameterText(std::int32_t opcode, std::int32_t index) {
    if (!hasParameter(index))
        return {};
    try {
        return askString(opcode, index);
    } catch (...) {
        return {};
    }
}

std::u16string PluginInstance::effectName() {
    if (!loaded_)
        return {};
    try {
        return askString(effGetEffectName);
    } catch (...) {
        return {};
    }
}

std::u16string PluginInstance::productString() {
    if (!loaded_)
        return {};
    try {
        return askString(effGetProductString);
    } catch (...) {
        return {};
    }
}

std::int32_t PluginInstance::plugCategory() {
    if (!loaded_)
        return kPlugCategUnknown;
    return static_cast<std::int32_t>(dispatch(effGetPlugCategory));
}

// Mains are switched off around the rate and block size changes and back on afterwards, and the
// stored format is updated to match.
void PluginInstance::setInitialFormat(std::int32_t blockSize) {
    if (!loaded_)
        return;
    dispatch(effMainsChanged, 0, 0);
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(kDefaultSampleRate));
    dispatch(effSetBlockSize, 0, blockSize);
    dispatch(effMainsChanged, 0, 1);
    sampleRate_ = kDefaultSampleRate;
    blockSize_ = blockSize;
}

void PluginInstance::setFormat(std::int32_t sampleRate) {
    if (!loaded_)
        return;
    // Example: after setInitialFormat(256), setFormat(44100) still resends, because the block size
    // is not yet 512; a second identical call returns here.
    if (sampleRate == sampleRate_ && blockSize_ == 512)
        return;
    dispatch(effMainsChanged, 0, 0);
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    dispatch(effSetBlockSize, 0, 512);
    dispatch(effMainsChanged, 0, 1);
    sampleRate_ = sampleRate;
    blockSize_ = 512;
}

// Resends the stored rate and block size between stop and start of processing.
void PluginInstance::restart() {
    if (!loaded_)
        return;
    dispatch(effStopProcess);
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate_));
    dispatch(effSetBlockSize, 0, blockSize_);
    dispatch(effStartProcess);
}

void PluginInstance::setProgram(std::int32_t program) {
    if (!loaded_)
        return;
    // An idle follows each program change.
    dispatch(effSetProgram, 0, program);
    dispatch(effIdle);
}

std::int32_t PluginInstance::getProgram() {
    if (!loaded_)
        return -1;
    return static_cast<std::int32_t>(dispatch(effGetProgram));
}

std::string PluginInstance::programName(std::int32_t index) {
    if (!loaded_)
        return {};
    try {
        // The category count is asked for and discarded before the indexed name query, which
        // passes -1 as the value.
        call(effGetNumProgramCategories);
        return askBytes(effGetProgramNameIndexed, index, -1);
    } catch (...) {
        return {};
    }
}

std::u16string PluginInstance::getProgramName(std::int32_t index) {
    return platform::cp932ToUtf16(PluginInstance::programName(index));
}

// The name goes in a zeroed buffer of the usual size, cut so that it stays terminated.
void PluginInstance::sendProgramName(std::int32_t index, std::string_view name) {
    if (!loaded_)
        return;
    char buffer[kStringBufferSize] = {};
    // Example: a 300-byte name is cut to 255 bytes, leaving the last byte zero.
    std::memcpy(buffer, name.data(), std::min(name.size(), sizeof buffer - 1));
    dispatch(effSetProgramName, index, 0, buffer);
    dispatch(effIdle);
}

void PluginInstance::setProgramName(std::int32_t index, const std::u16string& name) {
    sendProgramName(index, platform::utf16ToCp932(name));
}

// effSetProgramName names the current program; the index is not used by plug-ins.
void PluginInstance::setProgramName(std::string_view name) {
    sendProgramName(0, name);
}

std::int32_t PluginInstance::numPrograms() const {
    // Both checks are needed: unload clears effect_ and loaded_ separately.
    return loaded_ && effect_ ? effect_->numPrograms : 0;
}

std::int32_t PluginInstance::numParams() const {
    return loaded_ && effect_ ? effect_->numParams : 0;
}

bool PluginInstance::hasProgramChunks() const {
    return loaded_ && effect_ && (effect_->flags & effFlagsProgramChunks) != 0;
}

bool PluginInstance::hasParameter(std::int32_t index) const {
    return index >= 0 && index < numParams();
}

float PluginInstance::parameter(std::int32_t index) {
    // hasParameter being true implies a loaded instance, which keeps the effect_ dereference
    // behind it.
    if (!hasParameter(index) || !effect_->getParameter)
        return 0.0f;
    try {
        return effect_->getParameter(effect_, index);
    } catch (...) {
        return 0.0f;
    }
}

void PluginInstance::setParameter(std::int32_t index, float value) {
    if (!hasParameter(index) || !effect_->setParameter)
        return;
    try {
        effect_->setParameter(effect_, index, value);
    } catch (...) {
    }
}

// effGetChunk: index 0 asks for the bank, 1 for the current program; the plug-in stores a
// pointer to its data through ptr and returns the size. The data stays the plug-in's, so it is
// copied at once, by the kernel: a size larger than what the pointer leads to gives an error
// instead of a fault. Sizes beyond kMaxChunkBytes are refused without reading.
std::optional<std::string> PluginInstance::chunk(bool bank) {
    if (!loaded_)
        return std::nullopt;
    void* data = nullptr;
    const VstIntPtr size = dispatch(effGetChunk, bank ? 0 : 1, 0, &data);
    // A plug-in answering size 0 with a non-null pointer yields an empty chunk, since the copy of
    // zero bytes succeeds at once.
    if (!data || size < 0 || static_cast<std::uint64_t>(size) > kMaxChunkBytes)
        return std::nullopt;
    std::string copy(static_cast<std::size_t>(size), '\0');
    if (!copyReadableMemory(data, copy.data(), copy.size()))
        return std::nullopt;
    return copy;
}

// effSetChunk: index as for effGetChunk, value the size, ptr the data. The plug-in gets a
// writable copy that lives until the call returns.
void PluginInstance::setChunk(bool bank, std::string_view data) {
    if (!loaded_)
        return;
    // The plug-in receives a pointer into this local copy, not into the caller's view.
    std::string copy(data);
    dispatch(effSetChunk, bank ? 0 : 1, static_cast<VstIntPtr>(copy.size()), copy.data());
}

void PluginInstance::idle() {
    if (!loaded_)
        return;
    dispatch(effIdle);
    // Editor idle is sent only while editorOpen is non-zero.
    if (editorOpen)
        dispatch(effEditIdle);
}

void PluginInstance::setHostSampleRate(std::int32_t rate) {
    gHostSampleRate = rate;
}
std::int32_t PluginInstance::hostSampleRate() {
    return gHostSampleRate;
}
std::int32_t PluginInstance::idBeingLoaded() {
    return gIdBeingLoaded;
}

std::u16string PluginInstance::currentPluginFolder() {
    std::lock_guard<std::mutex> lock(gFolderMutex);
    return gCurrentFolder;
}

// An instance is returned only when it is registered and its current effect_ is this effect, so a
// user pointer left by an unloaded instance or borrowed by another effect resolves to none; the
// pointer is only dereferenced after the registry lookup succeeds.
PluginInstance* PluginInstance::fromEffect(AEffect* effect) {
    if (!effect || !effect->user)
        return nullptr;
    auto* candidate = static_cast<PluginInstance*>(effect->user);
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    if (registry().count(candidate) == 0 || candidate->effect_ != effect)
        return nullptr;
    return candidate;
}

VstIntPtr PluginInstance::hostCallbackActive(AEffect* effect, std::int32_t opcode,
                                             std::int32_t index, VstIntPtr value, void* ptr,
                                             float) {
    return answer(effect, opcode, index, value, ptr, true);
}

VstIntPtr PluginInstance::hostCallbackChecked(AEffect* effect, std::int32_t opcode,
                                              std::int32_t index, VstIntPtr value, void* ptr,
                                              float) {
    return answer(effect, opcode, index, value, ptr, false);
}

// instance is null before the user field is set or for an effect that is not ours; active is true
// for the callback given by full loads.
VstIntPtr PluginInstance::answer(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                 VstIntPtr value, void* ptr, bool active) {
    PluginInstance* instance = fromEffect(effect);
    switch (opcode) {
        case audioMasterVersion:
            return kHostVersion;
        case audioMasterCurrentId:
            // A requested sub-plug-in ID takes precedence over the effect's unique ID; with no
            // instance, the global is answered and kNoSubPluginId becomes 0.
            if (instance) {
                return instance->requestedSubPluginId_ != kNoSubPluginId
                           ? instance->requestedSubPluginId_
                           : instance->uniqueId_;
            }
            return gIdBeingLoaded == kNoSubPluginId ? 0 : gIdBeingLoaded.load();
        case audioMasterIdle:
            if (active && instance && instance->editorOpen)
                instance->dispatch(effEditIdle);
            return 1;
        // Instruments, and every call through the checked callback, get 0 for every pin.
        case audioMasterPinConnected:
            // 1 means "not connected": only the stereo pair of an effect is connected.
            if (active && instance && !instance->isInstrument_ &&
                index != instance->stereoPins_[0] && index != instance->stereoPins_[1]) {
                return 1;
            }
            return 0;
        case audioMasterGetTime:
            return reinterpret_cast<VstIntPtr>(active ? &gActiveTimeInfo : &gCheckedTimeInfo);
        case audioMasterProcessEvents:
            // Full loads answer 0 and checked loads answer 1.
            return active ? 0 : 1;
        case audioMasterTempoAt:
            // Tempo is answered in units of BPM × 10000, so 1200000 matches the 120 BPM in
            // gActiveTimeInfo.
            return active ? 1200000 : 12000;
        case audioMasterGetNumAutomatableParameters:
            return 16384;
        case audioMasterGetParameterQuantization:
            return 1;
        case audioMasterNeedIdle:
            // Two unique IDs are excluded; the idle goes straight to the dispatcher, needs no
            // instance and bypasses the exception guard.
            if (active && effect && effect->dispatcher && effect->uniqueID != 0x4E6F4566 &&
                effect->uniqueID != 0x53745353) {
                effect->dispatcher(effect, effIdle, 0, 0, nullptr, 0.0f);
            }
            return 1;
        case audioMasterGetSampleRate:
            return gHostSampleRate;
        case audioMasterGetAutomationState:
            return kVstAutomationReadWrite;
        case audioMasterGetVendorString:
            // Writes fixed host text into the plug-in's buffer and answers 1.
            if (ptr)
                std::strcpy(static_cast<char*>(ptr), "Veltaro");
            return 1;
        case audioMasterGetProductString:
            if (ptr)
                std::strcpy(static_cast<char*>(ptr), "Pelmo7Pre");
            return 1;
        case audioMasterGetVendorVersion:
            return 7;
        // Only exact matches with the listed capability names answer 1.
        case audioMasterCanDo: {
            if (!ptr)
                return 0;
            const char* text = static_cast<const char*>(ptr);
            for (const char* known : {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo",
                                      "supportShell", "shellCategory", "sizeWindow"}) {
                if (std::strcmp(text, known) == 0)
                    return 1;
            }
            return 0;
        }
        case audioMasterGetLanguage:
            return kVstLangEnglish;
        case audioMasterGetDirectory:
            // The pointer stays valid until this instance records another path or is destroyed.
            return instance ? reinterpret_cast<VstIntPtr>(instance->folderNative_.c_str()) : 0;
        case audioMasterSizeWindow:
            // Answers 1 only for a full load whose open editor installed resizeEditor and reports
            // that the view was resized.
            return active && instance && instance->resizeEditor &&
                           instance->resizeEditor(static_cast<int>(index), static_cast<int>(value))
                       ? 1
                       : 0;
        case audioMasterUpdateDisplay:
            // Counts display update requests so readers of changeCounter can tell that something
            // changed.
            if (instance)
                ++instance->changeCounter_;
            return 1;
        default:
            return 0;
    }
}

}  // namespace mirelva::vsthost
