/*
 * Declares the libsabrel3-backed engine. Its only constructor is private and takes an engine
 * handle, so objects are made through create(), which returns null when no handle can be obtained.
 * The destructor ends the handle's life.
 */
#pragma once

#include "synthesis/SpeechEngine.h"

#include <memory>

// Declared at global scope so this header does not need the library's header. The `::` on the
// members below refers to this type.
struct Sabrel3Engine;

namespace mirelva::synthesis {

// The engine library libsabrel3 behind the SpeechEngine interface: one handle.
class Sabrel3SpeechEngine final : public SpeechEngine {
  public:
    // Null when the engine cannot create a handle.
    static std::unique_ptr<Sabrel3SpeechEngine> create();
    // Destroys the handle. Dictionaries are unloaded beforehand by takeDownEngine, not here.
    ~Sabrel3SpeechEngine() override;

    int32_t loadDictionary(int32_t kind, const std::string& path) override;
    int32_t unloadDictionary(int32_t kind, const std::string& path) override;
    int32_t createUserDictionary(const std::string& path) override;
    std::string lastErrorText() override;
    int32_t listUserWords(const std::string& dictionary, std::vector<UserWord>* words) override;
    int32_t addUserWord(const std::string& dictionary, const UserWord& word) override;
    int32_t deleteUserWord(const std::string& dictionary, const UserWord& word) override;
    int32_t outputRate() override;
    int32_t analyzeText(const std::u16string& text, std::u16string* analysed) override;
    int32_t makePhone(const std::u16string& analysed, EnginePhoneList* list) override;
    void freePhoneList(PhoneNode* list) override;
    int32_t prepareText(const std::u16string& analysed) override;
    int32_t preparePhones(const PhoneNode* list) override;
    int32_t generate(int16_t* buffer, int32_t capacity, int32_t* outBytes) override;
    int32_t stop() override;
    int32_t getMode(int32_t id, int32_t* value) override;
    int32_t setMode(int32_t id, int32_t value) override;
    int32_t getParam(int32_t id, double* minimum, double* maximum, double* current) override;
    int32_t setParam(int32_t id, double value) override;

  private:
    // Only create() calls this, after the library has reported a valid handle, so `m_handle` is
    // non-null in every object.
    explicit Sabrel3SpeechEngine(::Sabrel3Engine* handle) : m_handle(handle) {}
    ::Sabrel3Engine* m_handle;
};

}  // namespace mirelva::synthesis
