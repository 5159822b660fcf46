// The character movie in the main window, driven as a user drives it: the pitch editor / movie
// switch, playback, the movie page, and the start-up guard.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>

#include <filesystem>

#include "app/panel/OperationPanel.h"
#include "app/panel/PictureButton.h"
#include "app/settings/SettingsDialog.h"
#include "app/settings/SettingsPages.h"
#include "app/tests/AppTestSupport.h"
#include "movie/testing/TestMovies.h"
#include "movie/ui/MovieView.h"
#include "pitcheditor/ui/PitchEditorView.h"
#include "text/ui/SentenceRowEdit.h"
#include "text/ui/SentenceRowsView.h"

namespace mirelva::app {
namespace {

using testsupport::DialogWatcher;
using testsupport::MessageBoxAnswers;
using testsupport::pumpUntil;
using testsupport::TestMovieColour;
using testsupport::TestPicture;

constexpr int kPlayButton = 1002;
constexpr int kSettingsButton = 1003;
constexpr int kPitchEditButton = 1163;
constexpr int kShowPitchEditorCommand = 32815;
constexpr const char* kNoMovieMessage =
    "操作パネルの設定ボタンから、ムービー設定タブを開き、\r\n「ムービーを表示しない」のチェックを外"
    "して"
    "再起動してください。";
constexpr const char* kFailedLastTimeQuestion =
    "前回起動時にムービーの初期化に失敗しました。\r\nムービーを表示せずに起動しますか？";

// The editor with movies of the test's own in the user's movie folder: red while stopped, blue
// while playing, green to choose.
class MovieTest : public testsupport::EditorWindowTest {
  protected:
    MovieTest() : m_settings(m_folder.file("MirelvaTalk.ini")) {
        m_movies = m_folder.file("movies/");
        std::filesystem::create_directories(m_movies);
        EXPECT_TRUE(testsupport::writeTestMovie(m_movies + "red.wmv", TestMovieColour::kRed, 6));
        EXPECT_TRUE(testsupport::writeTestMovie(m_movies + "blue.wmv", TestMovieColour::kBlue, 6));
        EXPECT_TRUE(
            testsupport::writeTestMovie(m_folder.file("green.mp4"), TestMovieColour::kGreen, 6));
        setting("MovieFile0", "red.wmv");
        setting("MovieFile1", "blue.wmv");
    }

    void setting(const char* key, const std::string& value) {
        m_settings.writeString(platform::kMainSection, key, value);
    }
    int settingInt(const char* key) const {
        return m_settings.readInt(platform::kMainSection, key, -1);
    }
    std::unique_ptr<MainWindow> makeMovieFrame() {
        return testsupport::startFrame(m_folder.path(), m_temp.get(), {}, m_movies);
    }

