// The C interface of the engine: checks handles and arguments, converts texts and paths, and
// keeps every exception inside.

#include "engine/include/sabrel3.h"
#include "engine/Engine.h"
#include "phonelist/PhoneList.h"
#include "platform/Text.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

using mirelva::engine::Engine;
using mirelva::engine::UserWord;
namespace platform = mirelva::platform;

// The opaque handle the C caller holds; it contains the engine itself.
struct Sabrel3Engine {
    Engine engine;
};

namespace {

// Live handles, so that a stale or foreign handle is refused instead of followed.
std::mutex g_handlesLock;
// Every handle made by Sabrel3_create and not yet destroyed; read and written only under
// g_handlesLock.
std::set<const Sabrel3Engine*> g_handles;

// Null yields false. The lock covers only the lookup, not the engine call that follows.
bool isHandle(const Sabrel3Engine* h) {
    std::lock_guard<std::mutex> lock(g_handlesLock);
    return h && g_handles.count(h) != 0;
}

// Turns any exception into a status: out of memory becomes SABREL3_E_MEMORY, anything else
// SABREL3_E_SYNTHESIS.
template <typename F>
int32_t guarded(F f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return SABREL3_E_MEMORY;
    } catch (...) {
        return SABREL3_E_SYNTHESIS;
    }
}

// An unknown handle returns SABREL3_E_HANDLE without calling f.
template <typename F>
int32_t withEngine(SABREL3_HANDLE h, F f) {
    if (!isHandle(h)) {
        return SABREL3_E_HANDLE;
    }
    return guarded([&] { return f(h->engine); });
}

// At most 4 MiB of text per call.
constexpr int32_t kMaxTextBytes = 1 << 22;

// The text need not end in a zero; its length comes from the byte count, which callers have
// checked to be even.
std::u16string fromW(const uint16_t* text, int32_t bytes) {
    return std::u16string(reinterpret_cast<const char16_t*>(text), size_t(bytes) / 2);
}

// A null path gives an empty string. The scan stops at the terminator or at 4096 units, whichever
// comes first, so a longer path is cut there.
std::string pathW(const uint16_t* path) {
    if (!path) {
        return {};
    }
    size_t n = 0;
    while (path[n] && n < 4096) {
        ++n;
    }
    return platform::utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(path), n));
}

// An ANSI path is read as CP932 and converted through UTF-16 to UTF-8.
std::string pathA(const char* path) {
    return path ? platform::utf16ToUtf8(platform::cp932ToUtf16(path)) : std::string();
}

// Zero bytes pass; for UTF-16 (unit 2) the byte count must be even.
bool textArgumentsOk(const void* text, int32_t bytes, int32_t unit) {
    return text && bytes >= 0 && bytes <= kMaxTextBytes && bytes % unit == 0;
}

// Allocated with malloc so that Sabrel3_freeString and Sabrel3_freeUserWordList can release it
// with free; null on failure, which callers turn into SABREL3_E_MEMORY.
uint16_t* copyW(const std::u16string& s) {
    auto* out = static_cast<uint16_t*>(std::malloc((s.size() + 1) * 2));
    if (out) {
        std::memcpy(out, s.data(), s.size() * 2);
        out[s.size()] = 0;
    }
    return out;
}

}  // namespace

