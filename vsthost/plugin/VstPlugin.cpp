/*
 * A base for writing a VST 2 plug-in as a C++ object. VstPlugin fills an AEffect whose function
 * pointers are static procs; each proc recovers the object from AEffect::object, checks the
 * arguments, and calls member hooks. dispatch answers the common opcodes itself: it checks indices
 * and the ptr buffer, keeps the current program, the sample rate, the block size and the resumed
 * state, and hands every other opcode to dispatchOther. effClose deletes the object, so the host
 * controls its lifetime through the dispatcher. The old accumulating process renders through a
 * scratch buffer that is sized when the block size is set, not on the audio thread.
 */
#include "vsthost/plugin/VstPlugin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace mirelva::vstplugin {

using namespace vsthost;

// Negative counts from the info are clamped to 0, so every later loop and range check can treat
// the counts as non-negative.
VstPlugin::VstPlugin(HostCallback host, const VstPluginInfo& info) : m_host(host) {
    m_effect.magic = kEffectMagic;
    m_effect.dispatcher = &VstPlugin::dispatcherProc;
    m_effect.process = &VstPlugin::processProc;
    m_effect.setParameter = &VstPlugin::setParameterProc;
    m_effect.getParameter = &VstPlugin::getParameterProc;
    m_effect.processReplacing = &VstPlugin::processReplacingProc;
    // Double-precision processing is not offered; effFlagsCanDoubleReplacing is not set either.
    m_effect.processDoubleReplacing = nullptr;
    m_effect.numPrograms = std::max(info.numPrograms, 0);
    m_effect.numParams = std::max(info.numParams, 0);
    m_effect.numInputs = std::max(info.numInputs, 0);
    m_effect.numOutputs = std::max(info.numOutputs, 0);
    m_effect.flags = effFlagsCanReplacing | (info.programChunks ? effFlagsProgramChunks : 0);
    m_effect.ioRatio = 1.0f;
    m_effect.object = this;
    m_effect.uniqueID = info.uniqueId;
    m_effect.version = info.version;

    // Program names sit in one flat buffer of kProgramNameSize bytes each, program p starting at p
    // * kProgramNameSize. At least one slot is kept so the buffer is never empty with zero
    // programs, and zero-filling makes every name start out empty.
    m_programNames.assign(
        static_cast<std::size_t>(std::max(m_effect.numPrograms, 1)) * kProgramNameSize, '\0');
    // Sized once for the accumulating process, so that path never allocates while it runs.
    m_inPointers.assign(static_cast<std::size_t>(m_effect.numInputs), nullptr);
    m_outPointers.assign(static_cast<std::size_t>(m_effect.numOutputs), nullptr);
    // Sizes the scratch already here, so the accumulating process has a buffer even if the host
    // never sends effSetBlockSize.
    prepareScratch();
}

VstPlugin::~VstPlugin() = default;

// A null effect, or one whose object is null, gives null; every proc checks for it and does
// nothing.
VstPlugin* VstPlugin::fromEffect(AEffect* effect) {
    return effect ? static_cast<VstPlugin*>(effect->object) : nullptr;
}

// The method is const but the callback takes a non-const AEffect*, hence the const_cast. Without a
// host callback every request answers 0.
VstIntPtr VstPlugin::callHost(std::int32_t opcode, std::int32_t index, VstIntPtr value, void* ptr,
                              float opt) const {
    if (!m_host)
        return 0;
    return m_host(const_cast<AEffect*>(&m_effect), opcode, index, value, ptr, opt);
}

// Copies at most size - 1 bytes and always writes the terminating NUL; a null source writes an
// empty string, and a null dest or size 0 writes nothing. For example, "Output 1" into 8 bytes
// becomes "Output " plus the NUL.
void VstPlugin::copyString(char* dest, const char* source, std::size_t size) {
    if (!dest || size == 0)
        return;
    std::size_t length = source ? std::strlen(source) : 0;
    length = std::min(length, size - 1);
    if (length > 0)
        std::memcpy(dest, source, length);
    dest[length] = '\0';
}

// An index outside 0..numPrograms-1 is ignored; longer names are cut to kProgramNameSize - 1
// characters.
void VstPlugin::setProgramName(std::int32_t program, const char* name) {
    if (program < 0 || program >= m_effect.numPrograms)
        return;
    copyString(&m_programNames[static_cast<std::size_t>(program) * kProgramNameSize], name,
               kProgramNameSize);
}

// Null for an index out of range; dispatch turns that null into the answer 0.
const char* VstPlugin::programName(std::int32_t program) const {
    if (program < 0 || program >= m_effect.numPrograms)
        return nullptr;
    return &m_programNames[static_cast<std::size_t>(program) * kProgramNameSize];
}

// The default display prints the value with three decimals, so 0.5 shows as "0.500"; snprintf cuts
// the text to `size`.
void VstPlugin::parameterDisplay(std::int32_t index, char* text, std::size_t size) const {
    std::snprintf(text, size, "%.3f", static_cast<double>(getParameter(index)));
}

