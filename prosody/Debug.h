#pragma once

namespace mirelva::prosody {

// Writes a formatted debug text (at most 2048 bytes) to standard error when the environment
// variable MIRELVA_KESTA_DEBUG is set to a non-empty value other than "0".
void kestaDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace mirelva::prosody
