// What the panel asks of the effect it belongs to. The effect implements it; the panel knows
// nothing else of the effect, so the panel's layer does not depend on the effect's.
#pragma once

#include <cstdint>
#include <string>

namespace mirelva::formantfx::panel {

class PanelHost {
  public:
    virtual ~PanelHost() = default;

    virtual float parameterValue(std::int32_t index) const = 0;       // normalized
    virtual std::string parameterText(std::int32_t index) const = 0;  // as the host shows it
    virtual double parameterDisplayValue(std::int32_t index) const = 0;

    // A fader drag: the host hears beginEdit, an automate per change and endEdit.
    virtual void beginGesture(std::int32_t index) = 0;
    virtual void setFromControl(std::int32_t index, float normalized) = 0;
    virtual void endGesture(std::int32_t index) = 0;
    // A typed value in display units (dB or cents).
    virtual void setFromDisplayValue(std::int32_t index, double value) = 0;
    // The power switch; with Shift held the factory record is restored as well.
    virtual void setPower(bool on, bool restoreFactory) = 0;

    virtual bool programModified() const = 0;
    virtual void revertProgram() = 0;
    virtual std::int32_t currentProgram() const = 0;
    virtual std::int32_t programCount() const = 0;
    virtual std::string programName(std::int32_t program) const = 0;
    // The preset menu: another program's record copied over the current one.
    virtual void loadProgramIntoCurrent(std::int32_t program) = 0;
    // False when the bank file could not be written; the bank changes stay.
    virtual bool savePreset(std::int32_t slot, const std::string& name) = 0;

    // The four peaks (input left, input right, output left, output right) when the audio has
    // moved on since `counter`, which is updated; false when nothing new was processed.
    virtual bool newMeters(std::int32_t* counter, float peaks[4]) const = 0;
};

}  // namespace mirelva::formantfx::panel
