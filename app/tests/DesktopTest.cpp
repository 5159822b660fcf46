// The editor as a desktop application: the manual, the desktop's recent list, what the window
// remembers, quitting, playing on from a row, subtitles beside an export and a pitch scale that
// shows the whole sentence.
#include <gtest/gtest.h>

#include <QDomDocument>
#include <QFile>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>

#include <cstdlib>
#include <filesystem>

#include "app/DesktopRecentFiles.h"
#include "app/MainWindow.h"
#include "app/panel/OperationPanel.h"
#include "app/tests/AppTestSupport.h"
#include "pitcheditor/ViewMath.h"
#include "pitcheditor/ui/PitchEditorView.h"
#include "platform/Text.h"
#include "platform/testing/TestFolder.h"
#include "text/ui/SentenceRowEdit.h"
#include "text/ui/SentenceRowsView.h"
#include "wave/testing/WaveSamples.h"

namespace mirelva::app {
namespace {

using testsupport::application;
using testsupport::chooseFromMenu;
using testsupport::fileDialogsAnswer;
using testsupport::MessageBoxAnswers;
using testsupport::pressSynthesize;
using testsupport::pumpUntil;
using testsupport::typeInto;

constexpr int kManual = 57666;
constexpr int kExportAll = 1106;
constexpr int kFitPitchToSentence = 33002;
constexpr int kSubtitlesWithAudio = 33004;

class DesktopTest : public testsupport::EditorWindowTest {
  protected:
    // Types the rows' texts, one row each, and synthesizes them with 合成.
    void typeRows(MainWindow& frame, const std::vector<QString>& texts) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (i > 0)
                chooseFromMenu(frame, 1136);  // 文字入力欄を追加する
            text::ui::SentenceRowEdit* row = frame.rows()->rowEdit(int(i));
            ASSERT_NE(row, nullptr);
            QTest::mouseClick(row, Qt::LeftButton);
            typeInto(row, texts[i]);
            pressSynthesize(frame);
        }
    }
};

// ヘルプ → マニュアル hands the installed manual to the desktop's opener (xdg-open).
TEST_F(DesktopTest, TheManualOpensInTheDesktopsBrowser) {
    const std::string bin = m_folder.file("bin");
    std::filesystem::create_directories(bin);
    const std::string opened = m_folder.file("opened.txt");
    m_folder.write("bin/xdg-open", "#!/bin/sh\necho \"$@\" > '" + opened + "'\n");
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    qputenv("PATH", QByteArray::fromStdString(bin + ":" + std::getenv("PATH")));
    auto frame = makeFrame();
    chooseFromMenu(*frame, kManual);
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(opened); }, 10000));
    ASSERT_TRUE(pumpUntil([&] { return !platform::readWholeFile(opened)->empty(); }, 10000));
    EXPECT_EQ(*platform::readWholeFile(opened),
              "file://" +
                  std::filesystem::canonical(MIRELVA_BIN_DIR "/manual/index.html").string() + "\n");
}

// Without the manual the command says so and where it looked.
TEST_F(DesktopTest, AMissingManualIsReported) {
    // The program's data without the manual.
    const std::string data = m_folder.file("data");
    std::filesystem::create_directories(data);
    for (const auto& entry : std::filesystem::directory_iterator(MIRELVA_BIN_DIR)) {
        if (entry.path().filename() != "manual")
            std::filesystem::create_symlink(entry.path(),
                                            std::filesystem::path(data) / entry.path().filename());
    }
    StartupPaths paths;
    paths.program = platform::programFoldersFor(MIRELVA_BIN_DIR "/");
    paths.program.data = data + "/";
    paths.settings.folder = m_folder.path() + "/";
    paths.settings.persistent = true;
    paths.temp = m_temp.get();
    MainWindow frame(std::move(paths));
    frame.show();
    ASSERT_TRUE(testsupport::giveKeyboardTo(frame));
    MessageBoxAnswers ok(QMessageBox::Ok);
    chooseFromMenu(frame, kManual);
    ASSERT_TRUE(pumpUntil([&] { return !ok.texts.empty(); }, 5000));
    EXPECT_NE(ok.texts[0].find("マニュアルが見つかりません。"), std::string::npos);
    EXPECT_NE(ok.texts[0].find(data + "/manual/index.html"), std::string::npos);
}

