#include "text/PauseMarks.h"

#include <cstdio>

#include "platform/Text.h"

namespace mirelva::text {

std::u16string pauseMark(int lengthMs) {
    char ascii[16];
    int n = std::snprintf(ascii, sizeof ascii, "@%02d", lengthMs / 10);
    std::u16string mark;
    for (int i = 0; i < n; ++i) {
        mark += char16_t(ascii[i]);
    }
    return platform::toFullWidth(mark);
}

std::u16string insertPauseMarks(std::u16string_view analysed, int pauseKutenMs, int pauseToutenMs) {
    const std::u16string periodMark = pauseMark(pauseKutenMs);
    const std::u16string commaMark = pauseMark(pauseToutenMs);
    std::u16string out;
    out.reserve(analysed.size() + 16);
    bool marked = false;
    for (char16_t c : analysed) {
        if (c == u'＠') {
            marked = true;
        } else if (c == u'．') {
            if (marked) {
                marked = false;
            } else {
                out += periodMark;
            }
        } else if (c == u'，') {
            // The "＠" of a comma mark must not count for the period rule, so only the
            // input characters are looked at: as if commas were marked after the periods.
            out += commaMark;
        }
        out += c;
    }
    return out;
}

}  // namespace mirelva::text