    platform::Profile m_settings;
    std::string m_movies;
};

// What the movie pane shows in its middle, as a user sees it.
TestPicture paneShows(MainWindow& frame) {
    movie::ui::MovieView* view = frame.movieView();
    if (!view || !view->isVisible())
        return {};
    const QImage image = view->grab().toImage();
    return testsupport::identifyTestPixel(image.pixel(image.width() / 2, image.height() / 2));
}

bool waitForPane(MainWindow& frame, TestMovieColour colour) {
    return pumpUntil(
        [&] {
            const TestPicture picture = paneShows(frame);
            return picture.index >= 0 && picture.colour == colour;
        },
        10000);
}

// The switch, from the panel's button and from the 表示 menu, shows the movie in place of the
// pitch editor and the pitch editor again; the movie moves while it shows, and only then.
TEST_F(MovieTest, TheSwitchShowsTheMovingMovieInPlaceOfThePitchEditor) {
    setting("MovieFile0", "kiri0.wmv");  // the program's own
    auto frame = makeFrame();            // the pitch editor shows, as the last session left it
    movie::ui::MovieView* view = frame->movieView();
    ASSERT_NE(view, nullptr);
    PictureButton* button = frame->panel()->button(kPitchEditButton);
    // The movie's first start switched once, back to the pitch editor the settings asked for.
    ASSERT_TRUE(pumpUntil([&] { return button->alternate(); }, 5000));
    EXPECT_TRUE(frame->pitchEditor()->isVisible());
    EXPECT_FALSE(view->isVisible());
    EXPECT_FALSE(view->player().running());

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(button->alternate());
    EXPECT_FALSE(frame->pitchEditor()->isVisible());
    ASSERT_TRUE(view->isVisible());
    EXPECT_EQ(view->size(), view->parentWidget()->size());
    ASSERT_TRUE(pumpUntil([&] { return view->player().picture() != nullptr; }, 5000));
    QTest::qWait(100);
    const QImage first = view->grab().toImage();
    QTest::qWait(500);
    const QImage later = view->grab().toImage();
    EXPECT_NE(first, later);
    // The picture fills the pane's height; its sides continue the picture's edges.
    const QColor left = first.pixelColor(2, first.height() / 2);
    EXPECT_GT(left.blue(), left.red()) << "the sky, not the frame's grey";

    testsupport::chooseFromMenu(*frame, kShowPitchEditorCommand);
    ASSERT_TRUE(pumpUntil([&] { return frame->pitchEditor()->isVisible(); }, 5000));
    EXPECT_TRUE(button->alternate());
    EXPECT_FALSE(view->isVisible());
    EXPECT_TRUE(pumpUntil([&] { return !view->player().picture(); }, 5000));
    frame->close();
    EXPECT_EQ(settingInt("PitchEditShow"), 1);
}

// With the movie showing, playback switches to the playing movie and its end back; the pane
// starts with the movie when the last session ended with it.
TEST_F(MovieTest, PlaybackSwitchesToTheTalkingMovieAndBack) {
    setting("PitchEditShow", "0");
    auto frame = makeMovieFrame();
    ASSERT_TRUE(waitForPane(*frame, TestMovieColour::kRed));
    EXPECT_FALSE(frame->pitchEditor()->isVisible());

    text::ui::SentenceRowEdit* row = frame->rows()->rowEdit(0);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    testsupport::typeInto(row, QStringLiteral("今日は良い天気です。"));
    testsupport::pressSynthesize(*frame);
    ASSERT_FALSE(frame->session().editor().model().empty());
    ASSERT_TRUE(waitForPane(*frame, TestMovieColour::kRed));

    QTest::mouseClick(frame->panel()->button(kPlayButton), Qt::LeftButton);
    ASSERT_TRUE(frame->isPlaying());
    EXPECT_TRUE(waitForPane(*frame, TestMovieColour::kBlue));
    ASSERT_TRUE(pumpUntil([&] { return !frame->isPlaying(); }));
    EXPECT_TRUE(waitForPane(*frame, TestMovieColour::kRed));
    const MessageBoxAnswers discard(QMessageBox::Ok);
    frame->close();
    EXPECT_EQ(settingInt("PitchEditShow"), 0);
}

// The movie page lists the program's and the user's movies, adds a file of the user's, and its
// choice shows at once.
TEST_F(MovieTest, TheMoviePagesChoiceShowsWithoutARestart) {
    setting("PitchEditShow", "0");
    auto frame = makeMovieFrame();
    ASSERT_TRUE(waitForPane(*frame, TestMovieColour::kRed));

    QStringList listed;
    DialogWatcher act([&](QDialog* dialog) {
        if (auto* sheet = qobject_cast<SettingsDialog*>(dialog)) {
            QTimer::singleShot(0, sheet, [sheet] {
                ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
                auto* tabs = sheet->findChild<QTabWidget*>();
                QTabBar* bar = tabs->tabBar();
                for (int i = 0; i < bar->count(); ++i)
                    if (bar->tabText(i) == QStringLiteral("ムービー設定"))
                        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
                for (QPushButton* b : tabs->currentWidget()->findChildren<QPushButton*>())
                    if (b->text().startsWith(QStringLiteral("ムービーを追加")))
                        QTest::mouseClick(b, Qt::LeftButton);
            });
        } else if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
            QTimer::singleShot(0, files, [this, files] {
                auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                name->setText(QString::fromStdString(m_folder.file("green.mp4")));
                QTest::keyClick(name, Qt::Key_Return);
            });
        }
    });
    // Once the added movie is listed: it is chosen for the stopped editor, and OK pressed.
    QTimer chooser;
    chooser.setInterval(20);
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        auto* sheet = qobject_cast<SettingsDialog*>(QApplication::activeModalWidget());
        auto* page = sheet ? sheet->findChild<MovieSettingsPage*>() : nullptr;
        QList<QComboBox*> lists = page ? page->findChildren<QComboBox*>() : QList<QComboBox*>();
        if (lists.size() != 2 || lists[0]->findText(QStringLiteral("green.mp4")) < 0)
            return;
        chooser.stop();
        for (int i = 0; i < lists[0]->count(); ++i)
            listed << lists[0]->itemText(i);
        lists[0]->setFocus();
        QTest::keyClicks(lists[0], QStringLiteral("gr"));
        testsupport::clickDialogButtonLater(sheet, QDialogButtonBox::Ok);
    });
    chooser.start();
    // Should a step above fail, the dialogs close rather than hang the test.
    QTimer::singleShot(30000, [] {
        while (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    QTest::mouseClick(frame->panel()->button(kSettingsButton), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([] { return !QApplication::activeModalWidget(); }, 20000));

    EXPECT_EQ(listed, (QStringList{"blue.wmv", "green.mp4", "kiri0.wmv", "kiri1.wmv", "red.wmv"}));
    EXPECT_TRUE(std::filesystem::exists(m_movies + "green.mp4"));
    EXPECT_EQ(m_settings.readString(platform::kMainSection, "MovieFile0", ""), "green.mp4");
    EXPECT_TRUE(waitForPane(*frame, TestMovieColour::kGreen));
}

// A start of the movie that never returned is asked about at the next launch: "yes" starts the
// editor without the movie (and keeps it off), "no" with it.
TEST_F(MovieTest, AMovieThatEndedTheLastLaunchIsAskedAbout) {
    for (const QMessageBox::StandardButton answer : {QMessageBox::Yes, QMessageBox::No}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "yes" : "no");
        setting("MovieDisable", "0");
        setting("MovieInitLastError", "1");
        setting("PitchEditShow", "0");
        MessageBoxAnswers answers(answer);
        auto frame = makeMovieFrame();
        ASSERT_FALSE(answers.texts.empty());
        EXPECT_EQ(answers.texts.front(), kFailedLastTimeQuestion);
        EXPECT_EQ(settingInt("MovieInitLastError"), 0);
        if (answer == QMessageBox::Yes) {
            EXPECT_EQ(frame->movieView(), nullptr);
            EXPECT_EQ(settingInt("MovieDisable"), 1);
            EXPECT_TRUE(frame->pitchEditor()->isVisible());
            // The switch only says how to turn the movie on again.
            MessageBoxAnswers ok(QMessageBox::Ok);
            QTest::mouseClick(frame->panel()->button(kPitchEditButton), Qt::LeftButton);
            ASSERT_TRUE(pumpUntil([&] { return !ok.texts.empty(); }, 5000));
            EXPECT_EQ(ok.texts.front(), kNoMovieMessage);
            EXPECT_TRUE(frame->pitchEditor()->isVisible());
        } else {
            ASSERT_NE(frame->movieView(), nullptr);
            EXPECT_TRUE(waitForPane(*frame, TestMovieColour::kRed));
            EXPECT_EQ(settingInt("MovieDisable"), 0);
        }
        frame->close();
        frame.reset();
        EXPECT_EQ(settingInt("MovieInitLastError"), 0);
    }
}

// A damaged movie file leaves its mode empty: the editor starts, the pane shows no picture
// while stopped, and the playing movie still plays.
TEST_F(MovieTest, ADamagedMovieFileLeavesItsModeEmpty) {
    std::string damaged = "0&\xb2u\x8e\x66\xcf\x11\xa6\xd9";  // an ASF header's start, then noise
    damaged.append(3000, '\x5a');
    m_folder.write("movies/broken.wmv", damaged);
    setting("MovieFile0", "broken.wmv");
    setting("PitchEditShow", "0");
    auto frame = makeMovieFrame();
    movie::ui::MovieView* view = frame->movieView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return view->isVisible(); }, 5000));
    EXPECT_EQ(settingInt("MovieInitLastError"), 0);
    QTest::qWait(200);
    const QImage image = view->grab().toImage();
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(0x51, 0x51, 0x51));
    EXPECT_EQ(view->player().movie(movie::MoviePlayer::kStopped), "");

    text::ui::SentenceRowEdit* row = frame->rows()->rowEdit(0);
    QTest::mouseClick(row, Qt::LeftButton);
    testsupport::typeInto(row, QStringLiteral("こんにちは。"));
    testsupport::pressSynthesize(*frame);
    QTest::mouseClick(frame->panel()->button(kPlayButton), Qt::LeftButton);
    EXPECT_TRUE(waitForPane(*frame, TestMovieColour::kBlue));
    ASSERT_TRUE(pumpUntil([&] { return !frame->isPlaying(); }));
}

}  // namespace
}  // namespace mirelva::app
