// A small base for our own VST 2.x effects: owns the AEffect record the host sees, answers the
// common dispatcher opcodes and hands the rest to virtual hooks of the concrete plug-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vsthost/VstAbi.h"

namespace mirelva::vstplugin {

using vsthost::AEffect;
using vsthost::HostCallback;
using vsthost::VstIntPtr;
using vsthost::VstPinProperties;

// The fixed shape of a concrete plug-in, given once to the base.
struct VstPluginInfo {
    std::int32_t uniqueId = 0;
    std::int32_t version = 1;
    std::int32_t numPrograms = 1;
    std::int32_t numParams = 0;
    std::int32_t numInputs = 2;
    std::int32_t numOutputs = 2;
    bool programChunks = false;
};

// Threading: the dispatcher, setProgram and the chunk calls come from the host's non-audio
// thread; processReplacing and process come from the audio thread; setParameter and
// getParameter may come from either, so concrete plug-ins keep parameters in atomics.
class VstPlugin {
  public:
    // Buffer sizes (with the terminator) the base writes into host strings.
    static constexpr std::size_t kParamStringSize = 8;
    static constexpr std::size_t kProgramNameSize = 24;
    static constexpr std::size_t kEffectNameSize = 32;
    static constexpr std::size_t kVendorStringSize = 64;
    static constexpr std::int32_t kVstVersion = 2400;
    static constexpr float kDefaultSampleRate = 44100.0f;
    static constexpr std::int32_t kDefaultBlockSize = 1024;

    VstPlugin(HostCallback host, const VstPluginInfo& info);
    virtual ~VstPlugin();
    VstPlugin(const VstPlugin&) = delete;
    VstPlugin& operator=(const VstPlugin&) = delete;

    // The record handed to the host by the entry point; effClose deletes this object.
    AEffect* effect() { return &m_effect; }
    static VstPlugin* fromEffect(AEffect* effect);

    // Answers one dispatcher opcode; the trampoline adds the exception guard and effClose.
    VstIntPtr dispatch(std::int32_t opcode, std::int32_t index, VstIntPtr value, void* ptr,
                       float opt);

    float sampleRate() const { return m_sampleRate; }
    std::int32_t blockSize() const { return m_blockSize; }
    std::int32_t currentProgram() const { return m_program; }
    bool isResumed() const { return m_resumed; }
    // Asks the host; 0 when there is none.
    VstIntPtr callHost(std::int32_t opcode, std::int32_t index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f) const;

    // Copies at most size - 1 bytes and always terminates (size 0 writes nothing).
    static void copyString(char* dest, const char* source, std::size_t size);

  protected:
    // Called on the audio thread; allocates nothing, takes no lock. In- and output buffers may
    // be the same memory.
    virtual void processReplacing(const float* const* inputs, float* const* outputs,
                                  std::int32_t frames) = 0;
    // Normalised values 0..1; may be called from any thread, so no allocation and no lock.
    virtual void setParameter(std::int32_t index, float value) = 0;
    virtual float getParameter(std::int32_t index) const = 0;

    virtual const char* parameterName(std::int32_t /*index*/) const { return ""; }
    virtual const char* parameterLabel(std::int32_t /*index*/) const { return ""; }
    // The value as the user reads it; the default prints the normalised value.
    virtual void parameterDisplay(std::int32_t index, char* text, std::size_t size) const;

    virtual const char* effectName() const = 0;
    virtual const char* vendorString() const = 0;
    virtual const char* productString() const { return effectName(); }
    virtual std::int32_t vendorVersion() const { return 1000; }
    virtual std::int32_t plugCategory() const { return vsthost::kPlugCategEffect; }
    // 1 yes, -1 no, 0 unknown.
    virtual std::int32_t canDo(const char* /*feature*/) const { return 0; }
    // 0 means "unknown", 1 means "no tail".
    virtual std::int32_t tailSize() const { return 0; }
    // Stereo pairs by default: even pins start a pair when a partner follows.
    virtual bool pinProperties(bool input, std::int32_t index, VstPinProperties& properties) const;

    // Lifecycle hooks, on the host's non-audio thread while the plug-in is suspended
    // (except open and programChanged).
    virtual void open() {}
    virtual void sampleRateChanged() {}
    virtual void blockSizeChanged() {}
    virtual void resume() {}
    virtual void suspend() {}
    virtual void programChanged() {}

    // State for effGetChunk/effSetChunk (programOnly = index 1). save fills out; load validates
    // and returns false, leaving the state as it was, when the record is refused.
    virtual bool saveState(bool /*programOnly*/, std::vector<std::uint8_t>& /*out*/) const {
        return false;
    }
    virtual bool loadState(bool /*programOnly*/, const std::uint8_t* /*data*/,
                           std::size_t /*size*/) {
        return false;
    }

    // Opcodes the base does not answer.
    virtual VstIntPtr dispatchOther(std::int32_t /*opcode*/, std::int32_t /*index*/,
                                    VstIntPtr /*value*/, void* /*ptr*/, float /*opt*/) {
        return 0;
    }

    // Program names, kept by the base unless a plug-in keeps them in its own program records;
    // programName answers null for an index outside the programs.
    virtual void setProgramName(std::int32_t program, const char* name);
    virtual const char* programName(std::int32_t program) const;

  private:
    static VstIntPtr dispatcherProc(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                    VstIntPtr value, void* ptr, float opt);
    static void processProc(AEffect* effect, float** inputs, float** outputs, std::int32_t frames);
    static void processReplacingProc(AEffect* effect, float** inputs, float** outputs,
                                     std::int32_t frames);
    static void setParameterProc(AEffect* effect, std::int32_t index, float value);
    static float getParameterProc(AEffect* effect, std::int32_t index);

    void processAccumulating(float** inputs, float** outputs, std::int32_t frames);
    void prepareScratch();

    AEffect m_effect{};
    HostCallback m_host = nullptr;
    float m_sampleRate = kDefaultSampleRate;
    std::int32_t m_blockSize = kDefaultBlockSize;
    std::int32_t m_program = 0;
    bool m_resumed = false;
    std::vector<char> m_programNames;        // kProgramNameSize bytes per program
    std::vector<std::uint8_t> m_chunk;       // handed out by effGetChunk; valid until the next one
    std::vector<float> m_scratch;            // accumulating process: outputs before adding
    std::vector<const float*> m_inPointers;  // accumulating process: offset input pointers
    std::vector<float*> m_outPointers;       // accumulating process: scratch pointers
    std::int32_t m_scratchFrames = 0;
};

}  // namespace mirelva::vstplugin
