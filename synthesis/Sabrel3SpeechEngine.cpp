/*
 * Adapts the libsabrel3 C API to the SpeechEngine interface, forwarding each call on the one
 * handle the object owns. Paths arrive as UTF-8 and are converted to UTF-16 before each call, and
 * text lengths are passed in bytes. Strings and lists that the library allocates are copied into
 * standard containers and then returned to the library's own free functions. The phone list is the
 * exception: it is handed out wrapped so that it comes back to freePhoneList.
 */
#include "synthesis/Sabrel3SpeechEngine.h"

#include "engine/include/sabrel3.h"
#include "platform/Text.h"

namespace mirelva::synthesis {
namespace {

std::u16string u16(const std::string& path) {
    return platform::utf8ToUtf16(path);
}
// The pointer is valid only while `s` lives. Callers pass temporaries from u16(), which last until
// the end of the full expression, so the library call still sees valid data.
const uint16_t* w(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}
// Each UTF-16 unit is two bytes, so a 5-unit string gives 10.
int32_t bytes(const std::u16string& s) {
    return int32_t(s.size() * 2);
}

}  // namespace

std::unique_ptr<Sabrel3SpeechEngine> Sabrel3SpeechEngine::create() {
    SABREL3_HANDLE h = nullptr;
    // Both a success status and a non-null handle are required before the object is created.
    if (Sabrel3_create(&h) != SABREL3_OK || !h) {
        return nullptr;
    }
    // The constructor is private, so `new` is used here because make_unique could not reach it.
    return std::unique_ptr<Sabrel3SpeechEngine>(new Sabrel3SpeechEngine(h));
}

Sabrel3SpeechEngine::~Sabrel3SpeechEngine() {
    Sabrel3_destroy(m_handle);
}

int32_t Sabrel3SpeechEngine::loadDictionary(int32_t kind, const std::string& path) {
    return Sabrel3_loadDictionaryW(m_handle, kind, w(u16(path)), 0);
}

int32_t Sabrel3SpeechEngine::unloadDictionary(int32_t kind, const std::string& path) {
    return Sabrel3_unloadDictionaryW(m_handle, kind, w(u16(path)));
}

int32_t Sabrel3SpeechEngine::createUserDictionary(const std::string& path) {
    return Sabrel3_createUserDictionaryW(m_handle, w(u16(path)));
}

std::string Sabrel3SpeechEngine::lastErrorText() {
    return Sabrel3_lastErrorText(m_handle);
}

int32_t Sabrel3SpeechEngine::listUserWords(const std::string& dictionary,
                                           std::vector<UserWord>* words) {
    // The vector is cleared first, so a failed call leaves it empty rather than holding stale
    // words.
    words->clear();
    Sabrel3UserWordW* list = nullptr;
    int32_t count = 0;
    const int32_t status =
        Sabrel3_listUserWordsW(m_handle, 1, w(u16(dictionary)), nullptr, &list, &count);
    // The loop follows `next` through the library's list, and only when the call succeeded. Each
    // surface and reading is copied into a new string before the list is freed below.
    for (const Sabrel3UserWordW* word = list; status == SABREL3_OK && word; word = word->next) {
        words->push_back({reinterpret_cast<const char16_t*>(word->surface),
                          reinterpret_cast<const char16_t*>(word->reading), word->partOfSpeech});
    }
    Sabrel3_freeUserWordList(list);
    return status;
}

namespace {
// The engine's record of a word, pointing into `word`.
Sabrel3UserWordW engineWord(const UserWord& word) {
    // The record borrows `word`'s buffers, so `word` must outlive the library call. A null `next`
    // marks a single record.
    return {reinterpret_cast<const uint16_t*>(word.surface.c_str()),
            reinterpret_cast<const uint16_t*>(word.reading.c_str()), word.partOfSpeech, nullptr};
}
}  // namespace

int32_t Sabrel3SpeechEngine::addUserWord(const std::string& dictionary, const UserWord& word) {
    const Sabrel3UserWordW record = engineWord(word);
    return Sabrel3_addUserWordW(m_handle, 1, w(u16(dictionary)), &record);
}

int32_t Sabrel3SpeechEngine::deleteUserWord(const std::string& dictionary, const UserWord& word) {
    const Sabrel3UserWordW record = engineWord(word);
    return Sabrel3_deleteUserWordW(m_handle, 1, w(u16(dictionary)), &record);
}

int32_t Sabrel3SpeechEngine::outputRate() {
    Sabrel3DictionaryInfo info{};
    // The count says there is room for one record. If the call reports fewer than one, no wave
    // dictionary is loaded and the rate is 0.
    int32_t count = 1;
    if (Sabrel3_getDictionaryInfo(m_handle, SABREL3_DIC_WAVE, &info, &count) != SABREL3_OK ||
        count < 1) {
        return 0;
    }
    return info.sampleRate;
}

int32_t Sabrel3SpeechEngine::analyzeText(const std::u16string& text, std::u16string* analysed) {
    uint16_t* out = nullptr;
    int32_t outBytes = 0;
    int32_t s = Sabrel3_analyzeTextW(m_handle, w(text), bytes(text), &out, &outBytes, 0);
    if (s == SABREL3_OK && out) {
        // The library reports bytes, which are halved into UTF-16 units. For example, 12 bytes
        // gives 6 characters.
        analysed->assign(reinterpret_cast<const char16_t*>(out), size_t(outBytes) / 2);
    }
    // The buffer is freed whatever the status, after any copy has been made.
    Sabrel3_freeString(out);
    return s;
}

int32_t Sabrel3SpeechEngine::makePhone(const std::u16string& analysed, EnginePhoneList* list) {
    PhoneNode* out = nullptr;
    int32_t s = Sabrel3_makePhoneW(m_handle, 2, w(analysed), bytes(analysed), &out, 0, 0);
    *list = EnginePhoneList(out, EngineListDeleter{this});
    return s;
}

void Sabrel3SpeechEngine::freePhoneList(PhoneNode* list) {
    Sabrel3_freePhoneList(list);
}

int32_t Sabrel3SpeechEngine::prepareText(const std::u16string& analysed) {
    return Sabrel3_prepareW(m_handle, 2, analysed.c_str(), bytes(analysed), 0);
}

int32_t Sabrel3SpeechEngine::preparePhones(const PhoneNode* list) {
    return Sabrel3_prepareW(m_handle, 3, list, int32_t(sizeof(PhoneNode)), 0);
}

int32_t Sabrel3SpeechEngine::generate(int16_t* buffer, int32_t capacity, int32_t* outBytes) {
    return Sabrel3_generate(m_handle, buffer, capacity, outBytes, 0);
}

int32_t Sabrel3SpeechEngine::stop() {
    return Sabrel3_stop(m_handle);
}

int32_t Sabrel3SpeechEngine::getMode(int32_t id, int32_t* value) {
    return Sabrel3_getMode(m_handle, id, value);
}

int32_t Sabrel3SpeechEngine::setMode(int32_t id, int32_t value) {
    return Sabrel3_setMode(m_handle, id, value);
}

int32_t Sabrel3SpeechEngine::getParam(int32_t id, double* minimum, double* maximum,
                                      double* current) {
    return Sabrel3_getParam(m_handle, id, minimum, maximum, current);
}

int32_t Sabrel3SpeechEngine::setParam(int32_t id, double value) {
    return Sabrel3_setParam(m_handle, id, value);
}

}  // namespace mirelva::synthesis
