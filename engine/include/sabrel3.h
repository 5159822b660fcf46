/* libsabrel3: a Japanese text-to-speech engine with a C interface.
 *
 * Every function returns a 32-bit status, 0 = success (see SABREL3_* below and
 * Sabrel3_statusText). Memory the engine returns (strings, phone lists, word lists) is freed
 * only by the engine's own free functions. No exception crosses this interface.
 *
 * A handle holds its own dictionaries, modes, parameters and one utterance at a time:
 * prepare, generate until it returns 0 (last block) or an error, then stop. Handles are
 * independent; one handle must not be used by two threads at once.
 *
 * Texts: the ...W functions take UTF-16 (native byte order), the ...A functions code page 932.
 * Lengths are in bytes. Paths in ...W functions are UTF-16, in ...A functions code page 932
 * (both are turned into the file system's UTF-8). */
#ifndef SABREL3_H
#define SABREL3_H

#include <stdint.h>

#include "phonelist/PhoneNode.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define SABREL3_API __attribute__((visibility("default")))
#else
#define SABREL3_API
#endif

typedef struct Sabrel3Engine* SABREL3_HANDLE;

/* Status codes. generate also returns SABREL3_MORE (1) for "more blocks follow". */
enum {
    SABREL3_OK = 0,
    SABREL3_MORE = 1,
    SABREL3_E_ARGUMENT = -1, /* a null pointer, a bad length or an unknown id */
    SABREL3_E_HANDLE = -2,   /* not a handle of this engine */
    SABREL3_E_MEMORY = -3,
    SABREL3_E_DICTIONARY = -4, /* a dictionary cannot be read or is damaged */
    SABREL3_E_NOT_LOADED = -5, /* a dictionary the call needs is not loaded */
    SABREL3_E_TEXT = -6,       /* the text cannot be analysed */
    SABREL3_E_STATE = -7,      /* call out of order (generate without prepare ...) */
    SABREL3_E_SYNTHESIS = -8,  /* the voice could not render the utterance */
    SABREL3_E_USER_WORD = -9,  /* a user word was refused (empty, bad reading, bad code) */
    SABREL3_E_NOT_FOUND = -10, /* no such user word / dictionary path / user dictionary file */
    SABREL3_E_IO = -11         /* a file could not be written */
};

/* Dictionary kinds. */
enum {
    SABREL3_DIC_LANGUAGE = 1, /* "*.DIC": the text-analysis dictionary descriptor */
    SABREL3_DIC_USER = 2,     /* "UserDict.lad" */
    SABREL3_DIC_WAVE = 3,     /* "*.vsd": the voice descriptor; gives the sample rate */
    SABREL3_DIC_PROSODY = 5,  /* "*.bin": the prosody descriptor */
    SABREL3_DIC_VOICE_DB = 7  /* "mirelva_f.db": the voice database descriptor */
};

/* Modes (getMode / setMode). */
enum {
    SABREL3_MODE_NUMERALS = 1,     /* 1 automatic, 2 digit-wise, 3 plain */
    SABREL3_MODE_SYMBOLS = 2,      /* 1 do not read, 2 read */
    SABREL3_MODE_SEPARATORS = 3,   /* 0 automatic, else bits: 0 "。" 1 "、" 2 "，" 3 "．"
                                      4 "！" 5 "？" 6 line break 7 box-drawing characters */
    SABREL3_MODE_TEXT_COMMANDS = 4 /* 0 off, 1 on */
};

/* Parameters (getParam / setParam). */
enum {
    SABREL3_PARAM_SPEED = 1,
    SABREL3_PARAM_PITCH = 2,
    SABREL3_PARAM_VOLUME = 3,
    SABREL3_PARAM_INTONATION = 4,
    SABREL3_PARAM_TONE = 5, /* treble emphasis */
    SABREL3_PARAM_SPEED_RATE = 8,
    SABREL3_PARAM_FILTER = 9
};

/* Output formats (getOutputFormat). */
enum { SABREL3_FORMAT_PCM16 = 1, SABREL3_FORMAT_MULAW8 = 2 };

/* One record of getDictionaryInfo / getWaveDicFormat. */
typedef struct Sabrel3DictionaryInfo {
    int32_t kind;
    int32_t sampleRate;  /* Hz */
    int32_t basePitch64; /* the voice's base pitch in Hz x 64 */
    int32_t reserved;
} Sabrel3DictionaryInfo;

/* A user word. In lists the records are chained by `next` and owned by the engine. */
typedef struct Sabrel3UserWordW {
    const uint16_t* surface;
    const uint16_t* reading; /* full-width katakana and "ー" */
    int32_t partOfSpeech;    /* 1-16 */
    struct Sabrel3UserWordW* next;
} Sabrel3UserWordW;

SABREL3_API int32_t Sabrel3_create(SABREL3_HANDLE* handle);
SABREL3_API int32_t Sabrel3_destroy(SABREL3_HANDLE handle);

SABREL3_API int32_t Sabrel3_loadDictionaryW(SABREL3_HANDLE handle, int32_t kind,
                                            const uint16_t* path, int32_t reserved);
SABREL3_API int32_t Sabrel3_loadDictionaryA(SABREL3_HANDLE handle, int32_t kind, const char* path,
                                            int32_t reserved);
SABREL3_API int32_t Sabrel3_unloadDictionaryW(SABREL3_HANDLE handle, int32_t kind,
                                              const uint16_t* path);
SABREL3_API int32_t Sabrel3_unloadDictionaryA(SABREL3_HANDLE handle, int32_t kind,
                                              const char* path);
