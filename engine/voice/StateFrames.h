#pragma once

// How a label's frames are shared among its HMM states when its length is forced.

#include <cstddef>

namespace mirelva::engine {

// Shares `frames` frames among `states` states in proportion to the model's own state
// durations `model` (each >= 1), writing `out`. The sum of `out` is always `frames`:
// - frames >= states: every state keeps at least one frame, the rest goes by the model's
//   durations above one frame (largest remainder), so frames == sum(model) gives `model` back;
// - 0 < frames < states: one frame each for the `frames` states the model holds longest
//   (earlier state first on a tie), zero for the others;
// - frames <= 0: all zero.
// A zero-length state is skipped by the HTS parameter generation, which keeps label lengths exact
// even below one frame per state.
void splitFramesOverStates(const size_t* model, size_t states, int frames, size_t* out);

}  // namespace mirelva::engine
