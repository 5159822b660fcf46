#pragma once

// How far the speech of a phone list (makePhone, then prepare kind 3) lies from what the voice
// says for the same text when given its full-context labels with its own durations and pitch,
// and what each difference of the phone-list path costs on its own: the 8 ms grid of the
// durations, the pitch carried as whole Hz on that grid, and the labels.
//   runVoiceContext(sentences, voicePath, open)

#include <functional>
#include <string>
#include <vector>

#include "engine/include/sabrel3.h"

namespace mirelva::bench {

void runVoiceContext(const std::vector<std::string>& sentences, const std::string& voicePath,
                     const std::function<SABREL3_HANDLE()>& open);

}  // namespace mirelva::bench
