#pragma once

// Setting the engine up from the settings file, and applying the speech parameters before a
// synthesis run.

#include "synthesis/SpeechEngine.h"
#include "synthesis/SynthesisSettings.h"

#include <functional>
#include <memory>
#include <string>

namespace mirelva::platform {
class Profile;
class Prompter;
}  // namespace mirelva::platform

namespace mirelva::synthesis {

// The dictionary files the settings name: dic/ + key value + extension, the fixed voice
// database dic/mirelva_f.db and the user dictionary in the settings folder.
struct EngineDictionaries {
    std::string language, wave, prosody, voiceDb, user;
};
EngineDictionaries dictionariesFromSettings(const platform::Profile& settings,
                                            const std::string& dicFolder,
                                            const std::string& userDictionary);

inline constexpr const char* kEngineInitFailedMessage = "音声合成エンジンの初期化に失敗しました。";
// Shown, with the file's path after "-", when a dictionary the engine speaks with cannot be
// loaded (every synthesis would fail after it).
inline constexpr const char* kDictionaryMissingMessage = "辞書ファイルを読み込めません。";
// Shown, with the file and what is wrong in it on the next line, when the user dictionary
// exists but cannot be read (a damaged line, another version).
inline constexpr const char* kUserDictionaryProblemMessage =
    "ユーザー辞書を読み込めません。ファイルはそのまま残し、登録した単語を使わずに続けます。";
std::string userDictionaryProblemMessage(const std::string& path, const std::string& detail);

// Creates a handle and configures it: dictionaries (a missing one is left out; synthesis then
// fails and says so), the user dictionary (created when there is none; one that cannot be read
// is reported and left out), the modes and
// parameters whose keys are present and not empty. When no handle can be had, `prompter` (the
// start-up's; null on a re-initialisation) shows the failure and null is returned.
std::unique_ptr<SpeechEngine> initEngine(
    const std::function<std::unique_ptr<SpeechEngine>()>& create, const platform::Profile& settings,
    const EngineDictionaries& dictionaries, platform::Prompter* prompter);

// Unloads the dictionaries (voice database, user, prosody, wave, language) and destroys the
// handle.
void takeDownEngine(std::unique_ptr<SpeechEngine>& engine, const EngineDictionaries& dictionaries);

// Sets speed, speed change rate, pitch, volume, intonation and treble (not the filter) from
// their keys where present; before every synthesis run and every phrase of the fallback.
void applySpeechParams(SpeechEngine& engine, const platform::Profile& settings);

// The engine's current parameter values for the factor functions.
class EngineParams final : public EngineParamSource {
  public:
    explicit EngineParams(SpeechEngine* engine) : m_engine(engine) {}
    std::optional<double> currentParam(EngineParam id) const override;

  private:
    SpeechEngine* m_engine;
};

}  // namespace mirelva::synthesis
