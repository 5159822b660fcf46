// Our own declarations of the VST 2.x binary interface (x86-64, LP64), written from the public
// facts about the layout. Plug-ins and this host exchange these records directly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mirelva::vsthost {

// Declared ahead because HostCallback, and DispatcherProc with it, take an AEffect* while AEffect
// itself holds a DispatcherProc field.
struct AEffect;

// The host callback and the plug-in dispatcher share one shape.
using VstIntPtr = std::intptr_t;
using HostCallback = VstIntPtr (*)(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                   VstIntPtr value, void* ptr, float opt);
using DispatcherProc = HostCallback;
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs,
                             std::int32_t sampleFrames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                   std::int32_t sampleFrames);
using SetParameterProc = void (*)(AEffect* effect, std::int32_t index, float parameter);
using GetParameterProc = float (*)(AEffect* effect, std::int32_t index);

// The plug-in entry point, exported as "VSTPluginMain" or (older) "main".
using PluginEntryProc = AEffect* (*)(HostCallback host);

// VstPlugin's constructor writes this value into AEffect::magic, the record's first field.
constexpr std::int32_t kEffectMagic = 0x56737450;  // 'VstP'

// The record that the entry point returns and that both sides share: the host reads the counts and
// flags and calls through the function pointers. Field order and types fix the layout checked by
// the static_asserts below, so no field may be moved, added or resized. VstPlugin stores its own
// `this` in `object` to find itself again.
struct AEffect {
    std::int32_t magic;
    DispatcherProc dispatcher;
    ProcessProc process;  // deprecated accumulating process
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    std::int32_t numPrograms;
    std::int32_t numParams;
    std::int32_t numInputs;
    std::int32_t numOutputs;
    std::int32_t flags;
    // Pointer-sized, so four bytes of padding follow flags (56..59) and reserved1 starts at 64;
    // reserved2 then ends at 80, where initialDelay starts.
    VstIntPtr reserved1;
    VstIntPtr reserved2;
    std::int32_t initialDelay;
    std::int32_t realQualities;
    std::int32_t offQualities;
    float ioRatio;
    void* object;
    void* user;
    std::int32_t uniqueID;
    std::int32_t version;
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    // Pads the record from processDoubleReplacing's end at 136 up to 192 bytes.
    char future[56];
};

// These fail the build when padding or pointer size differs from the x86-64 LP64 layout; with
// 4-byte pointers, for example, dispatcher would sit at 4 instead of 8.
static_assert(sizeof(AEffect) == 192, "AEffect is 192 bytes on x86-64");
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, reserved1) == 64);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, user) == 104);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);

