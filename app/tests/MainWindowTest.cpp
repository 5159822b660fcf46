// The editor's main window driven end to end with real input events: synthesis, a pitch drag
// with undo from the keyboard, switching rows, playback on the null sound device, saving and
// opening again, and the enabling rules while playing; runs that take no other input and close
// their progress dialog on every path; the save dialogs and Qt's own texts.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <set>
#include <vector>

#include "app/MainWindow.h"
#include "app/Translations.h"
#include "app/panel/OperationPanel.h"
#include "app/panel/PictureButton.h"
#include "app/tests/AppTestSupport.h"
#include "pitcheditor/ViewMath.h"
#include "pitcheditor/ui/PitchEditorView.h"
#include "platform/Profile.h"
#include "platform/testing/TestFolder.h"
#include "text/ui/SentenceRowEdit.h"
#include "text/ui/SentenceRowsView.h"
#include "wave/WaveFile.h"
#include "wave/testing/WaveSamples.h"

namespace mirelva::app {
namespace {

using testsupport::application;
using testsupport::chooseFromMenu;
using testsupport::DialogWatcher;
using testsupport::MessageBoxAnswers;
using testsupport::pressSynthesize;
using testsupport::pumpUntil;
using testsupport::typeInto;

// The first consonant-vowel mora whose vowel is long enough to take a drag at its middle.
std::size_t voicedMora(const pitcheditor::PitchModel& model) {
    for (std::size_t i = 1; i + 1 < model.segments.size(); ++i) {
        const pitcheditor::PitchSegment& s = model.segments[i];
        if (s.code >= 7 && s.code <= 36 && s.param >= 0 && s.param <= 4 && s.tailMs >= 60)
            return i;
    }
    return model.segments.size();
}

// Drags the middle of a mora's bar up by `hz` with the mouse: press, move, release. The drag
// moves the mora's pitch, or the whole selection when there is one. False when the press took
// no bar or the window did not get the keyboard back.
bool dragMoraUp(pitcheditor::ui::PitchEditorView& wave, const pitcheditor::PitchSegment& mora,
                int hz) {
    const pitcheditor::ViewGeometry view = wave.viewGeometry();
    const QPoint press(int(std::lround(view.xOfMs(mora.startMs + mora.totalMs() / 2.0))),
                       int(pitcheditor::barY(mora, view)) - 9);
    int dy = 1;
    while (dy < 400 && std::trunc(view.hzOfY(press.y() - dy) - view.hzOfY(press.y())) < hz)
        ++dy;
    const QPoint to = press - QPoint(0, dy);
    QTest::mousePress(&wave, Qt::LeftButton, Qt::NoModifier, press);
    const pitcheditor::DragState drag = wave.dragState();
    if (drag != pitcheditor::DragState::PitchDrag && drag != pitcheditor::DragState::BlockMove)
        return false;
    QTest::mouseMove(&wave, to);
    QTest::mouseRelease(&wave, Qt::LeftButton, Qt::NoModifier, to);
    // The release resynthesizes, as 合成 does: a progress dialog it showed may have taken the
    // keyboard, which the user's next click gives back (see pressSynthesize).
    return testsupport::giveKeyboardTo(*wave.window());
}

// The progress dialog, shown or not yet shown; null when none exists.
QProgressDialog* progressDialog() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QProgressDialog*>(w))
            return dialog;
    }
    return nullptr;
}

class MainWindowTest : public testsupport::EditorWindowTest {};

