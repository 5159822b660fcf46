// 2BandEQ: a stereo low shelf and high shelf with an on/off switch, the default equalizer of the
// voice chain.
#pragma once

#include <atomic>
#include <cstdint>

#include "eqfx/EqParameters.h"
#include "vsthost/plugin/VstPlugin.h"

namespace mirelva::eqfx {

// One second-order section, transposed direct form II, state in double.
struct Biquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    bool identity = true;  // 0 dB: the section is skipped so neutral settings are bit-exact

    void setLowShelf(double sampleRate, double hz, double db);
    void setHighShelf(double sampleRate, double hz, double db);
};

class TwoBandEq final : public vstplugin::VstPlugin {
  public:
    static constexpr std::int32_t kUniqueId = ('2' << 24) | ('B' << 16) | ('E' << 8) | 'Q';
    static constexpr std::int32_t kChannels = 2;

    explicit TwoBandEq(vsthost::HostCallback host);

  protected:
    // Called on the audio thread; allocates nothing, takes no lock. Coefficients are recomputed
    // here at the start of a block only when a parameter or the sample rate changed.
    void processReplacing(const float* const* inputs, float* const* outputs,
                          std::int32_t frames) override;
    void setParameter(std::int32_t index, float value) override;
    float getParameter(std::int32_t index) const override;
    const char* parameterName(std::int32_t index) const override;
    const char* parameterLabel(std::int32_t index) const override;
    void parameterDisplay(std::int32_t index, char* text, std::size_t size) const override;

    const char* effectName() const override { return "2BandEQ"; }
    const char* vendorString() const override { return "Veltaro"; }
    const char* productString() const override { return "2BandEQ"; }
    std::int32_t vendorVersion() const override { return 1000; }
    std::int32_t canDo(const char* feature) const override;
    std::int32_t tailSize() const override { return 1; }

    void sampleRateChanged() override { markChanged(); }
    void resume() override;

    bool saveState(bool programOnly, std::vector<std::uint8_t>& out) const override;
    bool loadState(bool programOnly, const std::uint8_t* data, std::size_t size) override;

  private:
    void markChanged() { m_generation.fetch_add(1, std::memory_order_release); }
    void updateCoefficients();
    void clearState();

    std::atomic<float> m_params[kParamCount];
    std::atomic<std::uint32_t> m_generation{1};
    // Audio-thread state below.
    std::uint32_t m_appliedGeneration = 0;
    bool m_wasOn = false;
    Biquad m_low, m_high;
    double m_lowState[kChannels][2] = {};
    double m_highState[kChannels][2] = {};
};

}  // namespace mirelva::eqfx
