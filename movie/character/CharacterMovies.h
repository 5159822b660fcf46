// The two character movies of our own: the character Kiri drawn in code, one loop while the
// editor is idle (she breathes and blinks) and one while audio plays (she talks).
#pragma once

#include <string>

#include "movie/MovieFrame.h"

namespace mirelva::movie {

enum class CharacterLoop { kIdle, kTalking };

inline constexpr int kCharacterWidth = 640;
inline constexpr int kCharacterHeight = 352;
inline constexpr int kCharacterFramesPerSecond = 24;

// Pictures in one pass of the loop. Every motion completes whole cycles within it, so the
// picture after the last one is the first one again.
int characterFrameCount(CharacterLoop loop);
// Draws picture `index` of the loop (any index; it is taken modulo the loop's length).
void drawCharacterFrame(CharacterLoop loop, int index, MovieFrame& frame);
// Writes the whole loop as a movie file (the container follows the name's extension).
bool writeCharacterMovie(CharacterLoop loop, const std::string& path, std::string* why);

}  // namespace mirelva::movie
