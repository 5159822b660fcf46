/*
 * Formats a frame count at a given rate as hours, minutes, seconds and hundredths, each truncated,
 * with hours capped at INT_MAX.
 */
#include "audio/TimeText.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace mirelva::audio {

std::string timeText(std::int64_t frames, int rate) {
    if (frames < 0 || rate <= 0) {
        frames = 0;
        rate = 1;
    }
    const std::int64_t seconds = frames / rate;
    // Only the leftover frames are scaled, so the product stays small: 2712150 frames at 44100
    // leave 22050, and 22050 * 100 / 44100 gives 50.
    const int hundredths = int(frames % rate * 100 / rate);
    const int hours = int(std::min<std::int64_t>(seconds / 3600, INT_MAX));
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", hours, int(seconds % 3600 / 60),
                  int(seconds % 60), hundredths);
    return text;
}

}  // namespace mirelva::audio