// Labels are numbered from 1: input 0 is "In 1". The same text goes into the 8-byte shortLabel,
// where copyString cuts it to 7 characters.
bool VstPlugin::pinProperties(bool input, std::int32_t index, VstPinProperties& properties) const {
    const std::int32_t count = input ? m_effect.numInputs : m_effect.numOutputs;
    if (index < 0 || index >= count)
        return false;
    // Resets every field, so arrangementType and the unused bytes go out as zero.
    properties = VstPinProperties{};
    char label[sizeof properties.label];
    std::snprintf(label, sizeof label, "%s %d", input ? "In" : "Out", static_cast<int>(index + 1));
    copyString(properties.label, label, sizeof properties.label);
    copyString(properties.shortLabel, label, sizeof properties.shortLabel);
    properties.flags = kVstPinIsActive;
    // A pin is marked stereo when it starts a complete pair.
    if (index % 2 == 0 && index + 1 < count)
        properties.flags |= kVstPinIsStereo;
    return true;
}

// The scratch holds numOutputs planes of m_scratchFrames floats each. Keeping at least one frame
// matters: with 0, processAccumulating would step by 0 frames and never finish.
void VstPlugin::prepareScratch() {
    m_scratchFrames = std::max(m_blockSize, 1);
    m_scratch.assign(
        static_cast<std::size_t>(m_scratchFrames) * static_cast<std::size_t>(m_effect.numOutputs),
        0.0f);
}

// Most branches answer 1 for success and 0 for a rejected request; text is ptr seen as a character
// buffer whose size the opcode implies.
VstIntPtr VstPlugin::dispatch(std::int32_t opcode, std::int32_t index, VstIntPtr value, void* ptr,
                              float opt) {
    char* text = static_cast<char*>(ptr);
    // Computed once for the parameter opcodes below; out-of-range indices never reach a parameter
    // hook.
    const bool paramIndexValid = index >= 0 && index < m_effect.numParams;
    switch (opcode) {
        case effOpen:
            open();
            return 0;
        case effSetProgram:
            // An out-of-range program answers 0 and leaves the current program and programChanged
            // untouched.
            if (value < 0 || value >= m_effect.numPrograms)
                return 0;
            m_program = static_cast<std::int32_t>(value);
            programChanged();
            return 1;
        case effGetProgram:
            return m_program;
        case effSetProgramName:
            if (!text)
                return 0;
            // Renames the current program, not a program chosen by index.
            setProgramName(m_program, text);
            return 1;
        case effGetProgramName:
            if (!text || !programName(m_program))
                return 0;
            copyString(text, programName(m_program), kProgramNameSize);
            return 1;
        case effGetProgramNameIndexed:
            if (!text || !programName(index))
                return 0;
            copyString(text, programName(index), kProgramNameSize);
            return 1;
        case effGetParamLabel:
            if (!text || !paramIndexValid)
                return 0;
            copyString(text, parameterLabel(index), kParamStringSize);
            return 1;
        case effGetParamDisplay:
            if (!text || !paramIndexValid)
                return 0;
            // Emptied first so a hook that writes nothing leaves an empty string; the NUL written
            // after the call ends the text even if the hook filled the whole buffer.
            text[0] = '\0';
            parameterDisplay(index, text, kParamStringSize);
            text[kParamStringSize - 1] = '\0';
            return 1;
        case effGetParamName:
            if (!text || !paramIndexValid)
                return 0;
            copyString(text, parameterName(index), kParamStringSize);
            return 1;
        case effCanBeAutomated:
            return paramIndexValid ? 1 : 0;
        case effSetSampleRate:
            // Written as a negated comparison so NaN is rejected too, along with zero and negative
            // rates.
            if (!(opt > 0.0f))
                return 0;
            m_sampleRate = opt;
            sampleRateChanged();
            return 1;
        case effSetBlockSize:
            // Accepts 1 to 1048576 frames. The scratch is resized before blockSizeChanged runs,
            // and this is the only place after construction where it is allocated.
            if (value <= 0 || value > (1 << 20))
                return 0;
            m_blockSize = static_cast<std::int32_t>(value);
            prepareScratch();
            blockSizeChanged();
            return 1;
        case effMainsChanged:
            // resume and suspend run only on a change of state, so the same value sent twice calls
            // nothing the second time; the answer is always 0.
            if (value != 0 && !m_resumed) {
                m_resumed = true;
                resume();
            } else if (value == 0 && m_resumed) {
                m_resumed = false;
                suspend();
            }
            return 0;
        case effGetChunk: {
            if (!ptr || (m_effect.flags & effFlagsProgramChunks) == 0)
                return 0;
            // The chunk lives in the member m_chunk, so the pointer stored through ptr stays valid
            // until the next effGetChunk clears it. A failed or empty save answers 0 and leaves
            // *ptr unwritten.
            m_chunk.clear();
            if (!saveState(index != 0, m_chunk) || m_chunk.empty())
                return 0;
            *static_cast<void**>(ptr) = m_chunk.data();
            return static_cast<VstIntPtr>(m_chunk.size());
        }
        case effSetChunk:
            // value is the chunk's byte count and must be positive; index != 0 is passed on to
            // loadState as a flag.
            if (!ptr || value <= 0 || (m_effect.flags & effFlagsProgramChunks) == 0)
                return 0;
            return loadState(index != 0, static_cast<const std::uint8_t*>(ptr),
                             static_cast<std::size_t>(value))
                       ? 1
                       : 0;
        case effGetInputProperties:
        case effGetOutputProperties:
            if (!ptr)
                return 0;
            // The opcode decides whether input or output pins are described; the answer is 0 for
            // an index outside that side's count.
            return pinProperties(opcode == effGetInputProperties, index,
                                 *static_cast<VstPinProperties*>(ptr))
                       ? 1
                       : 0;
        case effGetPlugCategory:
            return plugCategory();
        case effGetEffectName:
            if (!text)
                return 0;
            copyString(text, effectName(), kEffectNameSize);
            return 1;
        case effGetVendorString:
            if (!text)
                return 0;
            copyString(text, vendorString(), kVendorStringSize);
            return 1;
        case effGetProductString:
            if (!text)
                return 0;
            copyString(text, productString(), kVendorStringSize);
            return 1;
        case effGetVendorVersion:
            return vendorVersion();
        case effCanDo:
            return text ? canDo(text) : 0;
        case effGetTailSize:
            return tailSize();
        case effGetVstVersion:
            return kVstVersion;
        default:
            // Every opcode not handled above, including the unnamed numbers, ends up here.
            return dispatchOther(opcode, index, value, ptr, opt);
    }
}