// Bits of AEffect::flags.
enum VstAEffectFlags : std::int32_t {
    // VstPlugin always sets effFlagsCanReplacing and sets effFlagsProgramChunks only when asked;
    // that second bit also decides whether its effGetChunk and effSetChunk do anything.
    effFlagsHasEditor = 1 << 0,
    effFlagsCanMono = 1 << 3,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Dispatcher opcodes (host → plug-in).
enum VstEffectOpcode : std::int32_t {
    // Values are fixed by the binary interface, so only the numbers may not change. Numbers
    // between them have no name here, and VstPlugin passes them, with every other unhandled
    // opcode, to dispatchOther.
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effEditTop = 20,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetNumProgramCategories = 28,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effOfflineNotify = 38,
    effOfflinePrepare = 39,
    effOfflineRun = 40,
    effProcessVarIo = 41,
    effSetSpeakerArrangement = 42,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effIdle = 53,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effSetEditKnobMode = 61,
    // A plug-in of category kPlugCategShell answers this with one sub-plug-in at a time.
    effShellGetNextPlugin = 70,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetProcessPrecision = 77,
};

// Host callback opcodes (plug-in → host).
enum VstHostOpcode : std::int32_t {
    // Opcodes a plug-in sends through HostCallback; the host's callback decides what each returns.
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterPinConnected = 4,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterTempoAt = 10,
    audioMasterGetNumAutomatableParameters = 11,
    audioMasterGetParameterQuantization = 12,
    audioMasterIOChanged = 13,
    audioMasterNeedIdle = 14,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetInputLatency = 18,
    audioMasterGetOutputLatency = 19,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetAutomationState = 24,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterVendorSpecific = 35,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterGetDirectory = 41,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

// Eight doubles (64 bytes) then six 32-bit ints (24 bytes) give 88 bytes with no padding.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    std::int32_t timeSigNumerator;
    std::int32_t timeSigDenominator;
    std::int32_t smpteOffset;
    std::int32_t smpteFrameRate;
    std::int32_t samplesToNextClock;
    std::int32_t flags;
};
static_assert(sizeof(VstTimeInfo) == 88);

// Bits of VstTimeInfo::flags; kVstTempoValid marks tempo as meaningful, kVstTimeSigValid the two
// time-signature fields.
enum VstTimeInfoFlags : std::int32_t {
    kVstTempoValid = 1 << 10,
    kVstTimeSigValid = 1 << 13,
};

// Field order is top, left, bottom, right, not left/top; four 16-bit values give 8 bytes.
struct ERect {
    std::int16_t top;
    std::int16_t left;
    std::int16_t bottom;
    std::int16_t right;
};
static_assert(sizeof(ERect) == 8);

// 64 + 4 + 4 + 8 + 48 bytes = 128. VstPlugin fills label and shortLabel through copyString, which
// always ends them with a NUL.
struct VstPinProperties {
    char label[64];
    std::int32_t flags;
    std::int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};
static_assert(sizeof(VstPinProperties) == 128);

// VstPlugin sets kVstPinIsActive on every pin and kVstPinIsStereo on a pin that opens a complete
// pair.
enum VstPinPropertiesFlags : std::int32_t {
    kVstPinIsActive = 1 << 0,
    kVstPinIsStereo = 1 << 1,
    kVstPinUseSpeaker = 1 << 2,
};

// 12 bytes of floats, 64 of label, 20 of ints, 8 of shortLabel, 8 of shorts, 24 of categoryLabel
// and 16 of future add up to 152.
struct VstParameterProperties {
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[64];
    std::int32_t flags;
    std::int32_t minInteger;
    std::int32_t maxInteger;
    std::int32_t stepInteger;
    std::int32_t largeStepInteger;
    char shortLabel[8];
    std::int16_t displayIndex;
    std::int16_t category;
    std::int16_t numParametersInCategory;
    std::int16_t reserved;
    char categoryLabel[24];
    char future[16];
};
static_assert(sizeof(VstParameterProperties) == 152);

enum VstParameterFlags : std::int32_t {
    kVstParameterIsSwitch = 1 << 0,
    kVstParameterUsesIntegerMinMax = 1 << 1,
    kVstParameterUsesFloatStep = 1 << 2,
    kVstParameterUsesIntStep = 1 << 3,
    kVstParameterSupportsDisplayIndex = 1 << 4,
    kVstParameterSupportsDisplayCategory = 1 << 5,
    kVstParameterCanRamp = 1 << 6,
};

// The value a plug-in returns for effGetPlugCategory; kPlugCategShell marks a file whose
// sub-plug-ins are listed through effShellGetNextPlugin.
enum VstPlugCategory : std::int32_t {
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
    kPlugCategAnalysis = 3,
    kPlugCategMastering = 4,
    kPlugCategSpacializer = 5,
    kPlugCategRoomFx = 6,
    kPlugSurroundFx = 7,
    kPlugCategRestoration = 8,
    kPlugCategOfflineProcess = 9,
    kPlugCategShell = 10,
    kPlugCategGenerator = 11,
};

constexpr std::int32_t kVstLangEnglish = 1;
constexpr std::int32_t kVstAutomationReadWrite = 4;

}  // namespace mirelva::vsthost
