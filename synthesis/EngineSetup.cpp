/*
 * Turns settings into dictionary file paths and a new engine handle into a configured one.
 * initEngine loads the language, wave and prosody dictionaries, the voice database and the user
 * dictionary, then applies the stored modes and parameters. takeDownEngine unloads those five
 * dictionaries and then destroys the handle. applySpeechParams sets the stored parameters again
 * before synthesis, leaving the filter out. EngineParams reads current values back from the
 * engine.
 */
#include "synthesis/EngineSetup.h"

#include "platform/Profile.h"
#include "platform/Prompter.h"

#include <string>
#include <utility>

namespace mirelva::synthesis {

EngineDictionaries dictionariesFromSettings(const platform::Profile& settings,
                                            const std::string& dicFolder,
                                            const std::string& userDictionary) {
    // A key that is missing or present but empty gives the default name. For example, with
    // dicFolder "/x/dic/" and a stored value "foo", the language dictionary becomes
    // "/x/dic/foo.DIC".
    auto name = [&](std::string_view key, std::string_view fallback) {
        std::string v = settings.readString(platform::kMainSection, key, fallback);
        return dicFolder + (v.empty() ? std::string(fallback) : v);
    };
    EngineDictionaries d;
    d.language = name(keys::kLanguageDictionary, kDefaultLanguageDictionary) + ".DIC";
    d.wave = name(keys::kWaveDictionary, kDefaultWaveDictionary) + ".vsd";
    d.prosody = name(keys::kProsodyDictionary, kDefaultProsodyDictionary) + ".bin";
    // The voice database name is fixed and is not read from the settings.
    d.voiceDb = dicFolder + "mirelva_f.db";
    d.user = userDictionary;
    return d;
}

std::unique_ptr<SpeechEngine> initEngine(
    const std::function<std::unique_ptr<SpeechEngine>()>& create, const platform::Profile& settings,
    const EngineDictionaries& d, platform::Prompter* prompter) {
    // A missing factory is handled the same way as a factory that returns no handle.
    std::unique_ptr<SpeechEngine> engine = create ? create() : nullptr;
    if (!engine) {
        if (prompter) {
            prompter->message(kEngineInitFailedMessage, platform::PromptIcon::Error);
        }
        return nullptr;
    }
    // The pairs hold pointers into `d`, so the paths are not copied. A failed load only adds a
    // message, and the remaining dictionaries are still tried.
    for (const auto& [kind, path] :
         {std::pair{kDicLanguage, &d.language}, {kDicWave, &d.wave}, {kDicProsody, &d.prosody}}) {
        if (engine->loadDictionary(kind, *path) != 0 && prompter) {
            prompter->message(std::string(kDictionaryMissingMessage) + "-" + *path,
                              platform::PromptIcon::Error);
        }
    }
    engine->loadDictionary(kDicVoiceDb, d.voiceDb);
    // Only a missing user dictionary is created: one that cannot be read is left as it is, so
    // the user's words in it are not lost, and the engine speaks without them.
    const int32_t user = engine->loadDictionary(kDicUser, d.user);
    // Only the not-found status creates a new file. Any other failure leaves the existing file
    // untouched, so the words stored in it survive.
    if (user == kStatusNotFound) {
        engine->createUserDictionary(d.user);
    } else if (user != 0 && prompter) {
        prompter->message(userDictionaryProblemMessage(d.user, engine->lastErrorText()),
                          platform::PromptIcon::Warning);
    }
    // Only keys for which storedMode or storedParam returns a value are applied. For every other
    // key the engine keeps its own value.
    for (const auto& m : kModeKeys) {
        if (auto v = storedMode(settings, m.key)) {
            engine->setMode(m.mode, *v);
        }
    }
    for (const auto& p : kParamKeys) {
        if (auto v = storedParam(settings, p.key)) {
            engine->setParam(p.param, *v);
        }
    }
    return engine;
}

std::string userDictionaryProblemMessage(const std::string& path, const std::string& detail) {
    // When the engine gives no detail text, the path is shown on the second line instead.
    return std::string(kUserDictionaryProblemMessage) + "\n" + (detail.empty() ? path : detail);
}

// A null handle means there is nothing to unload.
void takeDownEngine(std::unique_ptr<SpeechEngine>& engine, const EngineDictionaries& d) {
    if (!engine) {
        return;
    }
    engine->unloadDictionary(kDicVoiceDb, d.voiceDb);
    engine->unloadDictionary(kDicUser, d.user);
    engine->unloadDictionary(kDicProsody, d.prosody);
    engine->unloadDictionary(kDicWave, d.wave);
    engine->unloadDictionary(kDicLanguage, d.language);
    // After the reset, the caller's pointer is null.
    engine.reset();
}

void applySpeechParams(SpeechEngine& engine, const platform::Profile& settings) {
    for (const auto& p : kParamKeys) {
        // The filter is set only by initEngine and is not set again before each run.
        if (p.param == kParamFilter) {
            continue;
        }
        if (auto v = storedParam(settings, p.key)) {
            engine.setParam(p.param, *v);
        }
    }
}

std::optional<double> EngineParams::currentParam(EngineParam id) const {
    double lo = 0, hi = 0, current = 0;
    // Returning nullopt for a missing engine or a failed call lets the caller tell "no value"
    // apart from a real 0.
    if (!m_engine || m_engine->getParam(id, &lo, &hi, &current) != 0) {
        return std::nullopt;
    }
    return current;
}

}  // namespace mirelva::synthesis
