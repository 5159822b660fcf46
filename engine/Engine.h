#pragma once

// The engine object behind a SABREL3_HANDLE: its dictionaries, modes, parameters and the one
// utterance being generated. Methods return the interface's status codes and never throw
// (the C layer guards them as well). One thread at a time.

#include "engine/Descriptor.h"
#include "engine/UserDictionary.h"
#include "engine/Utterance.h"
#include "engine/Voice.h"
#include "engine/include/sabrel3.h"
#include "engine/include/sabrel3_settings.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirelva::engine {

class Frontend;
class SentenceContexts;
struct ParsedList;

// A piece of an utterance on its way to the mix: a fixed sound's samples, or a stretch of speech
// with its labels, frames and pitch, whose samples at the output rate the voice makes (the
// frames before `kept` and from `keptEnd` are margins, dropped).
struct Stretch {
    double dstStartMs = 0;
    bool speech = false;
    std::vector<std::string> lines;
    VoiceProsody prosody;
    size_t kept = 0, keptEnd = 0;
    std::vector<double> samples;
    std::vector<bool> voiced;  // per frame, as vocoded
};

// A rendered stretch kept for later renders, found by its labels, lengths and pitch.
struct CachedStretch {
    uint64_t key;                 // labels, lengths and pitch
    uint64_t shape;               // labels and lengths
    std::vector<double> f0Hz;     // per frame, as asked
    std::vector<bool> voiced;     // per frame, as vocoded
    std::vector<double> samples;  // at the output rate, margins dropped
};

class Engine {
  public:
    Engine();
    ~Engine();

    int32_t loadDictionary(int32_t kind, const std::string& path);
    int32_t unloadDictionary(int32_t kind, const std::string& path);
    int32_t createUserDictionary(const std::string& path);
    int32_t dictionaryInfo(int32_t kind, Sabrel3DictionaryInfo* table, int32_t* count) const;

    int32_t analyzeText(std::u16string_view text, std::u16string* analysed);
    // A neutral phone list (owned by the caller through freeOwnedPhoneList).
    int32_t makePhone(std::u16string_view analysed, PhoneNode** list);
    int32_t prepareText(std::u16string_view analysed);
    int32_t preparePhones(const PhoneNode* list);
    int32_t generate(void* buffer, int32_t capacity, int32_t* outBytes);
    int32_t stop();

    int32_t getMode(int32_t id, int32_t* value) const;
    int32_t setMode(int32_t id, int32_t value);
    void resetModes();
    int32_t getParam(int32_t id, double* minimum, double* maximum, double* current) const;
    int32_t setParam(int32_t id, double value);
    void resetParams();
    static std::optional<Sabrel3ParamRange> paramRange(int32_t id);

    int32_t addUserWord(const std::string& dictionaryPath, const UserWord& word);
    int32_t deleteUserWord(const std::string& dictionaryPath, const UserWord& word);
    int32_t listUserWords(const std::string& dictionaryPath, std::vector<UserWord>* words);

    int outputRate() const;
    // What the last failing dictionary load or creation found wrong (empty when it said
    // nothing more than its status), e.g. the line of a damaged user dictionary.
    const std::string& lastError() const { return m_lastError; }

  private:
    int32_t buildPhones(std::u16string_view analysed, PhoneNode** list);
    // The labels of an utterance with the voice's frames per label and pitch per frame. One
    // too long for the voice is predicted in stretches cut at its best boundaries, joined into
    // what one prediction would give.
    bool predictUtterance(const Utterance& utterance, std::vector<LabelPhone>* labels,
                          VoiceProsody* prosody);
    int32_t render(const ParsedList& list, std::vector<int16_t>* out);
    // The samples of every speech stretch: from the cache, vocoded again around a pitch change
    // only, or rendered whole; stretches not in the cache on several threads at once.
    bool renderSpeech(std::vector<Stretch>* stretches);
    // The most frames the voice is given at once.
    int stretchLimitFrames() const;
    bool soundSamples(int number, std::vector<double>* out) const;
    void applyUserWords();
    // Keeps the full-context labels of an analysed utterance for the phone lists made from it.
    void keepContexts(const Utterance& utterance);
    int32_t userDictionaryFor(const std::string& path, UserDictionary** dictionary);

    std::unique_ptr<Frontend> m_frontend;
    std::unique_ptr<SentenceContexts> m_contexts;
    bool m_listLabelsOnly = false;  // never the kept labels (for measuring)
    std::string m_languagePath;
    std::unique_ptr<Voice> m_voice;
    std::string m_wavePath;
    Descriptor m_wave;
    std::string m_prosodyPath;
    double m_intonationScale = 1.0;
    std::string m_voiceDbPath;
    UserDictionary m_user;
    bool m_userLoaded = false;

    int32_t m_modes[5] = {};
    double m_params[10] = {};

    std::string m_voiceFile;
    // Copies of the voice for the threads that vocode stretches beside the engine's own.
    std::vector<std::unique_ptr<Voice>> m_helperVoices;
    size_t m_stretchThreads = 1;
    // Rendered stretches, newest first: a render after an edit takes the stretches it did not
    // touch from here, and re-renders one whose pitch it changed only around the change.
    std::vector<CachedStretch> m_cache;
    bool m_renderWholePieces = false;
    bool m_vocoderFullRate = false;       // never at half the voice's rate (for measuring)
    bool m_renderWholeStretches = false;  // never only around a pitch change (for measuring)
    int m_extraLeadFrames = 0;            // of silence before each stretch (for measuring)
    double m_stretchLimitSeconds = 0;     // below the voice's own limit when set (for testing)

    std::string m_lastError;
    std::vector<int16_t> m_output;
    size_t m_read = 0;
    bool m_prepared = false;
    int32_t m_result = SABREL3_OK;
};

}  // namespace mirelva::engine