// A settings folder that can be read but not written is used as it is, and the user is told at
// start that changes will not be kept.
TEST_F(DesktopTest, AReadOnlySettingsFolderIsReadAndSaidAtStart) {
    std::filesystem::create_directory(m_folder.file("settings"));
    m_folder.write("settings/MirelvaTalk.ini", "[MirelvaTalk]\nPitchEditShow=1\n");
    m_folder.write("settings/UserDict.lad", "MirelvaTalk user dictionary 1\n御坂\tミサカ\t2\n");
    StartupPaths paths;
    paths.program = platform::programFoldersFor(MIRELVA_BIN_DIR "/");
    paths.settings.folder = m_folder.file("settings") + "/";
    paths.settings.persistent = true;
    paths.settings.writable = false;
    paths.temp = m_temp.get();
    MessageBoxAnswers ok(QMessageBox::Ok);
    MainWindow frame(std::move(paths));
    frame.show();
    ASSERT_TRUE(pumpUntil([&] { return !ok.texts.empty(); }, 5000));
    EXPECT_EQ(ok.texts[0].rfind("設定フォルダーに書き込めません。", 0), 0u) << ok.texts[0];
    EXPECT_NE(ok.texts[0].find(m_folder.file("settings") + "/"), std::string::npos);
    // The user's words are read.
    std::vector<synthesis::UserWord> words;
    ASSERT_NE(frame.session().engine(), nullptr);
    ASSERT_EQ(
        frame.session().engine()->listUserWords(m_folder.file("settings/UserDict.lad"), &words), 0);
    EXPECT_EQ(words.size(), 1u);
}

// The desktop's list gets each file used, keeps what other programs put there, and counts uses.
TEST_F(DesktopTest, UsedFilesEnterTheDesktopsRecentList) {
    const QString list = desktopRecentFilesPath();
    ASSERT_TRUE(list.startsWith(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"))))
        << list.toStdString();
    QDir().mkpath(QFileInfo(list).absolutePath());
    QFile other(list);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\" "
        "xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
        "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">"
        "<bookmark href=\"file:///tmp/other.txt\" added=\"2026-01-01T00:00:00Z\"/>"
        "</xbel>\n");
    other.close();

    const QString project = QString::fromStdString(m_folder.file("お話 1.tlk"));
    ASSERT_TRUE(addToDesktopRecentFiles(project));
    ASSERT_TRUE(addToDesktopRecentFiles(project));
    QFile written(list);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(&written));
    const QDomNodeList bookmarks = doc.elementsByTagName(QStringLiteral("bookmark"));
    ASSERT_EQ(bookmarks.size(), 2);
    EXPECT_EQ(bookmarks.at(0).toElement().attribute(QStringLiteral("href")),
              QStringLiteral("file:///tmp/other.txt"));
    const QDomElement ours = bookmarks.at(1).toElement();
    EXPECT_EQ(QUrl(ours.attribute(QStringLiteral("href"))).toLocalFile(), project);
    EXPECT_EQ(ours.elementsByTagName(QStringLiteral("mime:mime-type"))
                  .at(0)
                  .toElement()
                  .attribute(QStringLiteral("type")),
              QStringLiteral("application/x-mirelvatalk-project"));
    const QDomElement application =
        ours.elementsByTagName(QStringLiteral("bookmark:application")).at(0).toElement();
    EXPECT_EQ(application.attribute(QStringLiteral("name")), QStringLiteral("MirelvaTalk"));
    EXPECT_EQ(application.attribute(QStringLiteral("count")), QStringLiteral("2"));

    // A list that is not XBEL is someone else's business: it stays as it is.
    QFile broken(list);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not xml");
    broken.close();
    EXPECT_FALSE(addToDesktopRecentFiles(project));
    EXPECT_EQ(*platform::readWholeFile(list.toStdString()), "not xml");
}