extern "C" {

// The handle is set to null first, so a failure leaves it null; the new handle is registered
// before it is handed out.
int32_t Sabrel3_create(SABREL3_HANDLE* handle) {
    if (!handle) {
        return SABREL3_E_ARGUMENT;
    }
    *handle = nullptr;
    return guarded([&] {
        auto* h = new Sabrel3Engine;
        std::lock_guard<std::mutex> lock(g_handlesLock);
        g_handles.insert(h);
        *handle = h;
        return SABREL3_OK;
    });
}

// The handle leaves the set before it is deleted, so any later call with it, including a second
// destroy, gets SABREL3_E_HANDLE.
int32_t Sabrel3_destroy(SABREL3_HANDLE handle) {
    {
        std::lock_guard<std::mutex> lock(g_handlesLock);
        if (!handle || g_handles.erase(handle) == 0) {
            return SABREL3_E_HANDLE;
        }
    }
    delete handle;
    return SABREL3_OK;
}

// The path is checked before the handle, so a null path gives SABREL3_E_ARGUMENT even with a bad
// handle; the last argument is ignored.
int32_t Sabrel3_loadDictionaryW(SABREL3_HANDLE h, int32_t kind, const uint16_t* path, int32_t) {
    if (!path)
        return SABREL3_E_ARGUMENT;
    return withEngine(h, [&](Engine& e) { return e.loadDictionary(kind, pathW(path)); });
}

int32_t Sabrel3_loadDictionaryA(SABREL3_HANDLE h, int32_t kind, const char* path, int32_t) {
    if (!path)
        return SABREL3_E_ARGUMENT;
    return withEngine(h, [&](Engine& e) { return e.loadDictionary(kind, pathA(path)); });
}

int32_t Sabrel3_unloadDictionaryW(SABREL3_HANDLE h, int32_t kind, const uint16_t* path) {
    if (!path)
        return SABREL3_E_ARGUMENT;
    return withEngine(h, [&](Engine& e) { return e.unloadDictionary(kind, pathW(path)); });
}

int32_t Sabrel3_unloadDictionaryA(SABREL3_HANDLE h, int32_t kind, const char* path) {
    if (!path)
        return SABREL3_E_ARGUMENT;
    return withEngine(h, [&](Engine& e) { return e.unloadDictionary(kind, pathA(path)); });
}

int32_t Sabrel3_createUserDictionaryW(SABREL3_HANDLE h, const uint16_t* path) {
    if (!path)
        return SABREL3_E_ARGUMENT;
    return withEngine(h, [&](Engine& e) { return e.createUserDictionary(pathW(path)); });
}

// The table and count pointers go to the engine exactly as given.
int32_t Sabrel3_getDictionaryInfo(SABREL3_HANDLE h, int32_t kind, Sabrel3DictionaryInfo* table,
                                  int32_t* count) {
    return withEngine(h, [&](Engine& e) { return e.dictionaryInfo(kind, table, count); });
}

// Needs no handle: only wave dictionaries are accepted, and the record gets the kind, the sample
// rate, basePitch64 and 0.
int32_t Sabrel3_getWaveDicFormatA(int32_t kind, const char* path, Sabrel3DictionaryInfo* record) {
    if (kind != SABREL3_DIC_WAVE || !path || !record) {
        return SABREL3_E_ARGUMENT;
    }
    return guarded([&] {
        auto d = mirelva::engine::readDescriptor(pathA(path), kind, nullptr);
        if (!d) {
            return SABREL3_E_DICTIONARY;
        }
        *record = {kind, int32_t(d->sampleRate), d->basePitch64, 0};
        return SABREL3_OK;
    });
}

// Every live handle reports 16-bit PCM output.
int32_t Sabrel3_getOutputFormat(SABREL3_HANDLE h, int32_t* format) {
    if (!format)
        return SABREL3_E_ARGUMENT;
    return withEngine(h, [&](Engine&) {
        *format = SABREL3_FORMAT_PCM16;
        return SABREL3_OK;
    });
}

// The outputs are cleared first, so any failure leaves null and 0. The byte count excludes the
// terminator copyW adds, and the string is released with Sabrel3_freeString.
int32_t Sabrel3_analyzeTextW(SABREL3_HANDLE h, const uint16_t* text, int32_t bytes, uint16_t** out,
                             int32_t* outBytes, int32_t) {
    if (!textArgumentsOk(text, bytes, 2) || !out || !outBytes)
        return SABREL3_E_ARGUMENT;
    *out = nullptr;
    *outBytes = 0;
    return withEngine(h, [&](Engine& e) {
        std::u16string analysed;
        int32_t s = e.analyzeText(fromW(text, bytes), &analysed);
        if (s != SABREL3_OK) {
            return s;
        }
        *out = copyW(analysed);
        if (!*out) {
            return int32_t(SABREL3_E_MEMORY);
        }
        *outBytes = int32_t(analysed.size() * 2);
        return int32_t(SABREL3_OK);
    });
}

// The CP932 text is analysed as UTF-16 and the result converted back to CP932; the terminator is
// copied but not counted.
int32_t Sabrel3_analyzeTextA(SABREL3_HANDLE h, const char* text, int32_t bytes, char** out,
                             int32_t* outBytes, int32_t) {
    if (!textArgumentsOk(text, bytes, 1) || !out || !outBytes)
        return SABREL3_E_ARGUMENT;
    *out = nullptr;
    *outBytes = 0;
    return withEngine(h, [&](Engine& e) {
        std::u16string analysed;
        int32_t s =
            e.analyzeText(platform::cp932ToUtf16(std::string_view(text, size_t(bytes))), &analysed);
        if (s != SABREL3_OK) {
            return s;
        }
        std::string a = platform::utf16ToCp932(analysed);
        *out = static_cast<char*>(std::malloc(a.size() + 1));
        if (!*out) {
            return int32_t(SABREL3_E_MEMORY);
        }
        std::memcpy(*out, a.c_str(), a.size() + 1);
        *outBytes = int32_t(a.size());
        return int32_t(SABREL3_OK);
    });
}

// Releases the strings the analyze calls return; a null pointer does nothing.
int32_t Sabrel3_freeString(void* string) {
    std::free(string);
    return SABREL3_OK;
}

// Only kind 2, analysed text, is accepted; the two trailing arguments are ignored.
int32_t Sabrel3_makePhoneW(SABREL3_HANDLE h, int32_t kind, const uint16_t* analysed, int32_t bytes,
                           PhoneNode** list, int32_t, int32_t) {
    if (kind != 2 || !textArgumentsOk(analysed, bytes, 2) || !list)
        return SABREL3_E_ARGUMENT;
    *list = nullptr;
    return withEngine(h, [&](Engine& e) { return e.makePhone(fromW(analysed, bytes), list); });
}

int32_t Sabrel3_makePhoneA(SABREL3_HANDLE h, int32_t kind, const char* analysed, int32_t bytes,
                           PhoneNode** list, int32_t, int32_t) {
    if (kind != 2 || !textArgumentsOk(analysed, bytes, 1) || !list)
        return SABREL3_E_ARGUMENT;
    *list = nullptr;
    return withEngine(h, [&](Engine& e) {
        return e.makePhone(platform::cp932ToUtf16(std::string_view(analysed, size_t(bytes))), list);
    });
}

// Releases a list made by Sabrel3_makePhoneW or Sabrel3_makePhoneA.
int32_t Sabrel3_freePhoneList(PhoneNode* list) {
    mirelva::phonelist::freeOwnedPhoneList(list);
    return SABREL3_OK;
}

// Kind 2 prepares analysed text; kind 3 takes the head node of a phone list, and the size must be
// exactly one PhoneNode.
int32_t Sabrel3_prepareW(SABREL3_HANDLE h, int32_t kind, const void* data, int32_t size, int32_t) {
    if (kind == 2) {
        if (!textArgumentsOk(data, size, 2))
            return SABREL3_E_ARGUMENT;
        return withEngine(h, [&](Engine& e) {
            return e.prepareText(fromW(static_cast<const uint16_t*>(data), size));
        });
    }
    if (kind == 3) {
        if (size != int32_t(sizeof(PhoneNode)))
            return SABREL3_E_ARGUMENT;
        return withEngine(
            h, [&](Engine& e) { return e.preparePhones(static_cast<const PhoneNode*>(data)); });
    }
    return SABREL3_E_ARGUMENT;
}

int32_t Sabrel3_prepareA(SABREL3_HANDLE h, int32_t kind, const void* data, int32_t size,
                         int32_t reserved) {
    if (kind == 2) {
        if (!textArgumentsOk(data, size, 1))
            return SABREL3_E_ARGUMENT;
        return withEngine(h, [&](Engine& e) {
            return e.prepareText(platform::cp932ToUtf16(
                std::string_view(static_cast<const char*>(data), size_t(size))));
        });
    }
    // A phone list has no text encoding, so every other kind goes through the wide form.
    return Sabrel3_prepareW(h, kind, data, size, reserved);
}

// The last argument is ignored.
int32_t Sabrel3_generate(SABREL3_HANDLE h, void* buffer, int32_t capacity, int32_t* outBytes,
                         int32_t) {
    return withEngine(h, [&](Engine& e) { return e.generate(buffer, capacity, outBytes); });
}

int32_t Sabrel3_stop(SABREL3_HANDLE h) {
    return withEngine(h, [&](Engine& e) { return e.stop(); });
}

int32_t Sabrel3_getMode(SABREL3_HANDLE h, int32_t id, int32_t* value) {
    return withEngine(h, [&](Engine& e) { return e.getMode(id, value); });
}

int32_t Sabrel3_setMode(SABREL3_HANDLE h, int32_t id, int32_t value) {
    return withEngine(h, [&](Engine& e) { return e.setMode(id, value); });
}

int32_t Sabrel3_resetModes(SABREL3_HANDLE h) {
    return withEngine(h, [&](Engine& e) {
        e.resetModes();
        return SABREL3_OK;
    });
}

int32_t Sabrel3_getParam(SABREL3_HANDLE h, int32_t id, double* minimum, double* maximum,
                         double* current) {
    return withEngine(h, [&](Engine& e) { return e.getParam(id, minimum, maximum, current); });
}

int32_t Sabrel3_setParam(SABREL3_HANDLE h, int32_t id, double value) {
    return withEngine(h, [&](Engine& e) { return e.setParam(id, value); });
}

int32_t Sabrel3_resetParams(SABREL3_HANDLE h) {
    return withEngine(h, [&](Engine& e) {
        e.resetParams();
        return SABREL3_OK;
    });
}

namespace {

// Each text is copied up to its terminator but stops after kMaxUserWordLength + 1 units; a null
// word, surface or reading yields false.
bool readWord(const Sabrel3UserWordW* w, UserWord* out) {
    if (!w || !w->surface || !w->reading) {
        return false;
    }
    auto text = [](const uint16_t* s) {
        size_t n = 0;
        while (s[n] && n <= mirelva::engine::kMaxUserWordLength) {
            ++n;
        }
        return std::u16string(reinterpret_cast<const char16_t*>(s), n);
    };
    out->surface = text(w->surface);
    out->reading = text(w->reading);
    out->partOfSpeech = w->partOfSpeech;
    return true;
}

}  // namespace

int32_t Sabrel3_addUserWordW(SABREL3_HANDLE h, int32_t which, const uint16_t* path,
                             const Sabrel3UserWordW* word) {
    UserWord w;
    // Only dictionary 1 is accepted, and the arguments are checked before the handle.
    if (which != 1 || !path || !readWord(word, &w))
        return SABREL3_E_ARGUMENT;
    return withEngine(h, [&](Engine& e) { return e.addUserWord(pathW(path), w); });
}

int32_t Sabrel3_deleteUserWordW(SABREL3_HANDLE h, int32_t which, const uint16_t* path,
                                const Sabrel3UserWordW* word) {
    UserWord w;
    if (which != 1 || !path || !readWord(word, &w))
        return SABREL3_E_ARGUMENT;
    return withEngine(h, [&](Engine& e) { return e.deleteUserWord(pathW(path), w); });
}

int32_t Sabrel3_listUserWordsW(SABREL3_HANDLE h, int32_t which, const uint16_t* path, void*,
                               Sabrel3UserWordW** list, int32_t* count) {
    if (which != 1 || !path || !list || !count)
        return SABREL3_E_ARGUMENT;
    *list = nullptr;
    *count = 0;
    return withEngine(h, [&](Engine& e) {
        std::vector<UserWord> words;
        int32_t s = e.listUserWords(pathW(path), &words);
        if (s != SABREL3_OK) {
            return s;
        }
        // tail always points at the next link to fill; calloc leaves each new node's next null, so
        // a partial list ends cleanly when it is freed.
        Sabrel3UserWordW* head = nullptr;
        Sabrel3UserWordW** tail = &head;
        for (const auto& w : words) {
            auto* r = static_cast<Sabrel3UserWordW*>(std::calloc(1, sizeof(Sabrel3UserWordW)));
            if (!r) {
                Sabrel3_freeUserWordList(head);
                return int32_t(SABREL3_E_MEMORY);
            }
            *tail = r;
            tail = &r->next;
            r->surface = copyW(w.surface);
            r->reading = copyW(w.reading);
            r->partOfSpeech = w.partOfSpeech;
            // The node is linked before the check, so freeing the head releases it and its one
            // copied string too.
            if (!r->surface || !r->reading) {
                Sabrel3_freeUserWordList(head);
                return int32_t(SABREL3_E_MEMORY);
            }
        }
        *list = head;
        *count = int32_t(words.size());
        return int32_t(SABREL3_OK);
    });
}

// Frees each node's two strings and the node itself; a null list or null field does nothing.
int32_t Sabrel3_freeUserWordList(Sabrel3UserWordW* list) {
    while (list) {
        Sabrel3UserWordW* next = list->next;
        std::free(const_cast<uint16_t*>(list->surface));
        std::free(const_cast<uint16_t*>(list->reading));
        std::free(list);
        list = next;
    }
    return SABREL3_OK;
}

// The pointer stays valid until the engine's error text changes or the handle is destroyed; an
// unknown handle gives an empty string.
const char* Sabrel3_lastErrorText(SABREL3_HANDLE h) {
    return isHandle(h) ? h->engine.lastError().c_str() : "";
}

// Every text is a string literal, so the caller never frees it.
const char* Sabrel3_statusText(int32_t status) {
    switch (status) {
        case SABREL3_OK:
            return "no error";
        case SABREL3_MORE:
            return "more blocks follow";
        case SABREL3_E_ARGUMENT:
            return "invalid argument";
        case SABREL3_E_HANDLE:
            return "not an engine handle";
        case SABREL3_E_MEMORY:
            return "out of memory";
        case SABREL3_E_DICTIONARY:
            return "the dictionary cannot be read or is damaged";
        case SABREL3_E_NOT_LOADED:
            return "a dictionary this call needs is not loaded";
        case SABREL3_E_TEXT:
            return "the text cannot be analysed";
        case SABREL3_E_STATE:
            return "call out of order";
        case SABREL3_E_SYNTHESIS:
            return "the voice could not render the utterance";
        case SABREL3_E_USER_WORD:
            return "the user word was refused";
        case SABREL3_E_NOT_FOUND:
            return "not found";
        case SABREL3_E_IO:
            return "a file could not be written";
        default:
            return "unknown status";
    }
}

}  // extern "C"