// No exception leaves the plug-in: a throwing hook answers 0.
VstIntPtr VstPlugin::dispatcherProc(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                    VstIntPtr value, void* ptr, float opt) {
    // effClose deletes the object, and with it the AEffect that is its member, so the host must
    // not use the effect pointer afterwards.
    VstPlugin* plugin = fromEffect(effect);
    if (!plugin)
        return 0;
    try {
        if (opcode == effClose) {
            effect->object = nullptr;
            delete plugin;
            return 1;
        }
        return plugin->dispatch(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

// Called on the audio thread; allocates nothing, takes no lock.
void VstPlugin::processReplacingProc(AEffect* effect, float** inputs, float** outputs,
                                     std::int32_t frames) {
    VstPlugin* plugin = fromEffect(effect);
    // Null outputs or a non-positive frame count do nothing; null inputs are accepted only when
    // the plug-in has no inputs.
    if (!plugin || !outputs || frames <= 0)
        return;
    if (!inputs && plugin->m_effect.numInputs > 0)
        return;
    plugin->processReplacing(inputs, outputs, frames);
}

// The old accumulating process: adds the output to what the buffers hold. Called on the audio
// thread; allocates nothing, takes no lock (the scratch was sized by effSetBlockSize).
void VstPlugin::processProc(AEffect* effect, float** inputs, float** outputs, std::int32_t frames) {
    VstPlugin* plugin = fromEffect(effect);
    if (!plugin || !outputs || frames <= 0)
        return;
    if (!inputs && plugin->m_effect.numInputs > 0)
        return;
    plugin->processAccumulating(inputs, outputs, frames);
}

// Renders in slices of at most m_scratchFrames: 1000 frames with a 256-frame scratch give 256,
// 256, 256 and 232. Each slice points the inputs at offset `done`, renders into the scratch planes
// and adds them onto the host's buffers.
void VstPlugin::processAccumulating(float** inputs, float** outputs, std::int32_t frames) {
    const std::int32_t outs = m_effect.numOutputs;
    for (std::int32_t done = 0; done < frames;) {
        const std::int32_t count = std::min(frames - done, m_scratchFrames);
        for (std::int32_t i = 0; i < m_effect.numInputs; ++i)
            m_inPointers[static_cast<std::size_t>(i)] = inputs[i] + done;
        for (std::int32_t c = 0; c < outs; ++c) {
            // Output plane c starts at c * m_scratchFrames inside the scratch, matching how
            // prepareScratch sized it.
            m_outPointers[static_cast<std::size_t>(c)] =
                m_scratch.data() + static_cast<std::size_t>(c) * m_scratchFrames;
        }
        processReplacing(m_inPointers.data(), m_outPointers.data(), count);
        for (std::int32_t c = 0; c < outs; ++c) {
            float* out = outputs[c] + done;
            const float* add = m_outPointers[static_cast<std::size_t>(c)];
            for (std::int32_t k = 0; k < count; ++k)
                out[k] += add[k];
        }
        done += count;
    }
}

void VstPlugin::setParameterProc(AEffect* effect, std::int32_t index, float value) {
    VstPlugin* plugin = fromEffect(effect);
    // Out-of-range indices are dropped without calling the hook.
    if (plugin && index >= 0 && index < plugin->m_effect.numParams)
        plugin->setParameter(index, value);
}

float VstPlugin::getParameterProc(AEffect* effect, std::int32_t index) {
    VstPlugin* plugin = fromEffect(effect);
    // Out-of-range indices read as 0 without calling the hook.
    if (!plugin || index < 0 || index >= plugin->m_effect.numParams)
        return 0.0f;
    return plugin->getParameter(index);
}

}  // namespace mirelva::vstplugin
