#pragma once

#include <vector>

namespace mirelva::engine {

// The engine's fixed sounds 0-79 (number = kind x 16 + detail part): kinds 0-2 are triangle,
// square and sine tones on the notes A4 B4 C5 D5 E5 F5 G5 A5 (detail part = note x 2 +
// length, 100 or 400 ms), kind 3 the sixteen push-button tones "0"-"9" "*" "#" "A"-"D" (400
// ms), kind 4 a two-note chime (800 ms). Writes the sound at `sampleRate` in -1..1; false for a
// number without a sound.
bool fixedSound(int number, int sampleRate, std::vector<double>* out);

}  // namespace mirelva::engine
