#pragma once

// One row of the table scripts/bench prints: a line "ROW<TAB>measure<TAB>ours<TAB>anchor<TAB>
// ratio<TAB>goal" beside each benchmark's own report. The ratio is ours / anchor; without an
// anchor (anchor < 0) it is left empty.
#include <cstdio>
#include <string>

namespace mirelva::bench {

inline void row(const std::string& measure, double ours, double anchor, const char* unit,
                const std::string& anchorName, const std::string& goal) {
    char oursText[64], anchorText[160], ratio[32] = "";
    std::snprintf(oursText, sizeof oursText, "%.3g %s", ours, unit);
    if (anchor >= 0) {
        std::snprintf(anchorText, sizeof anchorText, "%.3g %s (%s)", anchor, unit,
                      anchorName.c_str());
        if (anchor > 0) {
            std::snprintf(ratio, sizeof ratio, "%.2f", ours / anchor);
        }
    } else {
        std::snprintf(anchorText, sizeof anchorText, "-");
    }
    std::printf("ROW\t%s\t%s\t%s\t%s\t%s\n", measure.c_str(), oursText, anchorText, ratio,
                goal.c_str());
    std::fflush(stdout);
}

}  // namespace mirelva::bench