TEST_F(MainWindowTest, SynthesizeEditUndoPlaySaveAndOpenAgain) {
    const std::string project = m_folder.file("talk.tlk");
    std::vector<double> editedMora;  // the dragged mora's points, to be found again after opening
    std::size_t target = 0;
    {
        auto frame = makeFrame();
        session::EditorSession& session = frame->session();
        // Typed into the first row, then the panel's "合成" button pressed.
        text::ui::SentenceRowEdit* row = frame->rows()->rowEdit(0);
        ASSERT_NE(row, nullptr);
        row->setFocus();
        typeInto(row, QStringLiteral("今日は良い天気です。"));
        ASSERT_EQ(session.row(0).text, u"今日は良い天気です。");
        pressSynthesize(*frame);
        const auto& segments = session.editor().model().segments;
        ASSERT_FALSE(segments.empty());
        const std::string firstWave = session.editor().wavePath();
        ASSERT_FALSE(firstWave.empty());

        // A mora's pitch dragged up by 50 Hz with the mouse: the model changes only there (and
        // where the mora joins its neighbours), and the sentence is resynthesized.
        pitcheditor::ui::PitchEditorView* wave = frame->pitchEditor();
        const pitcheditor::PitchModel before = session.editor().model();
        target = voicedMora(before);
        ASSERT_LT(target, segments.size());
        const pitcheditor::PitchSegment& mora = before.segments[target];
        ASSERT_TRUE(dragMoraUp(*wave, mora, 50));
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
        chooseFromMenu(*frame, 1136);  // 文字入力欄を追加する
        ASSERT_EQ(session.rowCount(), 2u);
        text::ui::SentenceRowEdit* second = frame->rows()->rowEdit(1);
        ASSERT_NE(second, nullptr);
        EXPECT_TRUE(second->hasFocus());
        typeInto(second, QStringLiteral("さようなら。"));
        pressSynthesize(*frame);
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
        QTest::mouseClick(frame->panel()->button(1002), Qt::LeftButton);
        ASSERT_TRUE(frame->isPlaying());
        EXPECT_FALSE(frame->commandEnabled(57601));
        EXPECT_FALSE(frame->commandEnabled(1000));
        EXPECT_TRUE(frame->commandEnabled(1002));
        EXPECT_FALSE(frame->commandEnabled(32813));
        ASSERT_TRUE(pumpUntil([&] { return !frame->isPlaying(); }));
        EXPECT_TRUE(frame->commandEnabled(57601));
        const auto heard = wave::readWaveHeader(m_folder.file("heard.wav"));
        ASSERT_TRUE(heard);
        const auto made = wave::readWaveHeader(session.editor().wavePath());
        ASSERT_TRUE(made);
        EXPECT_GE(heard->frameCount, made->frameCount);

        ASSERT_TRUE(frame->document().writeProjectTo(project));
        EXPECT_EQ(frame->windowTitle(), QStringLiteral("MirelvaTalk - talk.tlk"));
    }
    // Started again with the file: the document is back with its edit.
    auto frame = makeFrame();
    ASSERT_TRUE(frame->openFile(QString::fromStdString(project)));
    session::EditorSession& session = frame->session();
    EXPECT_EQ(session.row(0).text, u"今日は良い天気です。");
    EXPECT_FALSE(session.row(0).data->waveFilePath.empty());
    session.activateRow(0, true);
    ASSERT_GT(session.editor().model().segments.size(), target);
    EXPECT_EQ(session.editor().model().segments[target].pitchHz, editedMora);
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("MirelvaTalk - talk.tlk"));
    // Open leaves the document unmodified, so closing asks nothing.
    EXPECT_FALSE(frame->document().modified());
}

// Types `text` into the active row and presses the panel's "合成".
void typeAndSynthesize(MainWindow& frame, const QString& text) {
    text::ui::SentenceRowEdit* row = frame.rows()->rowEdit(frame.session().activeIndex());
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    typeInto(row, text);
    pressSynthesize(frame);
}