/* Creates an empty user dictionary file at `path` (kind 2) and loads it. A file that is there
 * already is never written over: it is loaded instead. Loading a user dictionary gives
 * SABREL3_E_NOT_FOUND when there is no file, SABREL3_E_DICTIONARY when the file is damaged or
 * of another version (it is then left as it is; see Sabrel3_lastErrorText). */
SABREL3_API int32_t Sabrel3_createUserDictionaryW(SABREL3_HANDLE handle, const uint16_t* path);

/* Fills up to *count records for the loaded dictionary of `kind` (3: the wave dictionary);
 * *count becomes the number filled. */
SABREL3_API int32_t Sabrel3_getDictionaryInfo(SABREL3_HANDLE handle, int32_t kind,
                                              Sabrel3DictionaryInfo* table, int32_t* count);
/* The record of a wave dictionary file that need not be loaded (kind 3). */
SABREL3_API int32_t Sabrel3_getWaveDicFormatA(int32_t kind, const char* path,
                                              Sabrel3DictionaryInfo* record);
SABREL3_API int32_t Sabrel3_getOutputFormat(SABREL3_HANDLE handle, int32_t* format);

/* Text to the engine's analysed string (engine-owned; free with Sabrel3_freeString). The
 * W string is UTF-16 with *outBytes its length in bytes, without a terminator in the count
 * (a terminating zero follows it). */
SABREL3_API int32_t Sabrel3_analyzeTextW(SABREL3_HANDLE handle, const uint16_t* text, int32_t bytes,
                                         uint16_t** out, int32_t* outBytes, int32_t reserved);
SABREL3_API int32_t Sabrel3_analyzeTextA(SABREL3_HANDLE handle, const char* text, int32_t bytes,
                                         char** out, int32_t* outBytes, int32_t reserved);
SABREL3_API int32_t Sabrel3_freeString(void* string);

/* An analysed string (kind 2) to a phone list at neutral speed and pitch, with the whole
 * utterance's pitch contour on the first node. Free with Sabrel3_freePhoneList. */
SABREL3_API int32_t Sabrel3_makePhoneW(SABREL3_HANDLE handle, int32_t kind,
                                       const uint16_t* analysed, int32_t bytes, PhoneNode** list,
                                       int32_t reserved1, int32_t reserved2);
SABREL3_API int32_t Sabrel3_makePhoneA(SABREL3_HANDLE handle, int32_t kind, const char* analysed,
                                       int32_t bytes, PhoneNode** list, int32_t reserved1,
                                       int32_t reserved2);
SABREL3_API int32_t Sabrel3_freePhoneList(PhoneNode* list);

/* Prepares one utterance. Kind 2: `data` is an analysed string of `size` bytes. Kind 3:
 * `data` is a phone list (PhoneNode*) and `size` the record size, sizeof(PhoneNode); it is
 * rendered with its own durations and pitch. The current speed, pitch, volume, tone and
 * filter parameters apply to both. */
SABREL3_API int32_t Sabrel3_prepareW(SABREL3_HANDLE handle, int32_t kind, const void* data,
                                     int32_t size, int32_t reserved);
SABREL3_API int32_t Sabrel3_prepareA(SABREL3_HANDLE handle, int32_t kind, const void* data,
                                     int32_t size, int32_t reserved);
/* Writes at most `capacity` bytes of mono 16-bit samples at the wave dictionary's rate.
 * Returns SABREL3_MORE (1) while more follows, SABREL3_OK (0) with the last block, or an
 * error. */
SABREL3_API int32_t Sabrel3_generate(SABREL3_HANDLE handle, void* buffer, int32_t capacity,
                                     int32_t* outBytes, int32_t reserved);
/* Ends the utterance; returns the utterance's result. */
SABREL3_API int32_t Sabrel3_stop(SABREL3_HANDLE handle);

SABREL3_API int32_t Sabrel3_getMode(SABREL3_HANDLE handle, int32_t id, int32_t* value);
SABREL3_API int32_t Sabrel3_setMode(SABREL3_HANDLE handle, int32_t id, int32_t value);
SABREL3_API int32_t Sabrel3_resetModes(SABREL3_HANDLE handle);
SABREL3_API int32_t Sabrel3_getParam(SABREL3_HANDLE handle, int32_t id, double* minimum,
                                     double* maximum, double* current);
SABREL3_API int32_t Sabrel3_setParam(SABREL3_HANDLE handle, int32_t id, double value);
SABREL3_API int32_t Sabrel3_resetParams(SABREL3_HANDLE handle);

/* User words; `which` is always 1. */
SABREL3_API int32_t Sabrel3_addUserWordW(SABREL3_HANDLE handle, int32_t which,
                                         const uint16_t* dictionaryPath,
                                         const Sabrel3UserWordW* word);
SABREL3_API int32_t Sabrel3_deleteUserWordW(SABREL3_HANDLE handle, int32_t which,
                                            const uint16_t* dictionaryPath,
                                            const Sabrel3UserWordW* word);
SABREL3_API int32_t Sabrel3_listUserWordsW(SABREL3_HANDLE handle, int32_t which,
                                           const uint16_t* dictionaryPath, void* ignored,
                                           Sabrel3UserWordW** list, int32_t* count);
SABREL3_API int32_t Sabrel3_freeUserWordList(Sabrel3UserWordW* list);

/* A short English description of a status. */
SABREL3_API const char* Sabrel3_statusText(int32_t status);
/* What the handle's last failing dictionary load or creation found wrong, in English UTF-8,
 * such as "/path/UserDict.lad: line 3: the reading must be full-width katakana"; "" when it
 * said no more than its status. Valid until the next call on the handle. */
SABREL3_API const char* Sabrel3_lastErrorText(SABREL3_HANDLE handle);

#ifdef __cplusplus
}
#endif

#endif
