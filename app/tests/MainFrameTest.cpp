// The editor's main window driven end to end on the offscreen platform: synthesis, a pitch edit
// with undo, playback on the null sound device, saving and opening again, the hand-over of a
// second start, and the enabling rules while playing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <thread>

#include "app/MainFrame.h"
#include "app/SingleInstance.h"
#include "app/panel/CMirelvaBar.h"
#include "audio/WaveFile.h"
#include "platform/testing/TestFolder.h"

namespace mirelva::app {
namespace {

int argc = 1;
char name[] = "app_tests";
char* argv[] = {name, nullptr};

// Made once and never destroyed: tearing Qt down during static destruction at exit crashes.
QApplication& application() {
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs the event loop until `done` holds (or a generous limit passes, so a fault fails the test
// instead of hanging it).
template <typename Done>
bool pumpUntil(Done done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 60000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(10);
    }
    return true;
}

class MainFrameTest : public ::testing::Test {
  protected:
    MainFrameTest() {
        application();
        std::string error;
        m_temp = platform::TempFolder::open(m_folder.path(), &error);
        qputenv("MIRELVA_AUDIO", "null");
        qputenv("MIRELVA_AUDIO_CAPTURE", QByteArray::fromStdString(m_folder.file("heard.wav")));
    }

    std::unique_ptr<CMainFrame> makeFrame() {
        StartupPaths paths;
        paths.program.program = MIRELVA_BIN_DIR "/";
        paths.settings.folder = m_folder.path() + "/";
        paths.settings.persistent = true;
        paths.temp = m_temp.get();
        auto frame = std::make_unique<CMainFrame>(std::move(paths));
        frame->show();
        frame->startEffects();
        return frame;
    }

    testsupport::TestFolder m_folder;
    std::unique_ptr<platform::TempFolder> m_temp;
};

TEST_F(MainFrameTest, SynthesizeEditUndoPlaySaveAndOpenAgain) {
    const std::string project = m_folder.file("talk.tlk");
    {
        auto frame = makeFrame();
        synthesis::EditorSession& session = frame->session();
        ASSERT_TRUE(session.setRowText(0, u"今日は良い天気です。"));
        frame->runCommand(1000);  // 合成
        const auto& segments = session.editor().model().segments;
        ASSERT_FALSE(segments.empty());
        const std::string firstWave = session.editor().wavePath();
        ASSERT_FALSE(firstWave.empty());

        // A pitch edit of one mora, resynthesized; undo restores the model.
        const auto before = segments;
        std::size_t target = 0;
        while (target < segments.size() && segments[target].pitchHz.empty())
            ++target;
        ASSERT_LT(target, segments.size());
        session.editor().pushUndo();
        for (double& hz : session.editor().model().segments[target].pitchHz)
            hz += 50.0;
        ASSERT_TRUE(session.editor().finishGesture());
        ASSERT_EQ(session.resynthesizeFromModel(false), 0);
        EXPECT_NE(session.editor().wavePath(), firstWave);
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (i != target) {
                EXPECT_EQ(segments[i].pitchHz, before[i].pitchHz) << i;
            }
        }
        frame->runCommand(1142);  // ピッチエディット > 元に戻す
        EXPECT_EQ(session.editor().model().segments[target].pitchHz, before[target].pitchHz);
        frame->runCommand(1143);  // やり直し
        EXPECT_NE(session.editor().model().segments[target].pitchHz, before[target].pitchHz);

        // Playback on the null device; while it runs, the file commands wait.
        frame->runCommand(1002);
        ASSERT_TRUE(frame->isPlaying());
        EXPECT_FALSE(frame->commandEnabled(57601));
        EXPECT_FALSE(frame->commandEnabled(1000));
        EXPECT_TRUE(frame->commandEnabled(1002));
        EXPECT_FALSE(frame->commandEnabled(32813));
        ASSERT_TRUE(pumpUntil([&] { return !frame->isPlaying(); }));
        EXPECT_TRUE(frame->commandEnabled(57601));
        const auto heard = audio::readWaveHeader(m_folder.file("heard.wav"));
        ASSERT_TRUE(heard);
        const auto made = audio::readWaveHeader(session.editor().wavePath());
        ASSERT_TRUE(made);
        EXPECT_GE(heard->frameCount, made->frameCount);

        ASSERT_TRUE(frame->document().writeProjectTo(project));
        EXPECT_EQ(frame->windowTitle(), QStringLiteral("MirelvaTalk - talk.tlk"));
    }
    // Started again with the file: the document is back with its edit.
    auto frame = makeFrame();
    ASSERT_TRUE(frame->openFile(QString::fromStdString(project)));
    synthesis::EditorSession& session = frame->session();
    EXPECT_EQ(session.row(0).text, u"今日は良い天気です。");
    EXPECT_FALSE(session.row(0).data->waveFilePath.empty());
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("MirelvaTalk - talk.tlk"));
    // Open leaves the document unmodified, so closing asks nothing.
    EXPECT_FALSE(frame->document().modified());
}

TEST_F(MainFrameTest, SecondStartHandsItsFileToTheRunningEditor) {
    auto frame = makeFrame();
    frame->session().setRowText(0, u"引き渡し");
    frame->document().writeProjectTo(m_folder.file("handed.tlk"));
    frame->runCommand(57600);  // new: the document is empty again
    ASSERT_TRUE(frame->session().row(0).text.empty());

    SingleInstance instance;
    ASSERT_TRUE(instance.listen());
    QObject::connect(&instance, &SingleInstance::handedOver, frame.get(),
                     [&frame](const QString& path) { frame->openFile(path); });
    bool handed = false;
    std::thread second([&] {
        handed = SingleInstance::handOver(QString::fromStdString(m_folder.file("handed.tlk")));
    });
    ASSERT_TRUE(pumpUntil([&] { return frame->session().row(0).text == u"引き渡し"; }));
    second.join();
    EXPECT_TRUE(handed);
}

}  // namespace
}  // namespace mirelva::app