// The resynthesis after a drag closes its progress dialog, so the window takes input again and
// "再生" plays the audio the drag made.
TEST_F(MainWindowTest, AMoraDragLeavesNoDialogAndPlayPlaysTheNewAudio) {
    auto frame = makeFrame();
    session::EditorSession& session = frame->session();
    typeAndSynthesize(*frame, QStringLiteral("今日は良い天気です。"));
    ASSERT_FALSE(session.editor().model().empty());
    const std::string firstWave = session.editor().wavePath();
    const pitcheditor::PitchModel before = session.editor().model();
    const std::size_t target = voicedMora(before);
    ASSERT_LT(target, before.segments.size());
    ASSERT_TRUE(dragMoraUp(*frame->pitchEditor(), before.segments[target], 50));
    const std::string edited = session.editor().wavePath();
    ASSERT_NE(edited, firstWave);

    // The run's dialog is gone (one left behind would show itself in a moment and block the
    // window), and the window takes clicks again.
    EXPECT_EQ(progressDialog(), nullptr);
    QTest::mouseClick(frame->panel()->button(1002), Qt::LeftButton);
    ASSERT_TRUE(frame->isPlaying());
    ASSERT_TRUE(pumpUntil([&] { return !frame->isPlaying(); }));
    // What was heard is the new wave from the playhead the drag set.
    const std::vector<int16_t> heard = testsupport::readWaveChannel(m_folder.file("heard.wav"));
    const std::vector<int16_t> made = testsupport::readWaveChannel(edited);
    const auto start = std::size_t(session.editor().playhead());
    ASSERT_LT(start, made.size());
    ASSERT_GE(heard.size(), made.size() - start);
    // (The float effect chain may round a sample by one step.)
    EXPECT_TRUE(std::equal(made.begin() + long(start), made.end(), heard.begin(),
                           [](int16_t a, int16_t b) { return std::abs(a - b) <= 2; }));
}

// A click on another row while 合成 runs waits for the run instead of switching rows under it:
// every row ends up with its own text's model and wave.
TEST_F(MainWindowTest, AClickOnAnotherRowDuringASynthesisDoesNotReachIt) {
    auto frame = makeFrame();
    session::EditorSession& session = frame->session();
    ASSERT_TRUE(session.setRowText(0, u"最初の文です。"));
    ASSERT_TRUE(session.appendRow(u"二番目の文章を合成します。"));
    frame->rows()->refresh();
    QTest::mouseClick(frame->rows()->rowEdit(1), Qt::LeftButton);
    ASSERT_EQ(session.activeIndex(), 1);

    // The click on row 0 arrives while the run lets the event loop go.
    bool clicked = false;
    QTimer::singleShot(0, frame.get(), [&] {
        QTest::mouseClick(frame->rows()->rowEdit(0), Qt::LeftButton);
        clicked = true;
    });
    pressSynthesize(*frame);
    EXPECT_TRUE(clicked);
    ASSERT_EQ(session.activeIndex(), 1);
    EXPECT_EQ(session.editor().checksum(), session.rowTextChecksum(1));
    EXPECT_FALSE(session.editor().wavePath().empty());

    // Each row keeps what was made from its own text.
    QTest::mouseClick(frame->rows()->rowEdit(0), Qt::LeftButton);
    ASSERT_EQ(session.activeIndex(), 0);
    EXPECT_TRUE(session.editor().model().empty());
    pressSynthesize(*frame);
    EXPECT_EQ(session.editor().checksum(), session.rowTextChecksum(0));
    for (int row : {1, 0}) {
        QTest::mouseClick(frame->rows()->rowEdit(row), Qt::LeftButton);
        ASSERT_EQ(session.activeIndex(), row);
        EXPECT_EQ(session.editor().checksum(), session.rowTextChecksum(row)) << row;
        EXPECT_EQ(session.editor().wavePath(), session.row(row).data->waveFilePath) << row;
    }
}

