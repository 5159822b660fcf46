// The editor's main window driven end to end on the offscreen platform: synthesis, a pitch edit
// with undo, playback on the null sound device, saving and opening again, the hand-over of a
// second start, and the enabling rules while playing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTest>
#include <thread>

#include "app/MainFrame.h"
#include "app/SingleInstance.h"
#include "app/panel/CMirelvaBar.h"
#include "app/panel/CPictureButton.h"
#include "audio/WaveFile.h"
#include "pitcheditor/ui/CWaveWnd.h"
#include "platform/testing/TestFolder.h"
#include "text/ui/CRichTalk.h"
#include "text/ui/CTextWnd.h"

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
        // Typed into the first row, then the panel's "合成" button pressed.
        text::ui::CRichTalk* row = frame->rows()->rowEdit(0);
        ASSERT_NE(row, nullptr);
        row->setFocus();
        for (const QChar c : QStringLiteral("今日は良い天気です。")) {
            // Japanese text arrives as key events that carry their text (as from an input method).
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(row, &press);
        }
        ASSERT_EQ(session.row(0).text, u"今日は良い天気です。");
        QTest::mouseClick(frame->panel()->button(1000), Qt::LeftButton);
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

namespace mirelva::app {
namespace {

// Two synthesized rows, the second with an edited pitch, saved beside the test program
// ("two-rows.tlk") with a picture of the window ("main-window.png") to look at; the project
// also serves for a screenshot of the real program under xvfb-run.
TEST_F(MainFrameTest, TwoRowsOneEditedForALook) {
    auto frame = makeFrame();
    synthesis::EditorSession& session = frame->session();
    ASSERT_TRUE(session.setRowText(0, u"こんにちは、ミレルバトークです。"));
    ASSERT_TRUE(session.appendRow(u"今日は文章の抑揚を少しだけ編集してみました。"));
    frame->rows()->refresh();
    for (int row : {0, 1}) {
        session.activateRow(row, true);
        frame->runCommand(1000);
        ASSERT_FALSE(session.editor().wavePath().empty()) << row;
    }
    auto& segments = session.editor().model().segments;
    session.editor().pushUndo();
    for (std::size_t i = 4; i < std::min<std::size_t>(segments.size(), 9); ++i) {
        for (double& hz : segments[i].pitchHz) {
            if (hz > 0.0)
                hz *= 1.3;
        }
    }
    ASSERT_TRUE(session.editor().finishGesture());
    ASSERT_EQ(session.resynthesizeFromModel(false), 0);
    frame->rows()->refresh();
    frame->pitchEditor()->refresh();
    const std::string folder = QCoreApplication::applicationDirPath().toStdString();
    ASSERT_TRUE(frame->document().writeProjectTo(folder + "/two-rows.tlk"));
    QApplication::processEvents();
    EXPECT_TRUE(frame->grab().save(QString::fromStdString(folder + "/main-window.png")));
}

}  // namespace
}  // namespace mirelva::app
