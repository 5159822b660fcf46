// Times predict() and render() of HtsVoice for a 3-second utterance: open_jtalk's labels for
// 今日はいい天気ですね。 with the final silence set so that the whole lasts 3.00 s.
// Run by hand: engine_voice_bench [repetitions]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "engine/voice/HtsVoice.h"

namespace {

using mirelva::engine::HtsVoice;
using mirelva::engine::RenderOptions;
using mirelva::engine::VoiceProsody;
using Clock = std::chrono::steady_clock;

// Reads a label file of start, end and label triples and keeps only the labels; a missing or
// unreadable fixture gives an empty list, which main refuses.
std::vector<std::string> readLabels(const std::string& name) {
    std::ifstream in(std::string(MIRELVA_SOURCE_DIR) + "/engine/voice/tests/" + name);
    std::vector<std::string> labels;
    std::string start;
    std::string end;
    std::string label;
    while (in >> start >> end >> label) {
        labels.push_back(label);
    }
    return labels;
}

// Runs f the given number of times and returns the fastest run in milliseconds; best starts high
// so the first run always replaces it.
template <typename F>
double bestMs(int repetitions, F&& f) {
    double best = 1e30;
    for (int i = 0; i < repetitions; ++i) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric or non-positive argument is raised to one run; without an argument ten runs
    // are timed.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    std::string error;
    // Loading is timed once, outside bestMs.
    const auto t0 = Clock::now();
    auto voice =
        HtsVoice::open(std::string(MIRELVA_VOICE_DIR) + "/tohoku-f01-neutral.htsvoice", &error);
    const double loadMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!voice) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::vector<std::string> labels = readLabels("kyou_wa_ii_tenki.lab");
    if (labels.empty()) {
        std::fprintf(stderr, "no label fixture\n");
        return 1;
    }

    VoiceProsody prosody;
    // Each repetition overwrites prosody; the last prediction is the one rendered below.
    const double predictMs = bestMs(repetitions, [&] { voice->predict(labels, &prosody); });
    // 3 s: the sentence's own frames, the final silence filling up the rest.
    const int frames3s = static_cast<int>(std::lround(3000 / voice->framePeriodMs()));
    // Example at 5 ms frames: frames3s is 600; with 460 predicted frames of which the final
    // silence holds 40, speech is 420 and the silence becomes 180.
    const int speech = static_cast<int>(prosody.f0Hz.size()) - prosody.frames.back();
    prosody.frames.back() = frames3s - speech;
    // The added f0 frames are zero, so the lengthened silence stays unvoiced and f0Hz keeps
    // matching the sum of frames.
    prosody.f0Hz.resize(frames3s, 0.0);
    const double seconds = prosody.f0Hz.size() * voice->framePeriodMs() / 1000;

    std::vector<double> samples;
    RenderOptions options;
    const double renderMs =
        bestMs(repetitions, [&] { voice->render(labels, prosody, options, &samples); });
    RenderOptions noFilter;
    // A post-filter strength of zero times rendering without emphasis.
    noFilter.postFilter = 0;
    const double noFilterMs =
        bestMs(repetitions, [&] { voice->render(labels, prosody, noFilter, &samples); });
    // The HTS engine's post-filter gets a third of the runs, at least one, and the voice is
    // switched back to its own filter afterwards.
    voice->setOwnPostFilter(false);
    const double htsFilterMs = bestMs(std::max(1, repetitions / 3),
                                      [&] { voice->render(labels, prosody, options, &samples); });
    voice->setOwnPostFilter(true);

    std::printf("voice load                      %7.2f ms\n", loadMs);
    std::printf("utterance                       %7.2f s (%zu labels, %zu frames)\n", seconds,
                labels.size(), prosody.f0Hz.size());
    std::printf("predict                         %7.2f ms\n", predictMs);
    std::printf("render, post-filter %.1f (ours)  %7.2f ms  (%.1f ms per second of audio)\n",
                options.postFilter, renderMs, renderMs / seconds);
    std::printf("render, no post-filter          %7.2f ms  (%.1f ms per second of audio)\n",
                noFilterMs, noFilterMs / seconds);
    std::printf("render, post-filter %.1f (HTS)   %7.2f ms  (%.1f ms per second of audio)\n",
                options.postFilter, htsFilterMs, htsFilterMs / seconds);
    std::printf("best of %d runs\n", repetitions);
    return 0;
}
