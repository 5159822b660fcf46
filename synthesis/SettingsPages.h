#pragma once

#include "synthesis/SpeechEngine.h"
#include "synthesis/SynthesisSettings.h"

#include <string>
#include <vector>

namespace mirelva::platform {
class Profile;
}

namespace mirelva::synthesis {

// The speech settings page's work on the engine: it edits the engine's modes and parameters
// directly, so that a synthesis while the page is open already speaks with them, and writes
// them to the settings file on Apply. The page's controls show what this reports.
class SpeechSettingsEditor {
  public:
    // Remembers the engine's values at opening, modes as they are and parameters truncated
    // toward zero, for the changed flags of apply().
    SpeechSettingsEditor(SpeechEngine& engine, platform::Profile& settings);

    struct Range {
        double minimum = 0, maximum = 0;
    };
    Range range(EngineParam id) const;
    double param(EngineParam id) const;
    // Hands the value to the engine and returns the value it holds afterwards (the engine
    // refuses a value outside its range and keeps the old one).
    double setParam(EngineParam id, double value);

    int mode(EngineMode id) const;
    // Sets a mode. Symbols read aloud and inline text commands exclude each other: reading
    // symbols (2) turns text commands off, turning text commands on (1) stops reading symbols.
    void setMode(EngineMode id, int value);

    // The engine's own modes and parameters again, written to the settings file at once.
    void reset();

    struct Changes {
        bool modes = false;
        bool params = false;
    };
    // Writes the four mode keys ("%d") and the seven parameter keys ("%f") with the engine's
    // current values, and tells which kind differs from the opening values.
    Changes apply();

  private:
    void write();

    SpeechEngine& m_engine;
    platform::Profile& m_settings;
    int m_openModes[5] = {};
    int m_openParams[10] = {};
};

// The pause page's values, each taken into 20-990 ms, written as "%d"; true when either
// differs from `shown` (the values the page opened with).
bool writePauseLengths(platform::Profile& settings, PauseLengths lengths, PauseLengths shown);

// The names, without extension, of the files in `folder` whose extension is `extension`
// (compared without regard to ASCII case), sorted.
std::vector<std::string> dictionaryNames(const std::string& folder, std::string_view extension);

}  // namespace mirelva::synthesis