// The window's size, the rows pane and the pitch scale come back as they were left; Ctrl+Q
// quits.
TEST_F(DesktopTest, TheWindowComesBackAsItWasLeftAndCtrlQQuits) {
    QSize size;
    int rowsHeight = 0;
    {
        auto frame = makeFrame();
        frame->resize(900, 560);
        ASSERT_TRUE(pumpUntil([&] { return frame->size() == QSize(900, 560); }, 5000));
        auto* splitter = frame->findChild<QSplitter*>();
        ASSERT_NE(splitter, nullptr);
        splitter->setSizes({150, 250});
        rowsHeight = splitter->sizes().value(0);
        chooseFromMenu(*frame, kFitPitchToSentence);  // off: the scale is the user's
        QTest::mouseClick(
            frame->pitchEditor()->findChild<QPushButton*>(QStringLiteral("pitchZoomOut1068")),
            Qt::LeftButton);
        EXPECT_EQ(frame->pitchEditor()->rowHeight(), pitcheditor::kDefaultRowHeight - 2);
        size = frame->size();
        QTest::keyClick(frame.get(), Qt::Key_Q, Qt::ControlModifier);
        ASSERT_TRUE(pumpUntil([&] { return !frame->isVisible(); }, 5000));
    }
    auto frame = makeFrame();
    EXPECT_EQ(frame->size(), size);
    EXPECT_EQ(frame->findChild<QSplitter*>()->sizes().value(0), rowsHeight);
    EXPECT_EQ(frame->pitchEditor()->rowHeight(), pitcheditor::kDefaultRowHeight - 2);
    EXPECT_FALSE(frame->pitchEditor()->fitsToSentence());
}

// A saved project names the bundled voice effects by their names, not by this tree's paths,
// so it opens with them wherever the program is installed.
TEST_F(DesktopTest, ASavedProjectNamesTheBundledPluginsByName) {
    auto frame = makeFrame();
    ASSERT_NE(frame->effectHost()->voiceSlot(0), nullptr);
    {
        auto answer = fileDialogsAnswer(m_folder.file("portable.tlk"));
        chooseFromMenu(*frame, 57603);  // 上書き保存
    }
    const auto bytes = platform::readWholeFile(m_folder.file("portable.tlk"));
    ASSERT_TRUE(bytes);
    const auto stored = [&](const std::string& text) {
        return bytes->find(platform::utf16ToLeBytes(platform::utf8ToUtf16(text))) !=
               std::string::npos;
    };
    EXPECT_TRUE(stored("2BandEQ"));
    EXPECT_TRUE(stored("Quellin"));
    EXPECT_FALSE(stored(MIRELVA_BIN_DIR));
}

// F5 plays the active row and every row after it, in order.
TEST_F(DesktopTest, PlayingFromTheActiveRowPlaysTheRestInOrder) {
    auto frame = makeFrame();
    typeRows(*frame, {QStringLiteral("一番目です。"), QStringLiteral("二番目です。"),
                      QStringLiteral("三番目です。")});
    session::EditorSession& session = frame->session();
    QTest::mouseClick(frame->rows()->rowEdit(1), Qt::LeftButton);
    ASSERT_EQ(session.activeIndex(), 1);
    QTest::keyClick(frame->rows()->rowEdit(1), Qt::Key_F5);
    ASSERT_TRUE(frame->isPlaying());
    ASSERT_TRUE(pumpUntil([&] { return !frame->isPlaying(); }));
    EXPECT_EQ(session.activeIndex(), 1);
    // What was heard is row 1, then right after it row 2.
    const std::vector<int16_t> heard = testsupport::readWaveChannel(m_folder.file("heard.wav"));
    std::size_t at = 0;
    for (int row : {1, 2}) {
        const std::vector<int16_t> made =
            testsupport::readWaveChannel(session.row(row).data->waveFilePath);
        ASSERT_GE(heard.size(), at + made.size()) << row;
        // (The float effect chain may round a sample by one step.)
        EXPECT_TRUE(std::equal(made.begin(), made.end(), heard.begin() + long(at),
                               [](int16_t a, int16_t b) { return std::abs(a - b) <= 2; }))
            << row;
        at += made.size();
    }
}

