// The editor's synthesis as the user meets it: the time from "合成" to a finished 44100 Hz
// wave for sentences of about 10, 40 and 120 characters, and from a pitch edit to the new wave
// (resynthesis from the model) for the 40-character one: the median of ten edits early in the
// sentence and of ten late in it.
#include "bench/BenchRow.h"
#include "platform/Folders.h"
#include "platform/Profile.h"
#include "platform/ScriptedPrompter.h"
#include "platform/TempFolder.h"
#include "session/EditorSession.h"
#include "synthesis/Sabrel3SpeechEngine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace mirelva;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

}  // namespace

int main() {
    std::string error;
    char base[] = "/tmp/session-bench-XXXXXX";
    if (!mkdtemp(base)) {
        return 1;
    }
    auto temp = platform::TempFolder::open(base, &error);
    platform::Profile settings(std::string(base) + "/MirelvaTalk.ini");
    platform::ScriptedPrompter prompter;
    const std::string bin = platform::programFolder();
    auto fragments = text::FragmentList::load(bin + "onpen.ini");
    session::SessionServices s;
    s.temp = temp.get();
    s.settings = &settings;
    s.prompter = &prompter;
    s.fragments = &fragments;
    s.createEngine = [] {
        return std::unique_ptr<synthesis::SpeechEngine>(synthesis::Sabrel3SpeechEngine::create());
    };
    s.dictionaries = synthesis::dictionariesFromSettings(settings, bin + "dic/",
                                                         std::string(base) + "/UserDict.lad");
    session::EditorSession session(std::move(s));
    session.initEngine(true);

    const std::u16string texts[] = {
        u"今日は晴れです。",
        u"明日の朝は早く起きて、駅前のパン屋で焼きたてのパンを買ってから会社へ行きます。",
        u"昨年の秋に家族で訪れた京都の寺では、色づき始めた紅葉がとても美しく、私たちは時間を忘れて"
        u"庭を眺めていました。帰り道に立ち寄った小さな茶屋で抹茶と和菓子をいただき、店の主人から"
        u"この町の歴史について興味深い話を聞くことができました。",
    };
    // Synthesis from text: the first run of a sentence renders everything; a repeat finds the
    // engine's stretches rendered already.
    int index = 0;
    double fortyCharacters = 0;
    for (const auto& text : texts) {
        session.appendRow(text);
        session.activateRow(index++, false);
        auto t = Clock::now();
        session.synthesizeActiveRow();
        const double first = msSince(t);
        t = Clock::now();
        session.synthesizeActiveRow();
        const double repeat = msSince(t);
        const double seconds = double(session.editor().frameCount()) / 44100.0;
        if (index == 2) {
            fortyCharacters = first;
        }
        std::printf(
            "synthesis, %3zu characters (%5.2f s of audio): first %6.1f ms, repeated %6.1f ms\n",
            text.size(), seconds, first, repeat);
    }
    // Edits of one mora's pitch in the 40-character sentence, early and late in it. The first
    // resynthesis from the model renders everything once (the model's own durations differ
    // from the engine's by rounding); later ones render only the stretch the edit touched.
    session.activateRow(1, false);
    auto& model = session.editor().model();
    const size_t positions[] = {model.segments.size() / 5, model.segments.size() * 3 / 5};
    std::vector<double> times[2];
    for (int round = 0; round < 11; ++round) {
        for (size_t k = 0; k < 2; ++k) {
            for (double& p : model.segments[positions[k]].pitchHz) {
                p = 300.0 + round;
            }
            auto t = Clock::now();
            session.resynthesizeFromModel(false);
            const double ms = msSince(t);
            std::printf("edit at segment %3zu of %zu, round %d: %6.1f ms\n", positions[k],
                        model.segments.size(), round, ms);
            if (round > 0) {  // the first renders everything once (see above)
                times[k].push_back(ms);
            }
        }
    }
    const char* where[2] = {"early", "late"};
    for (size_t k = 0; k < 2; ++k) {
        std::sort(times[k].begin(), times[k].end());
        const double median = (times[k][4] + times[k][5]) / 2;
        std::printf("edit %s in the sentence: median of %zu %.1f ms\n", where[k], times[k].size(),
                    median);
        bench::row(std::string("pitch edit ") + where[k] + " in a 40-character sentence", median,
                   fortyCharacters, "ms", "its first synthesis", "<= 80 ms");
    }
    std::string cmd = std::string("rm -rf ") + base;
    return std::system(cmd.c_str()) == 0 ? 0 : 1;
}
