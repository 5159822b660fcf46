// Time and peak memory of one prosody extraction for recordings of about 2, 5 and 10 seconds.
// Each length runs in a child process so that its peak resident size is its own; the figure
// printed is the growth of the peak over the child's state just before the extraction.
#include "bench/BenchRow.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Folders.h"
#include "prosody/LabelAligner.h"
#include "prosody/include/kesta1.h"
#include "prosody/testing/Speaker.h"

namespace {

// ru_maxrss only ever rises within a process, so the difference between two readings is how far
// the extraction pushed the peak, and zero if it stayed below the earlier peak.
long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void measure(const char16_t* sentence, double speed) {
    using namespace mirelva::prosody::testing;
    // Everything up to the first reading (dictionary, rendering, wave file) happens before
    // `before` is taken, so its memory counts toward the baseline and not toward the figure.
    Speaker speaker(mirelva::platform::programFolder() + "dic/");
    const std::string analysed = speaker.analyse(sentence);
    const Recording r = speaker.render(analysed, speed, 1.1, 300, 20.0, 1);
    // The process id keeps the temporary file names of the forked children apart.
    const std::string path = "/tmp/kesta_bench." + std::to_string(getpid()) + ".wav";
    writeMonoWave(path, r.samples, r.rate);
    const long before = peakKilobytes();
    const auto start = std::chrono::steady_clock::now();
    PhoneNode* list = nullptr;
    // The status is printed but not checked, so a failed extraction still reports a time and
    // memory figure.
    const int status = KESTA_getDpA(speaker.waveDictionary().c_str(), analysed.c_str(),
                                    path.c_str(), nullptr, 0, 0, 1.0, 1.0, 1.0, &list);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long after = peakKilobytes();
    KESTA_freeDp(list);
    std::remove(path.c_str());
    std::printf("recording %5.2f s: status %d, %7.3f s, peak memory +%.1f MB\n",
                double(r.samples.size()) / r.rate, status, seconds, double(after - before) / 1024);
    // Only recordings longer than 8 seconds get a summary row, which among these cases is the
    // 10-second one.
    if (r.samples.size() > size_t(8 * r.rate)) {
        char what[80];
        std::snprintf(what, sizeof what, "prosody extraction of a %.1f s recording",
                      double(r.samples.size()) / r.rate);
        mirelva::bench::row(what, seconds, -1, "s", "", "<= 0.8 s");
    }

    // The alignment's cost table alone, banded and full, on the neutral reference against the
    // recording: memory, time and whether both find the same path.
    using mirelva::prosody::DpSearch;
    using mirelva::prosody::DpStats;
    using mirelva::prosody::LabelAligner;
    // The neutral reference uses speed 1.0 and zeroed variation arguments, so the alignment pairs
    // a plain rendering with the varied one.
    const Recording reference = speaker.render(analysed, 1.0, 1.0, 0, 0.0, 1);
    const auto refFeatures =
        LabelAligner::analyze(reference.samples.data(), reference.samples.size(), 50);
    const auto recFeatures = LabelAligner::analyze(r.samples.data(), r.samples.size(), 50);
    const std::size_t refFrames = refFeatures.size() / LabelAligner::kFeatureCount;
    const std::size_t recFrames = recFeatures.size() / LabelAligner::kFeatureCount;
    // Index 0 receives the banded path and index 1 the full one, chosen by the bool `search ==
    // DpSearch::Full`.
    std::vector<int> paths[2];
    for (const DpSearch search : {DpSearch::Banded, DpSearch::Full}) {
        DpStats stats;
        const auto t0 = std::chrono::steady_clock::now();
        LabelAligner::dp(refFeatures, recFeatures, search, &paths[search == DpSearch::Full],
                         &stats);
        const double dpSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("  dp %-6s %zu x %zu frames: %6.1f MB table, %d pass(es), %6.3f s\n",
                    search == DpSearch::Full ? "full" : "banded", refFrames, recFrames,
                    double(stats.tableBytes) / 1e6, stats.passes, dpSeconds);
    }
    // The estimate pads each side by two frames; for example, 500 × 500 frames gives 502 × 502 ×
    // 12 = 3,024,048 bytes, printed as 3.0 MB.
    std::printf("  a table of 8 + 4 bytes per cell would take %.1f MB; same path: %s\n",
                double((refFrames + 2) * (recFrames + 2) * 12) / 1e6,
                paths[0] == paths[1] ? "yes" : "NO");
    // The child leaves through _exit, which does not flush stdio, so without this the output still
    // in the buffer is lost when stdout is a file or pipe.
    std::fflush(stdout);
}

}  // namespace

int main() {
    const struct {
        const char16_t* sentence;
        double speed;
    } cases[] = {
        {u"こんにちは。", 1.1},
        {u"明日の会議は午後三時から始まりますので、資料を準備しておいてください。", 1.5},
        {u"明日の会議は午後三時から始まりますので、資料を準備しておいてください。"
         u"会場は本社ビルの三階にある大会議室です。",
         1.1},
    };
    for (const auto& c : cases) {
        const pid_t child = fork();
        if (child == 0) {
            measure(c.sentence, c.speed);
            _exit(0);
        }
        int status = 0;
        // Waiting before the next fork keeps the children one at a time, so their timings do not
        // compete and their output does not interleave.
        waitpid(child, &status, 0);
    }
    return 0;
}