// キャンセル during a drag's resynthesis ends that run only: the next 合成 starts afresh.
TEST_F(MainWindowTest, CancellingADragsResynthesisLeavesTheNextSynthesisWhole) {
    auto frame = makeFrame();
    session::EditorSession& session = frame->session();
    // Every mora of a long text is dragged, so the resynthesis runs long enough for its dialog
    // to appear; the short sentences at the end let the event loop go a few more times.
    typeAndSynthesize(*frame,
                      QStringLiteral("今日は、朝から、とても、良い、天気です、ね。明日も、きっと、"
                                     "晴れる、でしょう、から、皆さんで、一緒に、公園へ、出かけて、"
                                     "お弁当を、食べましょう、それから、ゆっくり、散歩を、して、"
                                     "帰りましょう、楽しみ、ですね。夕方には、少し、風が、出て、"
                                     "涼しく、なるそうです、から、上着を、忘れずに、持って、"
                                     "行きましょう、それでは、また、明日、お会い、しましょう。"
                                     "はい。そうですね。では、また。さようなら。"));
    const pitcheditor::PitchModel before = session.editor().model();
    const std::size_t target = voicedMora(before);
    ASSERT_LT(target, before.segments.size());
    QTest::keyClick(frame->pitchEditor(), Qt::Key_A, Qt::ControlModifier);

    const std::string unedited = session.editor().wavePath();
    bool cancelled = false;
    DialogWatcher cancel([&](QDialog* dialog) {
        if (auto* progress = qobject_cast<QProgressDialog*>(dialog); progress && !cancelled) {
            for (QAbstractButton* button : progress->findChildren<QAbstractButton*>())
                QTest::mouseClick(button, Qt::LeftButton);
            cancelled = true;
        }
    });
    ASSERT_TRUE(dragMoraUp(*frame->pitchEditor(), before.segments[target], 40));
    ASSERT_TRUE(cancelled) << "the resynthesis ended before its dialog appeared";
    // The cancelled run leaves the audio as it was.
    EXPECT_EQ(session.editor().wavePath(), unedited);

    // 合成 again: the discard question is answered Yes, and the row is synthesized.
    MessageBoxAnswers yes(QMessageBox::Yes);
    pressSynthesize(*frame);
    EXPECT_EQ(yes.texts, std::vector<std::string>{session::kDiscardPitchQuestion});
    EXPECT_FALSE(session.editor().wavePath().empty());
    EXPECT_EQ(session.editor().model().segments.size(), before.segments.size());
    EXPECT_EQ(progressDialog(), nullptr);
}

// The time display shows the active row's playhead: a row switch and New start it at 0.
TEST_F(MainWindowTest, TheTimeDisplayFollowsTheActiveRow) {
    auto frame = makeFrame();
    session::EditorSession& session = frame->session();
    typeAndSynthesize(*frame, QStringLiteral("時間の表示です。"));
    TimeDisplay* time = frame->panel()->timeDisplay();
    const QString zero = time->text();
    const pitcheditor::ViewGeometry view = frame->pitchEditor()->viewGeometry();
    QTest::mouseClick(frame->pitchEditor(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(view.areaLeft + view.areaWidth / 2, view.areaTop + 5));
    ASSERT_GT(session.editor().playhead(), 0);
    ASSERT_NE(time->text(), zero);

    chooseFromMenu(*frame, 1136);  // a new row becomes active
    EXPECT_EQ(time->text(), zero);
    QTest::mouseClick(frame->rows()->rowEdit(0), Qt::LeftButton);
    QTest::mouseClick(frame->pitchEditor(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(view.areaLeft + view.areaWidth / 2, view.areaTop + 5));
    ASSERT_NE(time->text(), zero);
    MessageBoxAnswers no(QMessageBox::No);  // do not save the changes
    chooseFromMenu(*frame, 57600);
    EXPECT_EQ(time->text(), zero);
}

// Export: one overwrite question, ours, with Qt's texts in Japanese; a name typed without an
// extension gets the chosen type's.
TEST_F(MainWindowTest, ExportAsksOnceAndAddsTheExtension) {
    installQtJapanese();
    auto frame = makeFrame();
    typeAndSynthesize(*frame, QStringLiteral("書き出します。"));
    const std::string existing = m_folder.write("talk.mp3", "old");
    QStringList acceptTexts;
    auto typeName = [&](const QString& name, const QString& filter) {
        return [&acceptTexts, name, filter](QDialog* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            if (!files)
                return;
            files->selectNameFilter(filter);
            auto* edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            edit->setText(name);
            for (QAbstractButton* b : files->findChildren<QAbstractButton*>()) {
                if (b->isVisible() && b->isEnabled() && b->text() != QStringLiteral("キャンセル"))
                    acceptTexts << b->text();
            }
            QTimer::singleShot(0, edit, [edit] { QTest::keyClick(edit, Qt::Key_Return); });
        };
    };
    const QString folder = QString::fromStdString(m_folder.path()) + QLatin1Char('/');
    {
        DialogWatcher save(
            typeName(folder + QStringLiteral("talk"), QStringLiteral("MP3 Files (*.mp3)")));
        MessageBoxAnswers ok(QMessageBox::Ok);
        chooseFromMenu(*frame, 32818);  // the active sentence
        EXPECT_EQ(ok.texts, std::vector<std::string>{document::kOverwriteQuestion});
        EXPECT_TRUE(ok.buttonTexts.contains(QStringLiteral("キャンセル")))
            << ok.buttonTexts.join(',').toStdString();
    }
    EXPECT_NE(*platform::readWholeFile(existing), "old");
    {
        DialogWatcher save(
            typeName(folder + QStringLiteral("second"), QStringLiteral("Wave Files (*.wav)")));
        MessageBoxAnswers none(QMessageBox::Ok);
        chooseFromMenu(*frame, 32818);
        EXPECT_TRUE(none.texts.empty());
    }
    EXPECT_TRUE(wave::readWaveHeader(m_folder.file("second.wav")));
    EXPECT_TRUE(acceptTexts.contains(QStringLiteral("保存(&S)")))
        << acceptTexts.join(',').toStdString();
}

// The row menu writes its keys as the menu bar does.
TEST_F(MainWindowTest, TheRowMenuWritesKeysAsTheMenuBarDoes) {
    auto frame = makeFrame();
    QMenu rowMenu;
    frame->rows()->fillRowMenu(rowMenu, true);
    std::map<int, QString> barKeys;
    for (QAction* action : frame->menuBar()->findChildren<QAction*>()) {
        if (!action->shortcut().isEmpty())
            barKeys[action->data().toInt()] = action->shortcut().toString(QKeySequence::NativeText);
    }
    int compared = 0;
    for (QAction* action : rowMenu.actions()) {
        const QStringList parts = action->text().split(QLatin1Char('\t'));
        if (parts.size() != 2)
            continue;
        ASSERT_EQ(barKeys.count(action->data().toInt()), 1u) << parts[0].toStdString();
        EXPECT_EQ(parts[1], barKeys[action->data().toInt()]) << parts[0].toStdString();
        ++compared;
    }
    EXPECT_EQ(compared, 5);
}

// 編集 → 非言語音 inserts the sound chosen, as the row menu's copy does.
TEST_F(MainWindowTest, TheMenuBarsSoundMenuInsertsTheChosenSound) {
    auto frame = makeFrame();
    QTest::mouseClick(frame->rows()->rowEdit(0), Qt::LeftButton);
    std::u16string expected;
    const text::FragmentList fragments = text::FragmentList::load(MIRELVA_BIN_DIR "/onpen.ini");
    for (const text::Fragment& fragment : fragments.entries()) {
        chooseFromMenu(*frame, text::FragmentList::commandNumber(fragment.number));
        expected += u"＜" + fragment.name + u"＞";
        EXPECT_EQ(frame->session().row(0).text, expected);
    }
    EXPECT_FALSE(expected.empty());
}

}  // namespace
}  // namespace mirelva::app

