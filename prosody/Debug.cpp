/*
 * Debug output: the message is formatted into a fixed buffer and written to standard error only
 * when the environment switch allows it.
 */
#include "prosody/Debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mirelva::prosody {

void kestaDebug(const char* format, ...) {
    // Read once, on the first call, so later changes to the environment are ignored.
    static const bool enabled = [] {
        const char* value = std::getenv("MIRELVA_KESTA_DEBUG");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    if (!enabled)
        return;
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fputs(text, stderr);
}

}  // namespace mirelva::prosody
