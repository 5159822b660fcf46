// The editor's synthesis as the user meets it: the time from "合成" to a finished 44100 Hz
// wave for sentences of about 10, 40 and 120 characters, and from a pitch edit to the new wave
// (resynthesis from the model) for the 40-character one. Best of five runs each.
#include "platform/Folders.h"
#include "platform/Profile.h"
#include "platform/ScriptedPrompter.h"
#include "platform/TempFolder.h"
#include "synthesis/Sabrel3SpeechEngine.h"
#include "synthesis/session/EditorSession.h"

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
    synthesis::SessionServices s;
    s.temp = temp.get();
    s.settings = &settings;
    s.prompter = &prompter;
    s.fragments = &fragments;
    s.createEngine = [] {
        return std::unique_ptr<synthesis::SpeechEngine>(synthesis::Sabrel3SpeechEngine::create());
    };
    s.dictionaries = synthesis::dictionariesFromSettings(settings, bin + "dic/",
                                                         std::string(base) + "/UserDict.lad");
    synthesis::EditorSession session(std::move(s));
    session.initEngine(true);

    const std::u16string texts[] = {
        u"今日は晴れです。",
        u"明日の朝は早く起きて、駅前のパン屋で焼きたてのパンを買ってから会社へ行きます。",
        u"昨年の秋に家族で訪れた京都の寺では、色づき始めた紅葉がとても美しく、私たちは時間を忘れて"
        u"庭を眺めていました。帰り道に立ち寄った小さな茶屋で抹茶と和菓子をいただき、店の主人から"
        u"この町の歴史について興味深い話を聞くことができました。",
    };
    int index = 0;
    for (const auto& text : texts) {
        session.appendRow(text);
        session.activateRow(index++, false);
        double best = 1e9;
        for (int i = 0; i < 5; ++i) {
            auto t = Clock::now();
            session.synthesizeActiveRow();
            best = std::min(best, msSince(t));
        }
        const double seconds = double(session.editor().frameCount()) / 44100.0;
        std::printf("synthesis, %3zu characters (%.2f s of audio): %7.1f ms\n", text.size(),
                    seconds, best);
    }
    session.activateRow(1, false);
    auto& model = session.editor().model();
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        auto& seg = model.segments[model.segments.size() / 2];
        for (double& p : seg.pitchHz) {
            p = 300.0 + i;
        }
        auto t = Clock::now();
        session.resynthesizeFromModel(false);
        best = std::min(best, msSince(t));
    }
    std::printf("edit to new wave (resynthesis from the model), 40-character sentence: %.1f ms\n",
                best);
    std::string cmd = std::string("rm -rf ") + base;
    return std::system(cmd.c_str()) == 0 ? 0 : 1;
}
