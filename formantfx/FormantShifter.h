// FormantShifter: the Quellin effect. Two inputs, two outputs; the input (times the input gain)
// runs through a delay line of `latency` frames into the VtPT pitch/time core, which shifts the
// formants; the output gain and peak meters follow. With ON/OFF at 0, or without a core, the
// output is the delayed input at unity gain.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "formantfx/FormantParameters.h"
#include "formantfx/FormantProgram.h"
#include "formantfx/VtPTLibrary.h"
#include "formantfx/panel/X11Panel.h"
#include "vsthost/plugin/VstPlugin.h"

namespace mirelva::formantfx {

class FormantShifter final : public vstplugin::VstPlugin {
  public:
    static constexpr std::int32_t kUniqueId = ('Q' << 24) | ('L' << 16) | ('V' << 8) | '2';
    static constexpr std::int32_t kChannels = 2;
    static constexpr std::int32_t kDefaultLatency = 16384;
    static constexpr std::int32_t kDefaultRingLength = 24576;
    // Block sizes up to this keep the default latency; larger ones get 2 and 3 times the size.
    static constexpr std::int32_t kLargestDefaultBlock = 8192;
    static constexpr std::int32_t kInitialSampleRate = 44100;
    static constexpr std::int32_t kInitialBlockSize = 256;

    explicit FormantShifter(vsthost::HostCallback host);
    ~FormantShifter() override;

    // Peak meters of the last processed block (absolute sample values).
    struct Meters {
        float inputLeft, inputRight, outputLeft, outputRight;
    };
    Meters meters() const;
    // 16-bit, wraps; -1 (0xFFFF) before the first block; a change hint for the panel.
    std::uint16_t blockCounter() const { return m_blockCounter.load(std::memory_order_relaxed); }

    // Copies the current record over `slot` under `name` (at most 23 characters), makes `slot`
    // the current program and writes the user bank file. False for a slot outside 0..63 or when
    // the file could not be written (the panel says "Failed to save file"; the bank changes
    // stay).
    bool savePreset(std::int32_t slot, const char* name);
    // The four values of the current record differ from the stored bank's record.
    bool isProgramModified() const;
    // Puts the stored (or factory) record back over the current one and applies it.
    void revertProgram();
    void restoreFactoryProgram();

    // Applies program `program` (0..63; others are ignored) as the host's effSetProgram does.
    void setProgram(std::int32_t program);
    // The preset menu's choice: record `program` (values and name) copied over the current
    // record, which is applied; the host's program index stays.
    void loadProgramIntoCurrent(std::int32_t program);

    // The panel, while the host has it open (for tests and screenshots).
    const panel::X11Panel& editorPanel() const { return *m_panel; }

    const FormantBank& workingBank() const { return m_working; }
    const FormantBank& storedBank() const { return m_stored; }
    const FormantBank& factoryBank() const { return m_factory; }
    std::int32_t latency() const;
    std::int32_t ringLength() const;
    bool coreLibraryLoaded() const { return m_library.loaded(); }
    bool hasCore() const;
    const std::string& pluginFolder() const { return m_pluginFolder; }
    const std::string& presetFolder() const { return m_presetFolder; }
    // Display values: output and input in dB, formant in cents; formant ratio.
    float outputDb() const { return m_outputDb.load(std::memory_order_relaxed); }
    float inputDb() const { return m_inputDb.load(std::memory_order_relaxed); }
    float formantCents() const { return m_formantCents.load(std::memory_order_relaxed); }
    double formantRatio() const { return m_ratio.load(std::memory_order_relaxed); }

    // The read callback handed to the core (and used directly when off): copies `frames` frames
    // from the delay line at the read position into the two channels and returns the frames
    // given. Runs on the audio thread while the processing lock is held.
    static int readInput(float** channels, int frames, void* user);

  protected:
    void processReplacing(const float* const* inputs, float* const* outputs,
                          std::int32_t frames) override;
    void setParameter(std::int32_t index, float value) override;
    float getParameter(std::int32_t index) const override;
    const char* parameterName(std::int32_t index) const override;
    const char* parameterLabel(std::int32_t index) const override;
    void parameterDisplay(std::int32_t index, char* text, std::size_t size) const override;

    const char* effectName() const override { return "Quellin"; }
    const char* vendorString() const override { return "Veltaro Co.,Ltd."; }
    const char* productString() const override { return "Quellin"; }
    std::int32_t vendorVersion() const override { return 1000; }
    std::int32_t canDo(const char* feature) const override;
    std::int32_t tailSize() const override { return 0; }