// With 字幕ファイル(SRT)も書き出す on, an export writes the subtitles beside the audio and the
// status bar names what was written.
TEST_F(DesktopTest, AnExportWritesSubtitlesBesideTheAudioAndSaysSo) {
    auto frame = makeFrame();
    typeRows(*frame, {QStringLiteral("こんにちは。"), QStringLiteral("さようなら。")});
    chooseFromMenu(*frame, kSubtitlesWithAudio);
    {
        auto answer = fileDialogsAnswer(m_folder.file("talk.wav"));
        chooseFromMenu(*frame, kExportAll);
    }
    ASSERT_TRUE(wave::readWaveHeader(m_folder.file("talk.wav")));
    const auto subtitles = platform::readWholeFile(m_folder.file("talk.srt"));
    ASSERT_TRUE(subtitles);
    EXPECT_NE(subtitles->find("こんにちは。"), std::string::npos) << *subtitles;
    EXPECT_NE(subtitles->find("2\n"), std::string::npos) << *subtitles;
    const QString message = frame->statusBar()->currentMessage();
    EXPECT_TRUE(frame->statusBar()->isVisible());
    EXPECT_TRUE(message.contains(QStringLiteral("talk.wav")) &&
                message.contains(QStringLiteral("talk.srt")))
        << message.toStdString();
}

// At the default window size the whole of a sentence's pitch is in view after 合成 and after
// a row switch; with the fitting off the scale stays as it was.
TEST_F(DesktopTest, ThePitchEditorShowsTheWholeSentence) {
    auto frame = makeFrame();
    typeRows(*frame, {QStringLiteral("明日は雨が降るでしょう"), QStringLiteral("はい。")});
    const auto moraInView = [&] {
        const pitcheditor::ui::PitchEditorView& wave = *frame->pitchEditor();
        const pitcheditor::ViewGeometry view = wave.viewGeometry();
        int shown = 0, voiced = 0;
        for (const pitcheditor::PitchSegment& segment :
             frame->session().editor().model().segments) {
            if (!pitcheditor::segmentBox(segment, view) || segment.pitchHz.empty() ||
                segment.code >= 47)
                continue;
            ++voiced;
            const double y = pitcheditor::barY(segment, view);
            shown += y >= view.areaTop && y <= view.areaTop + view.areaHeight;
        }
        return std::make_pair(shown, voiced);
    };
    QTest::mouseClick(frame->rows()->rowEdit(0), Qt::LeftButton);
    auto [shown, voiced] = moraInView();
    EXPECT_GE(voiced, 10);
    EXPECT_EQ(shown, voiced);
    EXPECT_TRUE(frame->pitchEditor()->fitsToSentence());

    chooseFromMenu(*frame, kFitPitchToSentence);
    EXPECT_FALSE(frame->pitchEditor()->fitsToSentence());
    const int scale = frame->pitchEditor()->rowHeight();
    QTest::mouseClick(frame->rows()->rowEdit(1), Qt::LeftButton);
    QTest::mouseClick(frame->rows()->rowEdit(0), Qt::LeftButton);
    EXPECT_EQ(frame->pitchEditor()->rowHeight(), scale);
}

}  // namespace
}  // namespace mirelva::app
