#pragma once

// Checks applied before anything reaches the HTS engine: the HTS engine ends the process on
// some errors and crashes on some malformed labels, so what it is given must be known good.

#include <string>
#include <vector>

namespace mirelva::engine {

constexpr size_t kMaxLabelLength = 1000;
constexpr size_t kMaxLabels = 20000;

// A full-context label in the HTS Japanese shape, without times: "p1^p2-p3+p4=p5" with
// letter-only phoneme names, optionally followed by "/..." context, printable ASCII without
// spaces. Labels that do not start like that (for example "hello", or "123", which the HTS
// engine reads as a time) crash the HTS engine.
bool isUsableLabel(const std::string& label);

// Labels for one utterance: 1..kMaxLabels of them, each usable. `why` names the first problem.
bool checkLabels(const std::vector<std::string>& labels, std::string* why);

// Whether a file looks like a whole .htsvoice file: a readable regular file with the
// [GLOBAL], [STREAM], [POSITION] and [DATA] sections, sane global values and every data range
// of [POSITION] inside the data. A truncated file can pass the HTS engine's own loading, so
// the ranges are what rules it out.
bool checkHtsVoiceFile(const std::string& path, std::string* why);

}  // namespace mirelva::engine
