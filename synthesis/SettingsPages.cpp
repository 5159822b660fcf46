/*
 * Backs the speech and pause settings pages and lists the dictionary files in a folder.
 * SpeechSettingsEditor changes modes and parameters on the live engine straight away and reads
 * every value back from the engine. The settings file is written only by apply() or reset().
 * apply() compares the engine's values with the snapshot taken in the constructor to report what
 * changed.
 */
#include "synthesis/SettingsPages.h"

#include "platform/Profile.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace mirelva::synthesis {

SpeechSettingsEditor::SpeechSettingsEditor(SpeechEngine& engine, platform::Profile& settings)
    : m_engine(engine), m_settings(settings) {
    for (const auto& m : kModeKeys)
        m_openModes[m.mode] = mode(m.mode);
    for (const auto& p : kParamKeys)
        m_openParams[p.param] = int(std::trunc(param(p.param)));
}

SpeechSettingsEditor::Range SpeechSettingsEditor::range(EngineParam id) const {
    Range r;
    double current = 0;
    // A failed query yields a 0-to-0 range.
    if (m_engine.getParam(id, &r.minimum, &r.maximum, &current) != 0)
        return {};
    return r;
}

double SpeechSettingsEditor::param(EngineParam id) const {
    double lo = 0, hi = 0, current = 0;
    m_engine.getParam(id, &lo, &hi, &current);
    return current;
}

double SpeechSettingsEditor::setParam(EngineParam id, double value) {
    m_engine.setParam(id, value);
    // The value is read back rather than echoing `value`, so the page shows whatever the engine
    // actually kept.
    return param(id);
}

int SpeechSettingsEditor::mode(EngineMode id) const {
    int32_t value = 0;
    m_engine.getMode(id, &value);
    return value;
}

void SpeechSettingsEditor::setMode(EngineMode id, int value) {
    m_engine.setMode(id, value);
    if (id == kModeSign && value == 2)
        m_engine.setMode(kModeTextCommand, 0);
    else if (id == kModeTextCommand && value == 1)
        m_engine.setMode(kModeSign, 1);
}

void SpeechSettingsEditor::reset() {
    for (const auto& m : kModeKeys)
        m_engine.setMode(m.mode, Sabrel3_modeRange(m.mode).fallback);
    for (const auto& p : kParamKeys)
        m_engine.setParam(p.param, Sabrel3_paramRange(p.param).fallback);
    write();
}

void SpeechSettingsEditor::write() {
    for (const auto& m : kModeKeys)
        m_settings.writeInt(platform::kMainSection, m.key, mode(m.mode));
    for (const auto& p : kParamKeys)
        m_settings.writeReal(platform::kMainSection, p.key, param(p.param));
}

SpeechSettingsEditor::Changes SpeechSettingsEditor::apply() {
    write();
    Changes changes;
    for (const auto& m : kModeKeys)
        changes.modes = changes.modes || mode(m.mode) != m_openModes[m.mode];
    for (const auto& p : kParamKeys)
        changes.params = changes.params || param(p.param) != double(m_openParams[p.param]);
    return changes;
}

bool writePauseLengths(platform::Profile& settings, PauseLengths lengths, PauseLengths shown) {
    const SettingSpec& spec = *findSetting(keys::kPauseKuten);
    // Both pauses use the limits of the period-pause setting. With the 20 to 990 ms range, 5
    // becomes 20 and 1200 becomes 990.
    auto clamp = [&spec](int ms) { return std::clamp(ms, int(spec.minimum), int(spec.maximum)); };
    lengths.kutenMs = clamp(lengths.kutenMs);
    lengths.toutenMs = clamp(lengths.toutenMs);
    settings.writeInt(platform::kMainSection, keys::kPauseKuten, lengths.kutenMs);
    settings.writeInt(platform::kMainSection, keys::kPauseTouten, lengths.toutenMs);
    // The clamped values are compared, so an entry that clamps back to the shown value counts as
    // unchanged.
    return lengths.kutenMs != shown.kutenMs || lengths.toutenMs != shown.toutenMs;
}

std::vector<std::string> dictionaryNames(const std::string& folder, std::string_view extension) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overloads make an unreadable folder or entry yield fewer names instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::filesystem::path& path = entry.path();
        // extension() includes the leading dot, so `extension` must include it too, as in ".DIC".
        // The stem of "voice.DIC" is "voice".
        if (entry.is_regular_file(ec) &&
            platform::equalsIgnoringCase(path.extension().string(), extension))
            names.push_back(path.stem().string());
    }
    // Sorting makes the order independent of the order in which the directory returns entries.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace mirelva::synthesis
