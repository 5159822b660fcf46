#pragma once

// The speech engine as the editor uses it: one handle's operations, with statuses as the engine
// returns them (0 = success; generate also 1 = more follows). Sabrel3Engine is the real one;
// tests wrap it to force failures.

#include "phonelist/PhoneList.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mirelva::synthesis {

// A phone list owned by the engine, released through the engine only.
class SpeechEngine;
struct EngineListDeleter {
    SpeechEngine* engine = nullptr;
    void operator()(PhoneNode* list) const;
};
using EnginePhoneList = std::unique_ptr<PhoneNode, EngineListDeleter>;

// A word of the user dictionary.
struct UserWord {
    std::u16string surface;
    std::u16string reading;    // full-width katakana and "ー"
    int32_t partOfSpeech = 1;  // 1-16
    bool operator==(const UserWord& o) const {
        return surface == o.surface && reading == o.reading && partOfSpeech == o.partOfSpeech;
    }
};

class SpeechEngine {
  public:
    virtual ~SpeechEngine() = default;

    // The user dictionary at `dictionary`, which the engine edits and writes itself. An engine
    // without one answers with an error status.
    virtual int32_t listUserWords(const std::string& /*dictionary*/, std::vector<UserWord>* words) {
        words->clear();
        return -1;
    }
    virtual int32_t addUserWord(const std::string& /*dictionary*/, const UserWord& /*word*/) {
        return -1;
    }
    virtual int32_t deleteUserWord(const std::string& /*dictionary*/, const UserWord& /*word*/) {
        return -1;
    }

    virtual int32_t loadDictionary(int32_t kind, const std::string& path) = 0;
    virtual int32_t unloadDictionary(int32_t kind, const std::string& path) = 0;
    virtual int32_t createUserDictionary(const std::string& path) = 0;
    // What the last failing dictionary load or creation found wrong (empty when nothing more
    // than its status is known).
    virtual std::string lastErrorText() { return {}; }
    // The engine's output rate (the wave dictionary's); 0 when it cannot say.
    virtual int32_t outputRate() = 0;

    virtual int32_t analyzeText(const std::u16string& text, std::u16string* analysed) = 0;
    virtual int32_t makePhone(const std::u16string& analysed, EnginePhoneList* list) = 0;
    virtual void freePhoneList(PhoneNode* list) = 0;
    virtual int32_t prepareText(const std::u16string& analysed) = 0;
    virtual int32_t preparePhones(const PhoneNode* list) = 0;
    // Fills at most `capacity` bytes of mono 16-bit samples.
    virtual int32_t generate(int16_t* buffer, int32_t capacity, int32_t* outBytes) = 0;
    virtual int32_t stop() = 0;

    virtual int32_t getMode(int32_t id, int32_t* value) = 0;
    virtual int32_t setMode(int32_t id, int32_t value) = 0;
    virtual int32_t getParam(int32_t id, double* minimum, double* maximum, double* current) = 0;
    virtual int32_t setParam(int32_t id, double value) = 0;
};

inline void EngineListDeleter::operator()(PhoneNode* list) const {
    if (engine && list) {
        engine->freePhoneList(list);
    }
}

// The engine's dictionary kinds, modes and status values the editor uses.
enum : int32_t { kDicLanguage = 1, kDicUser = 2, kDicWave = 3, kDicProsody = 5, kDicVoiceDb = 7 };
enum : int32_t { kGenerateLast = 0, kGenerateMore = 1 };
// A dictionary load's status when there is no file of that name.
inline constexpr int32_t kStatusNotFound = -10;
// A user word's status when the engine does not take the word itself.
inline constexpr int32_t kStatusUserWordRefused = -9;

}  // namespace mirelva::synthesis
