#pragma once

#include <optional>

namespace mirelva::platform {
class Profile;
}
namespace mirelva::synthesis {
class EngineParamSource;
}

namespace mirelva::pitcheditor {

// The duration and pitch factors of the current synthesis settings, as the pitch model needs
// them when it is built, rescaled or turned back into phone lists. The pitch factor of a pitch
// control's level needs no settings and comes from synthesis::pitchFactor.
class SettingsFactors {
  public:
    virtual ~SettingsFactors() = default;
    // S[rate][speed] of the current settings.
    virtual double speedFactor() const = 0;
    // The factor of the current pitch level.
    virtual double pitchFactor() const = 0;
    // S[current rate][speedValue]: the factor a speed control record (code 58) switches to.
    virtual double speedFactorAt(int speedValue) const = 0;
};

// Fixed factors: neutral by default. A speed control's factor comes from the speed table at
// `controlRate`, or is 1 when no rate is given (as when no engine is there to ask).
class FixedSettingsFactors : public SettingsFactors {
  public:
    FixedSettingsFactors() = default;
    FixedSettingsFactors(double speed, double pitch, std::optional<double> controlRate = {})
        : m_speed(speed), m_pitch(pitch), m_controlRate(controlRate) {}

    double speedFactor() const override { return m_speed; }
    double pitchFactor() const override { return m_pitch; }
    double speedFactorAt(int speedValue) const override;

  private:
    double m_speed = 1.0;
    double m_pitch = 1.0;
    std::optional<double> m_controlRate;
};

// The factors of the stored settings, falling back to the engine's current values. Both
// references must outlive this object.
class CurrentSettingsFactors : public SettingsFactors {
  public:
    CurrentSettingsFactors(const platform::Profile& settings,
                           const synthesis::EngineParamSource& engine)
        : m_settings(settings), m_engine(engine) {}

    double speedFactor() const override;
    double pitchFactor() const override;
    double speedFactorAt(int speedValue) const override;

  private:
    const platform::Profile& m_settings;
    const synthesis::EngineParamSource& m_engine;
};

}  // namespace mirelva::pitcheditor