namespace mirelva::app {
namespace {

// Cut, copy and paste follow the active row and the clipboard: with nothing on the clipboard
// (no program owns it) paste is greyed and Ctrl+V changes nothing; with text it pastes.
TEST_F(MainWindowTest, PasteFollowsTheClipboard) {
    auto frame = makeFrame();
    text::ui::SentenceRowEdit* row = frame->rows()->rowEdit(0);
    QTest::mouseClick(row, Qt::LeftButton);
    typeInto(row, QStringLiteral("今日は"));
    const auto editItem = [&](int command) {
        for (QAction* action : frame->findChildren<QAction*>())
            if (action->data().toInt() == command)
                return action;
        return static_cast<QAction*>(nullptr);
    };
    EXPECT_FALSE(editItem(57635)->isEnabled());  // cut: nothing selected
    EXPECT_FALSE(editItem(57634)->isEnabled());  // copy
    EXPECT_FALSE(editItem(57637)->isEnabled());  // paste: nothing to paste
    QTest::keyClick(row, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(frame->session().row(0).text, u"今日は");

    QGuiApplication::clipboard()->setText(QStringLiteral("良い天気"));
    ASSERT_TRUE(pumpUntil([&] { return editItem(57637)->isEnabled(); }, 5000));
    chooseFromMenu(*frame, 57637);
    EXPECT_EQ(frame->session().row(0).text, u"今日は良い天気");
}

// Every menu item and panel button, chosen with the mouse on a window with a synthesized row:
// any dialog it opens is cancelled, any message answered, and none may say that its command is
// not there yet. Beforehand, while playing, the dialogs that change the rows or the settings
// cannot be reached.
TEST_F(MainWindowTest, EveryMenuItemAndButtonDoesItsWork) {
    auto frame = makeFrame();
    text::ui::SentenceRowEdit* row = frame->rows()->rowEdit(0);
    QTest::mouseClick(row, Qt::LeftButton);
    typeInto(row, QStringLiteral("こんにちは"));
    pressSynthesize(*frame);
    ASSERT_TRUE(pumpUntil([&] { return !frame->session().editor().wavePath().empty(); }));

    // Playing: the settings, the user dictionary and the command input wait.
    QTest::mouseClick(frame->panel()->button(1002), Qt::LeftButton);
    ASSERT_TRUE(frame->isPlaying());
    for (QMenu* menu : frame->menuBar()->findChildren<QMenu*>()) {
        for (QAction* action : menu->actions()) {
            const int command = action->data().toInt();
            if (command == 61226 || command == 61227 || command == 61228 ||
                (command >= 32826 && command <= 32831)) {
                EXPECT_FALSE(action->isEnabled()) << command;
            }
        }
    }
    for (int button : {1000, 1001, 1003})
        EXPECT_FALSE(frame->panel()->button(button)->isEnabled()) << button;
    QTest::mouseClick(frame->panel()->button(1002), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !frame->isPlaying(); }));

