/* libKESTA1: the prosody library. Turns a recording of a sentence into a phone list whose
 * durations and 8 ms pitch contour follow the recording, aligned against a reference the speech
 * engine synthesizes from the same analysed text. One call does the whole job on the caller's
 * thread; nothing is kept between calls. */
#ifndef MIRELVA_PROSODY_KESTA1_H
#define MIRELVA_PROSODY_KESTA1_H

#include <stdint.h>

#include "phonelist/PhoneNode.h"

#if defined(__GNUC__)
#define KESTA1_API __attribute__((visibility("default")))
#else
#define KESTA1_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes of KESTA_getDpW / KESTA_getDpA. Any other value is an engine status passed on. */
enum {
    KESTA1RET_OK = 0,
    KESTA1RET_INVALID_PARAM = 1,
    KESTA1RET_NO_MEMORY = 2, /* out of memory, or a file that cannot be read */
    KESTA1RET_EXTRACT_FAILED = 3,
    KESTA1RET_NO_SPEECH = 4,
    KESTA1RET_TOO_FEW_LABELS = 5,
    KESTA1RET_TOO_MANY_LABELS = 6,
    KESTA1RET_SEGMENTATION_FAILED = 7,
    KESTA1RET_EXCEPTION = -17
};

/* dictionaryPath: the wave dictionary (.vsd) the reference is synthesized with; phoneticText:
 * the engine's analysed string; the recording comes from waveFilePath (mono 16-bit at the
 * dictionary's rate) or, without a path, from samples/sampleBytes. alignPitchBase moves the
 * lowest pitch onto the dictionary's base pitch; pitchScale and rangeScale multiply the pitch
 * and its range (1.0 or 0: unchanged); reserved is ignored. On success *list receives the
 * result, to be released with KESTA_freeDp. The W variant takes UTF-16 strings, the A variant
 * code page 932; either way the paths reach the file system as UTF-8. */
KESTA1_API int32_t KESTA_getDpW(const uint16_t* dictionaryPath, const uint16_t* phoneticText,
                                const uint16_t* waveFilePath, const void* samples,
                                int32_t sampleBytes, int32_t alignPitchBase, double reserved,
                                double pitchScale, double rangeScale, PhoneNode** list);
KESTA1_API int32_t KESTA_getDpA(const char* dictionaryPath, const char* phoneticText,
                                const char* waveFilePath, const void* samples, int32_t sampleBytes,
                                int32_t alignPitchBase, double reserved, double pitchScale,
                                double rangeScale, PhoneNode** list);
/* 0 done, 1 null list, -17 failure while freeing. */
KESTA1_API int32_t KESTA_freeDp(PhoneNode* list);

#ifdef __cplusplus
}
#endif

#endif
