// A tiny VST 2.x effect built on our own declarations. Compile definitions choose its shape, so
// one source gives the family of test plug-ins:
//   TP_INPUTS, TP_OUTPUTS   pin counts (default 2 and 2)
//   TP_STEREO_PIN           first output pin reported stereo (-1: none)
//   TP_SYNTH                sets effFlagsIsSynth and the synth category
//   TP_ASK_ID               asks audioMasterCurrentId inside the entry point and uses the answer
//                           as its unique ID when it is not 0
//   TP_CRASH                the entry point writes through a null pointer
//   TP_CRASH_OPEN           effOpen writes through a null pointer
//   TP_CRASH_PROCESS        processing writes through a null pointer
//   TP_THROW                the entry point throws a C++ exception
//   TP_ENTRY_MAIN           exports "main" instead of "VSTPluginMain"
//   TP_BAD_MAGIC            returns an effect with a wrong magic
//   TP_ACCUMULATE           offers only the accumulating process (no effFlagsCanReplacing)
//   TP_INITIAL_DELAY        delays its output by this many frames and reports it in initialDelay
//   TP_CHUNK_SIZE           keeps its state as a chunk and lies about it: effGetChunk returns
//                           this size with a pointer to 16 bytes that end where memory ends
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "vsthost/VstAbi.h"
#include "vsthost/tests/plugins/TestPluginProbe.h"

using namespace mirelva::vsthost;

#ifndef TP_INPUTS
#define TP_INPUTS 2
#endif
#ifndef TP_OUTPUTS
#define TP_OUTPUTS 2
#endif
#ifndef TP_STEREO_PIN
#define TP_STEREO_PIN 0
#endif
#ifndef TP_CRASH
#define TP_CRASH 0
#endif
#ifndef TP_THROW
#define TP_THROW 0
#endif
#ifndef TP_CRASH_OPEN
#define TP_CRASH_OPEN 0
#endif
#ifndef TP_CRASH_PROCESS
#define TP_CRASH_PROCESS 0
#endif
#ifndef TP_SYNTH
#define TP_SYNTH 0
#endif
#ifndef TP_UNIQUE_ID
#define TP_UNIQUE_ID 0x4D54706C  // 'MTpl'
#endif
#ifndef TP_ACCUMULATE
#define TP_ACCUMULATE 0
#endif
#ifndef TP_INITIAL_DELAY
#define TP_INITIAL_DELAY 0
#endif
#ifndef TP_NAME
#define TP_NAME "Test Gain"
#endif