    void open() override;
    void sampleRateChanged() override;
    void blockSizeChanged() override;
    void resume() override;
    void suspend() override;
    void programChanged() override;

    bool saveState(bool programOnly, std::vector<std::uint8_t>& out) const override;
    bool loadState(bool programOnly, const std::uint8_t* data, std::size_t size) override;

    void setProgramName(std::int32_t program, const char* name) override;
    const char* programName(std::int32_t program) const override;

    vsthost::VstIntPtr dispatchOther(std::int32_t opcode, std::int32_t index,
                                     vsthost::VstIntPtr value, void* ptr, float opt) override;

  private:
    static void processDoubleProc(vsthost::AEffect* effect, double** inputs, double** outputs,
                                  std::int32_t frames);
    void processDouble(const double* const* inputs, double* const* outputs, std::int32_t frames);
    // With the lock held: the whole call, split into pieces of at most the ring's headroom.
    void processLocked(const float* const* inputs, float* const* outputs, std::int32_t frames,
                       float (&peaks)[4]);
    // One piece; folds the peaks into `peaks`.
    void processPiece(const float* const* inputs, float* const* outputs, std::int32_t frames,
                      float (&peaks)[4]);
    void publishMeters(const float (&peaks)[4]);
    void applyPendingRatio();
    void copyIntoRing(const float* left, const float* right, std::int32_t frames, float gain,
                      float (&peaks)[4]);
    int readRing(float** channels, int frames);

    void applySampleRate(std::int32_t rate);
    void applyBlockSize(std::int32_t size);
    void recreateCore();
    // Clears both rings and zeroes the positions and the fill count.
    void clearDelayLine();
    void locatePluginFolder();
    void loadCoreLibrary();
    void readBanks();
    bool getParameterProperties(std::int32_t index, vsthost::VstParameterProperties* props) const;
    void showMessage(const std::string& text) const;

    // Banks; written on the host's user-interface thread.
    FormantBank m_working{};
    FormantBank m_stored{};
    FormantBank m_factory{};

    // Working values, readable from any thread.
    std::atomic<float> m_onOff{1.0f};
    std::atomic<float> m_output{0.0f};
    std::atomic<float> m_input{1.0f};
    std::atomic<float> m_formant{0.5f};
    std::atomic<float> m_outputDb{0.0f};
    std::atomic<float> m_inputDb{0.0f};
    std::atomic<float> m_formantCents{0.0f};
    std::atomic<float> m_outputGain{1.0f};
    std::atomic<float> m_inputGain{1.0f};
    std::atomic<double> m_ratio{1.0};
    // Bumped by every Formant change; the audio thread hands the ratio to the core when it
    // differs from the generation it applied last.
    std::atomic<std::uint32_t> m_ratioGeneration{0};

    std::int32_t m_sampleRate = kInitialSampleRate;
    std::int32_t m_blockSize = kInitialBlockSize;

    // The processing lock. The audio thread only tries it: when a user-interface call holds it
    // (resizing, core re-creation, reset), the block is answered with silence instead of
    // waiting. Everything below is read and written with the lock held.
    mutable std::recursive_mutex m_lock;
    std::int32_t m_latency = kDefaultLatency;
    std::int32_t m_ringLength = kDefaultRingLength;
    std::vector<float> m_ring[kChannels];
    std::int32_t m_writePosition = 0;
    std::int32_t m_readPosition = 0;
    std::int32_t m_fillCount = 0;
    std::vector<float> m_doubleScratch;  // four channels of m_blockSize frames
    VtPTLibrary m_library;
    PitchTimeCoreHandle m_core = nullptr;
    std::uint32_t m_appliedRatioGeneration = 0;

    std::atomic<float> m_peaks[4] = {};
    std::atomic<std::uint16_t> m_blockCounter{0xFFFF};

    // The panel and what it asks of this effect; used on the host's user-interface thread.
    class PanelLink;
    std::unique_ptr<PanelLink> m_panelLink;
    std::unique_ptr<panel::X11Panel> m_panel;
    vsthost::ERect m_editorRect{};

    std::string m_pluginFolder;  // ends with '/'
    std::string m_presetFolder;  // ends with '/', or empty
};

}  // namespace mirelva::formantfx
