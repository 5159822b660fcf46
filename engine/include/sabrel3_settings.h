/* libsabrel3's modes and parameters: their ranges and defaults, and the factors by which the
 * speed and pitch parameters scale the voice's timing and pitch. The engine applies these, and
 * a caller that shows or predicts the engine's timing (a pitch editor laying out phones before
 * synthesis) uses the same. Header-only: nothing here is a library symbol. In C++ the range
 * functions are constant expressions. */
#ifndef SABREL3_SETTINGS_H
#define SABREL3_SETTINGS_H

#include <math.h>
#include <stdint.h>

#include "engine/include/sabrel3.h"

#ifdef __cplusplus
#define SABREL3_CONSTEXPR constexpr inline
#define SABREL3_INLINE inline
#else
#define SABREL3_CONSTEXPR static inline
#define SABREL3_INLINE static inline
#endif

typedef struct Sabrel3ParamRange {
    double minimum, maximum, fallback; /* fallback: the value of a fresh or reset handle */
} Sabrel3ParamRange;

typedef struct Sabrel3ModeRange {
    int32_t minimum, maximum, fallback;
} Sabrel3ModeRange;

/* A parameter's range and default (SABREL3_PARAM_*); all zero for any other id. */
SABREL3_CONSTEXPR Sabrel3ParamRange Sabrel3_paramRange(int32_t id) {
    const Sabrel3ParamRange none = {0, 0, 0};
    const Sabrel3ParamRange table[10] = {
        {0, 0, 0}, /* unused */
        {0, 9, 6}, /* 1 speed: with rate 5 the speaking rate is the voice's own */
        {1, 5, 3}, /* 2 pitch level: 3 = the voice's own pitch */
        {0, 9, 5}, /* 3 volume: 5 = the voice's own level, 2 dB a step */
        {0, 3, 1}, /* 4 intonation: 1 = the voice's own pitch movement */
        {0, 9, 5}, /* 5 treble emphasis */
        {0, 0, 0}, /* unused */
        {0, 0, 0}, /* unused */
        {0, 9, 5}, /* 8 speed change rate */
        {0, 9, 0}, /* 9 filter: 0 = off, else a low-pass that closes with the value */
    };
    return id >= 1 && id <= 9 ? table[id] : none;
}

/* A mode's values and default (SABREL3_MODE_*); all zero for any other id. */
SABREL3_CONSTEXPR Sabrel3ModeRange Sabrel3_modeRange(int32_t id) {
    const Sabrel3ModeRange none = {0, 0, 0};
    const Sabrel3ModeRange table[5] = {
        {0, 0, 0},   /* unused */
        {1, 3, 1},   /* numerals */
        {1, 2, 1},   /* symbols */
        {0, 255, 0}, /* separators */
        {0, 1, 1},   /* text commands */
    };
    return id >= 1 && id <= 4 ? table[id] : none;
}

/* The duration factor of a speed and a speed change rate, both 0-9 and taken as integers;
 * values outside are held at the table's edges, NaN counts as 0. */
SABREL3_CONSTEXPR double Sabrel3_speedFactor(double speed, double rate) {
    const double table[10][10] = {
        {0.60, 0.62, 0.64, 0.66, 0.68, 0.70, 0.75, 0.80, 0.85, 0.90},
        {0.65, 0.67, 0.69, 0.71, 0.73, 0.75, 0.80, 0.85, 0.90, 0.95},
        {0.70, 0.72, 0.74, 0.76, 0.78, 0.80, 0.85, 0.90, 0.95, 1.00},
        {0.75, 0.77, 0.79, 0.81, 0.83, 0.85, 0.90, 0.95, 1.00, 1.05},
        {0.80, 0.82, 0.84, 0.86, 0.88, 0.90, 0.95, 1.00, 1.05, 1.10},
        {0.85, 0.87, 0.89, 0.91, 0.93, 0.95, 1.00, 1.05, 1.10, 1.15},
        {0.90, 0.92, 0.94, 0.96, 0.98, 1.00, 1.05, 1.10, 1.15, 1.20},
        {1.05, 1.07, 1.09, 1.11, 1.13, 1.15, 1.20, 1.25, 1.30, 1.35},
        {1.20, 1.22, 1.24, 1.26, 1.28, 1.30, 1.35, 1.40, 1.45, 1.50},
        {1.35, 1.37, 1.39, 1.41, 1.43, 1.45, 1.50, 1.55, 1.60, 1.65},
    };
    const int r = !(rate >= 0) ? 0 : rate >= 9 ? 9 : (int)rate;
    const int s = !(speed >= 0) ? 0 : speed >= 9 ? 9 : (int)speed;
    return table[r][s];
}

/* The pitch factor of a pitch level 1-5 (taken as an integer): 1/sqrt2, 1/sqrt(sqrt2), 1,
 * sqrt(sqrt2), sqrt2; any other level gives 1. */
SABREL3_INLINE double Sabrel3_pitchFactor(double level) {
    if (!(level >= 1 && level < 6)) {
        return 1.0;
    }
    switch ((int)level) {
        case 1:
            return 1.0 / sqrt(2.0);
        case 2:
            return 1.0 / sqrt(sqrt(2.0));
        case 4:
            return sqrt(sqrt(2.0));
        case 5:
            return sqrt(2.0);
        default:
            return 1.0;
    }
}

#undef SABREL3_CONSTEXPR
#undef SABREL3_INLINE

#endif