namespace {

constexpr int kPrograms = 4;
constexpr float kGain = 0.5f;
constexpr int kDelay = TP_INITIAL_DELAY;
constexpr int kDelayLength = kDelay > 0 ? kDelay : 1;
constexpr int kChannels = 4;

struct Plugin {
    // Per-channel delay lines of kDelay frames (one unused entry without a delay).
    float delayLine[kChannels][kDelayLength] = {};
    int delayAt = 0;
    AEffect effect{};
    HostCallback host = nullptr;
    int program = 0;
    char programNames[kPrograms][32] = {"Init", "Soft", "Loud", "Off"};
    VstIntPtr probes[kProbeCount] = {};
};

Plugin* self(AEffect* effect) {
    return static_cast<Plugin*>(effect->object);
}

void crash() {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

void copyText(void* ptr, const char* text) {
    std::strcpy(static_cast<char*>(ptr), text);
}

VstIntPtr dispatcher(AEffect* effect, std::int32_t opcode, std::int32_t index, VstIntPtr value,
                     void* ptr, float opt) {
    Plugin* plugin = self(effect);
    switch (opcode) {
        case effOpen:
            if (TP_CRASH_OPEN)
                crash();
            ++plugin->probes[kProbeOpens];
            return 0;
        case effClose:
            delete plugin;
            return 0;
        case effSetProgram:
            if (value >= 0 && value < kPrograms)
                plugin->program = static_cast<int>(value);
            return 0;
        case effGetProgram:
            return plugin->program;
        case effSetProgramName:
            std::snprintf(plugin->programNames[plugin->program], 32, "%s", static_cast<char*>(ptr));
            (void)index;
            return 0;
        case effGetProgramNameIndexed:
            if (index < 0 || index >= kPrograms)
                return 0;
            copyText(ptr, plugin->programNames[index]);
            return 1;
        case effSetSampleRate:
            plugin->probes[kProbeSampleRate] = static_cast<VstIntPtr>(opt);
            return 0;
        case effSetBlockSize:
            plugin->probes[kProbeBlockSize] = value;
            return 0;
        case effMainsChanged:
            plugin->probes[kProbeMains] = value;
            ++plugin->probes[kProbeMainsCalls];
            return 0;
        case effGetOutputProperties: {
            if (index < 0 || index >= TP_OUTPUTS)
                return 0;
            auto* properties = static_cast<VstPinProperties*>(ptr);
            std::snprintf(properties->label, sizeof properties->label, "Out %d", index + 1);
            properties->flags = kVstPinIsActive;
            if (TP_STEREO_PIN >= 0 && (index == TP_STEREO_PIN || index == TP_STEREO_PIN + 1)) {
                properties->flags |= kVstPinIsStereo;
            }
            return 1;
        }
        case effGetPlugCategory:
            return TP_SYNTH ? kPlugCategSynth : kPlugCategEffect;
        case effGetEffectName:
            copyText(ptr, TP_NAME);
            return 1;
        case effGetVendorString:
            copyText(ptr, "Mirelva Tests");
            return 1;
        case effGetProductString:
            copyText(ptr, "Mirelva Test Plug-in");
            return 1;
        case effGetVendorVersion:
            return 1000;
        case effGetVstVersion:
            return 2400;
        case effIdle:
            ++plugin->probes[kProbeIdles];
            return 0;
        case effStartProcess:
            ++plugin->probes[kProbeStarts];
            return 0;
#ifdef TP_CHUNK_SIZE
        case effGetChunk: {
            // The last 16 bytes of a page whose successor is not mapped.
            static char* page = [] {
                const long size = ::sysconf(_SC_PAGESIZE);
                auto* two = static_cast<char*>(::mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE,
                                                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
                ::munmap(two + size, size);
                return two;
            }();
            *static_cast<void**>(ptr) = page + ::sysconf(_SC_PAGESIZE) - 16;
            return static_cast<VstIntPtr>(TP_CHUNK_SIZE);
        }
#endif
        case effVendorSpecific:
            // Lets tests read the probes and call the host through the plug-in.
            if (index == kProbeQuery)
                return value >= 0 && value < kProbeCount ? plugin->probes[value] : 0;
            if (index == kProbeCallHost) {
                auto* request = static_cast<ProbeHostCall*>(ptr);
                return plugin->host(effect, request->opcode, request->index, request->value,
                                    request->ptr, 0.0f);
            }
            return 0;
        default:
            return 0;
    }
}

// The input of `channel` at frame i, delayed by kDelay frames and halved.
float delayed(Plugin* plugin, const float* in, int channel, int i) {
    const float now = in ? in[i] * kGain : 0.0f;
    if (kDelay == 0)
        return now;
    float* line = plugin->delayLine[channel];
    const int at = (plugin->delayAt + i) % kDelayLength;
    const float out = line[at];
    line[at] = now;
    return out;
}

void processReplacing(AEffect* effect, float** inputs, float** outputs, std::int32_t frames) {
    if (TP_CRASH_PROCESS)
        crash();
    Plugin* plugin = self(effect);
    for (int channel = 0; channel < effect->numOutputs; ++channel) {
        const float* in = channel < effect->numInputs ? inputs[channel] : nullptr;
        for (std::int32_t i = 0; i < frames; ++i)
            outputs[channel][i] = delayed(plugin, in, channel, i);
    }
    if (kDelay > 0)
        plugin->delayAt = (plugin->delayAt + frames) % kDelayLength;
}

// The old process adds its output to what the buffers hold.
void processAccumulating(AEffect* effect, float** inputs, float** outputs, std::int32_t frames) {
    for (int channel = 0; channel < effect->numOutputs; ++channel) {
        const float* in = channel < effect->numInputs ? inputs[channel] : nullptr;
        for (std::int32_t i = 0; i < frames; ++i)
            outputs[channel][i] += in ? in[i] * kGain : 0.0f;
    }
}

void setParameter(AEffect*, std::int32_t, float) {}
float getParameter(AEffect*, std::int32_t) {
    return 0.0f;
}

AEffect* createEffect(HostCallback host) {
    if (TP_CRASH)
        crash();
    if (TP_THROW)
        throw std::runtime_error("entry point failure");
#ifdef TP_BAD_MAGIC
    // Nothing to allocate: a host never closes an effect with a wrong magic.
    static AEffect notAnEffect{};
    notAnEffect.magic = 0x12345678;
    return &notAnEffect;
#endif
    auto* plugin = new Plugin;
    plugin->host = host;
    AEffect& e = plugin->effect;
    e.magic = kEffectMagic;
    e.dispatcher = &dispatcher;
    e.setParameter = &setParameter;
    e.getParameter = &getParameter;
    e.numPrograms = kPrograms;
    e.numInputs = TP_INPUTS;
    e.numOutputs = TP_OUTPUTS;
    e.flags = (TP_ACCUMULATE ? 0 : effFlagsCanReplacing) | (TP_SYNTH ? effFlagsIsSynth : 0);
#ifdef TP_CHUNK_SIZE
    e.flags |= effFlagsProgramChunks;
#endif
    e.initialDelay = TP_INITIAL_DELAY;
    e.object = plugin;
    e.uniqueID = TP_UNIQUE_ID;
    e.version = 1;
    e.process = &processAccumulating;
    e.processReplacing = TP_ACCUMULATE ? nullptr : &processReplacing;
#ifdef TP_ASK_ID
    VstIntPtr id = host(nullptr, audioMasterCurrentId, 0, 0, nullptr, 0.0f);
    plugin->probes[kProbeEntryId] = id;
    if (id != 0)
        e.uniqueID = static_cast<std::int32_t>(id);
#endif
    return &e;
}

}  // namespace

#ifdef TP_ENTRY_MAIN
extern "C" __attribute__((visibility("default"))) AEffect* testPluginEntry(
    HostCallback host) __asm__("main");
#else
extern "C" __attribute__((visibility("default"))) AEffect* testPluginEntry(
    HostCallback host) __asm__("VSTPluginMain");
#endif

AEffect* testPluginEntry(HostCallback host) {
    return createEffect(host);
}