    const QString notYet = QStringLiteral("はまだ使えません。");
    std::set<int> sayNotYet;
    int current = 0;
    DialogWatcher cancel([&](QDialog* dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            if (box->text().contains(notYet))
                sayNotYet.insert(current);
            QTimer::singleShot(0, box, [box] {
                for (auto which : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok}) {
                    if (QAbstractButton* b = box->button(which)) {
                        QTest::mouseClick(b, Qt::LeftButton);
                        return;
                    }
                }
            });
            return;
        }
        QTimer::singleShot(0, dialog, [dialog] { QTest::keyClick(dialog, Qt::Key_Escape); });
    });
    const auto settle = [&] {
        return pumpUntil([&] { return !QApplication::activeModalWidget() && !frame->isPlaying(); },
                         30000);
    };
    // Items that leave the editor (quit, the web pages and the manual) are not chosen; a new
    // document comes last, as it takes the synthesized row away.
    const std::set<int> leaving = {57665, 32807, 32809, 57666};
    std::vector<QAction*> items;
    QAction* newDocument = nullptr;
    for (QMenu* menu : frame->menuBar()->findChildren<QMenu*>()) {
        for (QAction* action : menu->actions()) {
            const int command = action->data().toInt();
            if (command == 57600)
                newDocument = action;
            else if (!action->menu() && command != 0 && !leaving.count(command))
                items.push_back(action);
        }
    }
    ASSERT_NE(newDocument, nullptr);
    items.push_back(newDocument);
    std::set<int> chosen;
    for (QAction* action : items) {
        if (!action->isEnabled())
            continue;
        current = action->data().toInt();
        chooseFromMenu(*frame, current);
        chosen.insert(current);
        ASSERT_TRUE(settle()) << current;
    }
    // The settings, the user dictionary, the command input and the about box were reached.
    for (int command : {61226, 61227, 61228, 32826, 32827, 32829, 32831, 57664})
        EXPECT_TRUE(chosen.count(command)) << command;
    for (int button : {1000, 1001, 1003, 1004, 1005, 1134, 1135, 1163}) {
        current = button;
        QTest::mouseClick(frame->panel()->button(button), Qt::LeftButton);
        ASSERT_TRUE(settle()) << button;
    }
    EXPECT_TRUE(sayNotYet.empty()) << *sayNotYet.begin();
}

// Two synthesized rows, the second with an edited pitch, saved beside the test program
// ("two-rows.tlk") with a picture of the window ("main-window.png") to look at; the project
// also serves for a screenshot of the real program under xvfb-run.
TEST_F(MainWindowTest, TwoRowsOneEditedForALook) {
    auto frame = makeFrame();
    session::EditorSession& session = frame->session();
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
