#pragma once

#include <cstdint>

namespace mirelva::prosody {

// Smooths a pitch contour on a regular frame grid (0 = unvoiced): median filter, linear
// bridging of unvoiced gaps, a moving average over voiced stretches, then the unvoiced frames
// restored. `out` holds count values. maxGapMs −1: only single-frame gaps count as voiced.
// A period that is not positive leaves the contour unchanged. Returns 0.
int psmooth(const int16_t* in, int count, double periodMs, int16_t* out, double maxGapMs = -1);

}  // namespace mirelva::prosody
