// The longest row the editor accepts, synthesized with the real engine as the editor does it:
// several minutes of speech, more than the voice renders at once.
#include "engine/testing/LongRow.h"
#include "session/EditorSession.h"
#include "session/testing/RealEngineSessionTest.h"
#include "synthesis/RowLimits.h"
#include "wave/WaveFile.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace mirelva;
using namespace mirelva::session;
using namespace mirelva::synthesis;

namespace {

class LongRowTest : public testsupport::RealEngineSessionTest {
  protected:
    void SetUp() override { start(baseServices()); }
};

double waveMs(const std::string& path) {
    const auto info = wave::readWaveHeader(path);
    EXPECT_TRUE(info) << path;
    return info ? info->frameCount * 1000.0 / info->format.sampleRate : 0;
}

}  // namespace

// One case, since synthesizing the row is what takes the time.
TEST_F(LongRowTest, TheLongestRowSynthesizesAsOneSentenceAndPlays) {
    const std::u16string text = testsupport::longRow(kMaxRowChars);
    ASSERT_TRUE(session().appendRow(text));
    session().activateRow(0, true);
    ASSERT_EQ(session().synthesizeActiveRow(), 0);
    EXPECT_TRUE(m_prompter.texts().empty());

    // The pitch editor holds the row's phone list as one sentence (at the default settings its
    // segments are the list's nodes, unscaled), and the wave is as long as the list.
    const auto& segments = session().editor().model().segments;
    ASSERT_GT(segments.size(), 2u);
    EXPECT_EQ(segments.front().code, 47);
    EXPECT_EQ(segments.back().code, 50);
    EXPECT_EQ(std::count_if(segments.begin(), segments.end(),
                            [](const auto& s) { return s.code == 47 || s.code == 50; }),
              2);
    double listMs = 0;
    for (const auto& s : segments) {
        listMs += s.totalMs();
    }
    EXPECT_GT(listMs, 240000);
    const std::string wave = session().editor().wavePath();
    EXPECT_NEAR(waveMs(wave), listMs, 10);

    // The play command plays that wave as it is.
    const PlayList play = session().preparePlay();
    EXPECT_EQ(play.files, std::vector<std::string>{wave});
    EXPECT_TRUE(m_prompter.texts().empty());
}
