/*
 * Implements the settings factor interfaces by forwarding to the synthesis module, passing either
 * the held profile and engine references or the fixed control rate.
 */
#include "pitcheditor/SettingsFactors.h"

#include "synthesis/SynthesisSettings.h"

namespace mirelva::pitcheditor {

double FixedSettingsFactors::speedFactorAt(int speedValue) const {
    // With no control rate, every speed value maps to the neutral factor 1.
    return m_controlRate ? synthesis::speedFactor(speedValue, *m_controlRate) : 1.0;
}

double CurrentSettingsFactors::speedFactor() const {
    return synthesis::currentSpeedFactor(m_settings, m_engine);
}

double CurrentSettingsFactors::pitchFactor() const {
    return synthesis::currentPitchFactor(m_settings, m_engine);
}

double CurrentSettingsFactors::speedFactorAt(int speedValue) const {
    return synthesis::speedFactorAt(speedValue, m_engine);
}

}  // namespace mirelva::pitcheditor
