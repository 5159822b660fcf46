#pragma once

#include <cstdint>
#include <string>

namespace mirelva::audio {

// A position of `frames` frames at `rate` frames per second as "HH:MM:SS.hh": hours, minutes,
// seconds and hundredths, every part truncated ("00:01:01.50" for 2712150 frames at 44100).
// Negative positions and rates show as "00:00:00.00".
std::string timeText(std::int64_t frames, int rate = 44100);

}  // namespace mirelva::audio
