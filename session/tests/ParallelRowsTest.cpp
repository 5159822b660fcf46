// Rows synthesized on two worker threads, their stretches on helper threads as well, come out
// exactly as on one thread: the same samples and the same stored model for every row, handed
// over in row order. Also run under ThreadSanitizer.
#include "session/EditorSession.h"
#include "session/testing/RealEngineSessionTest.h"

#include "wave/testing/WaveSamples.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

using namespace mirelva;

namespace {

class ParallelRowsTest : public testsupport::RealEngineSessionTest {
  protected:
    // The session's own engine, which synthesizes rows when there is one worker, vocodes one
    // stretch at a time; the workers' engines are told that there are cores to spare.
    void SetUp() override {
        setenv("SABREL3_STRETCH_THREADS", "1", 1);
        start(baseServices());
        setenv("SABREL3_STRETCH_THREADS", "4", 1);
    }
    void TearDown() override {
        unsetenv("SABREL3_STRETCH_THREADS");
        RealEngineSessionTest::TearDown();
    }

    struct Rendered {
        std::vector<std::vector<int16_t>> samples;
        std::vector<uint32_t> checksums;
        std::vector<int> order;
    };

    // Synthesizes every row the way the renderer does, with `threads` workers.
    Rendered synthesizeAll(const char* threads) {
        setenv("MIRELVA_SYNTHESIS_THREADS", threads, 1);
        std::vector<int> rows;
        for (int i = 0; i < int(session().rowCount()); ++i) {
            rows.push_back(i);
        }
        Rendered out;
        const int32_t status = session().synthesizeRows(
            rows, [&](int i) { session().activateRow(i, false); },
            [&](int i, int32_t s) {
                out.order.push_back(i);
                EXPECT_EQ(s, 0) << i;
                session().commitEditor();
                return true;
            });
        unsetenv("MIRELVA_SYNTHESIS_THREADS");
        EXPECT_EQ(status, 0);
        for (int i = 0; i < int(session().rowCount()); ++i) {
            out.samples.push_back(
                testsupport::readWaveSamples(session().row(i).data->waveFilePath));
            out.checksums.push_back(session().rowStoredChecksum(i).value_or(0));
        }
        return out;
    }
};

}  // namespace

TEST_F(ParallelRowsTest, TwoWorkersRenderEightRowsExactlyAsOne) {
    // Short and long rows, pauses, a numeral, a fixed sound and a text command.
    const char16_t* texts[] = {u"こんにちは。",
                               u"今日は晴れです、明日は雨でしょう。風は、少し強いです。",
                               u"三百円です。",
                               u"＜定型音2＞",
                               u"はい。",
                               u"駅前のパン屋で焼きたてのパンを買いました。",
                               u"＜速さ３＞そうですね。",
                               u"ありがとうございました。"};
    for (const char16_t* t : texts) {
        ASSERT_TRUE(session().appendRow(t));
    }
    const Rendered one = synthesizeAll("1");
    const Rendered two = synthesizeAll("2");
    const std::vector<int> inOrder = {0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(one.order, inOrder);
    EXPECT_EQ(two.order, inOrder);
    for (size_t i = 0; i < std::size(texts); ++i) {
        EXPECT_FALSE(one.samples[i].empty()) << i;
        EXPECT_TRUE(one.samples[i] == two.samples[i]) << "row " << i;
        EXPECT_EQ(one.checksums[i], two.checksums[i]) << i;
    }
}

// A walk stopped after the first row leaves the rest untouched, and the workers' unused
// results are cleaned up (the session's temp folder keeps no stray waves).
TEST_F(ParallelRowsTest, AStoppedWalkLeavesTheOtherRowsAlone) {
    for (const char16_t* t : {u"いち。", u"に。", u"さん。", u"よん。"}) {
        ASSERT_TRUE(session().appendRow(t));
    }
    setenv("MIRELVA_SYNTHESIS_THREADS", "2", 1);
    std::vector<int> handed;
    session().synthesizeRows(
        {0, 1, 2, 3}, [&](int i) { session().activateRow(i, false); },
        [&](int i, int32_t) {
            handed.push_back(i);
            session().commitEditor();
            return false;
        });
    unsetenv("MIRELVA_SYNTHESIS_THREADS");
    EXPECT_EQ(handed, std::vector<int>{0});
    const std::string kept = session().row(0).data->waveFilePath;
    EXPECT_FALSE(kept.empty());
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(session().row(i).data->waveFilePath.empty()) << i;
    }
    std::vector<std::string> waves;
    for (const auto& entry : std::filesystem::directory_iterator(m_temp->path())) {
        if (entry.path().filename().string().rfind("W", 0) == 0) {
            waves.push_back(entry.path().string());
        }
    }
    EXPECT_EQ(waves, std::vector<std::string>{kept});
}

// A row a worker's engine synthesized, rendered again from its model by the session's own
// engine, sounds as when the session's engine had synthesized it: that engine labels the
// model's lists from the row's text too, not from the lists alone.
TEST_F(ParallelRowsTest, ARowFromAWorkerRendersFromItsModelAsFromTheSessionsOwn) {
    for (const char16_t* t : {u"こんにちは。", u"明日の会議は、午後三時から始まります。"}) {
        ASSERT_TRUE(session().appendRow(t));
    }
    const auto fromModel = [&](const char* threads) {
        synthesizeAll(threads);
        session().activateRow(1, false);
        EXPECT_EQ(session().resynthesizeFromModel(false), 0);
        return testsupport::readWaveSamples(session().editor().wavePath());
    };
    const std::vector<int16_t> afterWorkers = fromModel("2");
    const std::vector<int16_t> afterOwn = fromModel("1");
    EXPECT_FALSE(afterOwn.empty());
    EXPECT_TRUE(afterWorkers == afterOwn);
}
