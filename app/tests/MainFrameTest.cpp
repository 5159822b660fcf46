// The editor's main window driven end to end with real input events: synthesis, a pitch drag
// with undo from the keyboard, switching rows, playback on the null sound device, saving and
// opening again, the hand-over of a second start, and the enabling rules while playing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTest>
#include <cmath>
#include <thread>
#include <vector>

#include "app/MainFrame.h"
#include "app/SingleInstance.h"
#include "app/panel/CMirelvaBar.h"
#include "app/panel/CPictureButton.h"
#include "audio/WaveFile.h"
#include "pitcheditor/ViewMath.h"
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

// Japanese text arrives as key events that carry their text (as from an input method).
void typeInto(QWidget* row, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(row, &press);
    }
}

// The first consonant-vowel mora whose vowel is long enough to take a drag at its middle.
std::size_t voicedMora(const pitcheditor::PitchModel& model) {
    for (std::size_t i = 1; i + 1 < model.segments.size(); ++i) {
        const pitcheditor::PitchSegment& s = model.segments[i];
        if (s.code >= 7 && s.code <= 36 && s.param >= 0 && s.param <= 4 && s.tailMs >= 60)
            return i;
    }
    return model.segments.size();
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
        frame->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        frame->startEffects();
        return frame;
    }

    testsupport::TestFolder m_folder;
    std::unique_ptr<platform::TempFolder> m_temp;
};

TEST_F(MainFrameTest, SynthesizeEditUndoPlaySaveAndOpenAgain) {
    const std::string project = m_folder.file("talk.tlk");
    std::vector<double> editedMora;  // the dragged mora's points, to be found again after opening
    std::size_t target = 0;
    {
        auto frame = makeFrame();
        synthesis::EditorSession& session = frame->session();
        // Typed into the first row, then the panel's "合成" button pressed.
        text::ui::CRichTalk* row = frame->rows()->rowEdit(0);
        ASSERT_NE(row, nullptr);
        row->setFocus();
        typeInto(row, QStringLiteral("今日は良い天気です。"));
        ASSERT_EQ(session.row(0).text, u"今日は良い天気です。");
        QTest::mouseClick(frame->panel()->button(1000), Qt::LeftButton);
        const auto& segments = session.editor().model().segments;
        ASSERT_FALSE(segments.empty());
        const std::string firstWave = session.editor().wavePath();
        ASSERT_FALSE(firstWave.empty());

        // A mora's pitch dragged up by 50 Hz with the mouse: the model changes only there (and
        // where the mora joins its neighbours), and the sentence is resynthesized.
        pitcheditor::ui::CWaveWnd* wave = frame->pitchEditor();
        const pitcheditor::PitchModel before = session.editor().model();
        target = voicedMora(before);
        ASSERT_LT(target, segments.size());
        const pitcheditor::ViewGeometry view = wave->viewGeometry();
        const pitcheditor::PitchSegment& mora = before.segments[target];
        const QPoint press(int(std::lround(view.xOfMs(mora.startMs + mora.totalMs() / 2.0))),
                           int(pitcheditor::barY(mora, view)) - 9);
        int dy = 1;
        while (dy < 400 && std::trunc(view.hzOfY(press.y() - dy) - view.hzOfY(press.y())) < 50)
            ++dy;
        const QPoint to = press - QPoint(0, dy);
        QTest::mousePress(wave, Qt::LeftButton, Qt::NoModifier, press);
        ASSERT_EQ(wave->dragState(), pitcheditor::DragState::PitchDrag);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(wave->mapToGlobal(to)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(wave, &move);
        QTest::mouseRelease(wave, Qt::LeftButton, Qt::NoModifier, to);
        const pitcheditor::PitchModel edited = session.editor().model();
        editedMora = edited.segments[target].pitchHz;
        ASSERT_EQ(edited.segments.size(), before.segments.size());
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (i + 1 < target || i > target + 1) {
                EXPECT_EQ(edited.segments[i].pitchHz, before.segments[i].pitchHz) << i;
            }
        }
        const std::size_t mid = mora.pitchHz.size() / 2;
        EXPECT_DOUBLE_EQ(edited.segments[target].pitchHz[mid],
                         std::min(784.0, mora.pitchHz[mid] + 50));
        EXPECT_NE(session.editor().wavePath(), firstWave);
        EXPECT_TRUE(frame->document().modified());

        // Ctrl+Z and Ctrl+Y belong to the pitch editor even while the sentence row has the
        // focus; the row's text stays as typed.
        row->setFocus();
        QTest::keyClick(row, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(session.editor().model().segments[target].pitchHz,
                  before.segments[target].pitchHz);
        QTest::keyClick(row, Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(session.editor().model().segments[target].pitchHz,
                  edited.segments[target].pitchHz);
        EXPECT_EQ(session.row(0).text, u"今日は良い天気です。");

        // A second row, synthesized; clicking the rows switches the pitch editor between them,
        // and the first row comes back with its edit.
        frame->runCommand(1136);  // 文字入力欄を追加する
        ASSERT_EQ(session.rowCount(), 2u);
        text::ui::CRichTalk* second = frame->rows()->rowEdit(1);
        ASSERT_NE(second, nullptr);
        EXPECT_TRUE(second->hasFocus());
        typeInto(second, QStringLiteral("さようなら。"));
        QTest::mouseClick(frame->panel()->button(1000), Qt::LeftButton);
        ASSERT_FALSE(session.editor().model().segments.empty());
        const pitcheditor::PitchModel secondModel = session.editor().model();
        QTest::mouseClick(row, Qt::LeftButton);
        ASSERT_EQ(session.activeIndex(), 0);
        EXPECT_EQ(session.editor().model().segments[target].pitchHz,
                  edited.segments[target].pitchHz);
        QTest::mouseClick(second, Qt::LeftButton);
        ASSERT_EQ(session.activeIndex(), 1);
        EXPECT_EQ(session.editor().model().segments.size(), secondModel.segments.size());
        QTest::mouseClick(row, Qt::LeftButton);
        ASSERT_EQ(session.activeIndex(), 0);
        EXPECT_EQ(session.editor().model().segments[target].pitchHz,
                  edited.segments[target].pitchHz);

        // Alt+Backspace and Alt+Insert go to the rows' own undo and redo, which step through
        // the typed characters; the first row keeps its text and its edit.
        QTest::keyClick(row, Qt::Key_Backspace, Qt::AltModifier);
        ASSERT_EQ(session.rowCount(), 2u);
        EXPECT_EQ(session.row(1).text, u"さようなら");
        EXPECT_EQ(session.row(0).text, u"今日は良い天気です。");
        EXPECT_TRUE(session.row(0).pitchEdited);
        QTest::keyClick(frame->rows()->rowEdit(session.activeIndex()), Qt::Key_Insert,
                        Qt::AltModifier);
        EXPECT_EQ(session.row(1).text, u"さようなら。");
        // F6 moves the focus to the pitch editor.
        QTest::keyClick(frame->rows()->rowEdit(session.activeIndex()), Qt::Key_F6);
        EXPECT_TRUE(wave->hasFocus());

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
    session.activateRow(0, true);
    ASSERT_GT(session.editor().model().segments.size(), target);
    EXPECT_EQ(session.editor().model().segments[target].pitchHz, editedMora);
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
