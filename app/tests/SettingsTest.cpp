// The settings sheet as a user meets it: opened from the panel and the menu on the page asked
// for, values entered with the keyboard, OK writing them and rendering the rows again as the
// changes call for, Cancel changing nothing.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

#include <filesystem>
#include <set>

#include "app/MainWindow.h"
#include "app/PluginScanWindow.h"
#include "app/panel/OperationPanel.h"
#include "app/settings/SettingsDialog.h"
#include "app/tests/AppTestSupport.h"
#include "platform/Profile.h"
#include "platform/testing/TestFolder.h"
#include "text/ui/SentenceRowEdit.h"
#include "text/ui/SentenceRowsView.h"
#include "wave/WaveFile.h"

namespace mirelva::app {
namespace {

using testsupport::chooseFromMenu;
using testsupport::DialogWatcher;
using testsupport::pressSynthesize;
using testsupport::pumpUntil;

// A button id of the operation panel, passed to panel()->button; the two ids below are menu
// commands passed to chooseFromMenu. The first test expects this button and the voice command to
// open the same page.
constexpr int kSettingsButton = 1003;
constexpr int kVoiceSettingsCommand = 61226;
constexpr int kPauseSettingsCommand = 61227;

// Looks up the dialog's first QDialogButtonBox child and returns its standard button. It returns
// nullptr when the dialog has no box or the box lacks that button.
QAbstractButton* dialogButton(QDialog* dialog, QDialogButtonBox::StandardButton which) {
    auto* box = dialog->findChild<QDialogButtonBox*>();
    return box ? box->button(which) : nullptr;
}

// Clicks a button of a dialog once the dialog's own event loop runs.
void clickLater(QAbstractButton* button) {
    // The watcher sees the dialog before its modal loop processes events, so a zero-delay timer
    // defers the click into that loop. The button is the timer's context object, so Qt drops the
    // call if the button is destroyed first.
    QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
}

// Length from the header alone: frameCount divided by sampleRate, so 44100 frames at 22050 Hz give
// 2.0. A missing or unreadable header gives 0, which the callers' ASSERT_GT(..., 1.0) turns into a
// failure.
double waveSeconds(const std::string& path) {
    const auto info = wave::readWaveHeader(path);
    return info ? double(info->frameCount) / info->format.sampleRate : 0.0;
}

// Counts the paint events a widget gets once asked to.
class PaintCounter : public QObject {
  public:
    // Filters events of the widget from construction on. Qt removes the filter again when either
    // object is destroyed.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    void startCounting() { m_counting = true; }
    int count() const { return m_count; }

  protected:
    // Only observes: returning false passes every event, paints included, on to the widget. Paints
    // before startCounting are not counted, so the count covers only the time chosen by the
    // caller.
    bool eventFilter(QObject*, QEvent* event) override {
        if (m_counting && event->type() == QEvent::Paint)
            ++m_count;
        return false;
    }

  private:
    bool m_counting = false;
    int m_count = 0;
};

class SettingsTest : public ::testing::Test {
  protected:
    // Each test gets its own folder, holding MirelvaTalk.ini, and its own temporary folder.
    // MIRELVA_AUDIO=null makes createAudioOutput and createAudioInput pick the null devices, so
    // playback runs without sound hardware.
    SettingsTest() {
        testsupport::application();
        std::string error;
        m_temp = platform::TempFolder::open(m_folder.path(), &error);
        qputenv("MIRELVA_AUDIO", "null");
    }

    std::unique_ptr<MainWindow> makeFrame() {
        return testsupport::startFrame(m_folder.path(), m_temp.get());
    }
    std::string settingsText() const {
        // The whole settings file as one string, empty when the file is missing, so a test can
        // compare it before and after a dialog.
        return platform::readWholeFile(m_folder.file("MirelvaTalk.ini")).value_or("");
    }
    // Rows with these texts, each synthesized, the first row active at the end.
    void synthesizeRows(MainWindow& frame, std::initializer_list<const char16_t*> texts) {
        // Row 0 already exists and only gets its text; every further text becomes an appended row.
        // refresh() then rebuilds the row widgets so that rowEdit(i) exists for each of them.
        session::EditorSession& session = frame.session();
        int index = 0;
        for (const char16_t* text : texts) {
            if (index > 0)
                ASSERT_TRUE(session.appendRow(text));
            else
                ASSERT_TRUE(session.setRowText(0, text));
            ++index;
        }
        frame.rows()->refresh();
        // Rows are synthesized from last to first, so row 0 is the one left active. Each click
        // waits until the session reports that row active before the synthesize button is pressed.
        // A failed ASSERT here returns only from this helper, not from the test.
        for (int i = index - 1; i >= 0; --i) {
            // The row clicked, then the panel's synthesize button, as a user does.
            QTest::mouseClick(frame.rows()->rowEdit(i), Qt::LeftButton);
            ASSERT_TRUE(pumpUntil([&] { return session.activeIndex() == i; }, 10000)) << i;
            pressSynthesize(frame);
            // A non-empty wave path in the editor is the sign that the active row was synthesized.
            ASSERT_FALSE(session.editor().wavePath().empty()) << i;
        }
    }
    // The wave a row plays: the pitch editor's for the active row.
    std::string rowWave(MainWindow& frame, int index) {
        session::EditorSession& session = frame.session();
        // The active row's audio is the pitch editor's current wave, while other rows keep theirs
        // in their row data. Comparing these paths before and after a change shows whether a row
        // was rendered again.
        return index == session.activeIndex() ? session.editor().wavePath()
                                              : session.row(index).data->waveFilePath;
    }

    testsupport::TestFolder m_folder;
    std::unique_ptr<platform::TempFolder> m_temp;
};

TEST_F(SettingsTest, TheSheetOpensOnThePageItsCommandAsksForAndCancelChangesNothing) {
    auto frame = makeFrame();
    const std::string before = settingsText();
    // Each case names the id, whether it is a panel button (otherwise a menu command), and the tab
    // title the sheet must open on.
    const struct {
        int command;
        bool button;
        const char* page;
    } cases[] = {{kSettingsButton, true, "音声合成"},
                 {kVoiceSettingsCommand, false, "音声合成"},
                 {kPauseSettingsCommand, false, "ポーズ長"}};
    for (const auto& c : cases) {
        QString shownPage;
        QStringList pages;
        // A new watcher for each case, so only this pass's lambda answers. Dialogs other than the
        // settings sheet are ignored.
        DialogWatcher cancel([&](QDialog* dialog) {
            if (!qobject_cast<SettingsDialog*>(dialog))
                return;
            auto* tabs = dialog->findChild<QTabWidget*>();
            shownPage = tabs->tabText(tabs->currentIndex());
            for (int i = 0; i < tabs->count(); ++i)
                pages << tabs->tabText(i);
            // A value changed, then the sheet cancelled.
            auto* kuten = dialog->findChild<QSpinBox*>(QStringLiteral("kuten"));
            kuten->setFocus();
            // Raises the kuten value by one step, so Cancel has a real change to discard.
            QTest::keyClick(kuten, Qt::Key_Up);
            clickLater(dialogButton(dialog, QDialogButtonBox::Cancel));
        });
        if (c.button)
            QTest::mouseClick(frame->panel()->button(c.command), Qt::LeftButton);
        else
            chooseFromMenu(*frame, c.command);
        // Waits only until the page is read. The wait at the end, whose result is not asserted,
        // then lets the sheet close before the settings file is compared.
        ASSERT_TRUE(pumpUntil([&] { return !shownPage.isEmpty(); }, 10000)) << c.command;
        EXPECT_EQ(shownPage.toStdString(), c.page) << c.command;
        // The full tab order. The VST test relies on it when it selects index 3.
        EXPECT_EQ(pages.join(QLatin1Char('|')).toStdString(),
                  "音声合成|ポーズ長|ムービー設定|VST|音声種類");
        pumpUntil([] { return !QApplication::activeModalWidget(); }, 10000);
        EXPECT_EQ(settingsText(), before) << c.command;
    }
}

// A sentence end inside a row pauses for the pause page's length: from 20 ms to 990 ms the
// row's audio grows by the difference.
TEST_F(SettingsTest, ThePauseTypedOnItsPageLengthensTheSpokenPause) {
    auto frame = makeFrame();
    synthesizeRows(*frame, {u"今日は晴れです。明日は雨です"});
    std::vector<double> seconds;
    // Typed in turn as 20 and 990. Each pass types the value over the selection, presses OK and
    // answers the question with OK, then records the length of row 0's wave.
    for (const char* typed : {"20", "990"}) {
        bool asked = false;
        DialogWatcher answer([&](QDialog* dialog) {
            if (auto* sheet = qobject_cast<SettingsDialog*>(dialog)) {
                auto* kuten = sheet->findChild<QSpinBox*>(QStringLiteral("kuten"));
                kuten->setFocus();
                // Selecting the text first makes the typed digits replace the old value instead of
                // joining it.
                kuten->selectAll();
                QTest::keyClicks(kuten, QString::fromLatin1(typed));
                clickLater(dialogButton(dialog, QDialogButtonBox::Ok));
            } else if (dialog->windowTitle() == QStringLiteral("再合成の設定")) {
                asked = true;
                clickLater(dialogButton(dialog, QDialogButtonBox::Ok));  // all rows, preselected
            }
        });
        chooseFromMenu(*frame, kPauseSettingsCommand);
        ASSERT_TRUE(pumpUntil([&] { return asked && !QApplication::activeModalWidget(); }, 30000))
            << typed;
        // The value is stored as the exact text typed.
        EXPECT_EQ(platform::Profile(m_folder.file("MirelvaTalk.ini"))
                      .readString(platform::kMainSection, "PauseKuten", ""),
                  typed);
        seconds.push_back(waveSeconds(rowWave(*frame, 0)));
    }
    // Guards against waveSeconds returning 0 for an unreadable wave.
    ASSERT_GT(seconds[0], 1.0);
    // 0.970 s is (990 − 20) ms. The row holds one sentence end inside it, so its wave grows by
    // that one difference, within 20 ms.
    EXPECT_NEAR(seconds[1] - seconds[0], 0.970, 0.020);
}

// The speed slider at its bottom (0) and at its top (9), each followed by OK and the question
// answered for all rows: the row speaks much faster at 9.
TEST_F(SettingsTest, TheSpeedSetOnTheVoicePageChangesHowLongTheRowSpeaks) {
    auto frame = makeFrame();
    synthesizeRows(*frame, {u"今日は良い天気です。"});
    std::vector<double> seconds;
    // Home and End move the slider to its minimum and its maximum. The second pass leaves
    // ParamSpeed stored as 9.
    for (const auto key : {Qt::Key_Home, Qt::Key_End}) {
        bool asked = false;
        DialogWatcher answer([&](QDialog* dialog) {
            if (auto* sheet = qobject_cast<SettingsDialog*>(dialog)) {
                auto* speed = sheet->findChild<QSlider*>(QStringLiteral("slider1"));
                speed->setFocus();
                QTest::keyClick(speed, key);
                clickLater(dialogButton(dialog, QDialogButtonBox::Ok));
            } else if (dialog->windowTitle() == QStringLiteral("変更の設定")) {
                asked = true;
                clickLater(dialogButton(dialog, QDialogButtonBox::Ok));  // all rows, preselected
            }
        });
        chooseFromMenu(*frame, kVoiceSettingsCommand);
        ASSERT_TRUE(pumpUntil([&] { return asked && !QApplication::activeModalWidget(); }, 30000));
        seconds.push_back(waveSeconds(rowWave(*frame, 0)));
    }
    // readReal gives an optional, dereferenced here; the value written last must be the slider's
    // top.
    EXPECT_DOUBLE_EQ(*platform::Profile(m_folder.file("MirelvaTalk.ini"))
                          .readReal(platform::kMainSection, "ParamSpeed"),
                     9);
    ASSERT_GT(seconds[0], 1.0);
    // The run at 9 must take less than three quarters of the time taken at 0.
    EXPECT_LT(seconds[1], seconds[0] * 0.75) << seconds[0] << " s at 0, " << seconds[1] << " at 9";
}

// The system's plug-in folder added on the VST page with the folder dialog is stored, and OK
// scans it: the wait window names the files with a rising count, and the main window, disabled
// meanwhile, keeps running its event loop and drawing.
TEST_F(SettingsTest, ThePluginFolderAddedOnTheVstPageIsScannedWithTheWaitWindow) {
    const std::string plugins = "/usr/lib/vst";
    // The test needs this folder to exist on the machine and fails at once without it.
    ASSERT_TRUE(std::filesystem::is_directory(plugins)) << "scripts/install-deps installs it";
    auto frame = makeFrame();
    PluginScanWindow* scan = frame->pluginScanWindow();
    ASSERT_NE(scan, nullptr);
    // The count before, so that the difference below counts only this scan.
    const int checkedBefore = scan->filesChecked();

    QStringList listed;
    DialogWatcher act([&](QDialog* dialog) {
        if (auto* sheet = qobject_cast<SettingsDialog*>(dialog)) {
            auto* tabs = sheet->findChild<QTabWidget*>();
            // Index 3 is the VST page in the tab order checked by the first test. Every button
            // labelled 追加 on that page is then clicked.
            tabs->setCurrentIndex(3);
            for (QPushButton* b : tabs->currentWidget()->findChildren<QPushButton*>()) {
                if (b->text() == QStringLiteral("追加"))
                    clickLater(b);
            }
        } else if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
            // The named line edit of Qt's own file dialog. An ASSERT inside this lambda returns
            // only from the lambda.
            auto* edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            edit->setText(QString::fromStdString(plugins));
            // Return is typed inside the file dialog's loop. If the dialog is still shown 100 ms
            // later, Return has entered the folder, and the Open button then chooses it. If Return
            // already closed the dialog, nothing more is done.
            QTimer::singleShot(0, edit, [edit, files] {
                QTest::keyClick(edit, Qt::Key_Return);
                // Entering a folder opens it; the dialog's accept button then chooses it.
                QTimer::singleShot(100, files, [files] {
                    if (!files->isVisible())
                        return;
                    auto* box = files->findChild<QDialogButtonBox*>();
                    if (QAbstractButton* choose =
                            box ? box->button(QDialogButtonBox::Open) : nullptr)
                        QTest::mouseClick(choose, Qt::LeftButton);
                });
            });
        }
    });
    // The sheet's OK once the folder is listed.
    QTimer okTimer;
    okTimer.setInterval(20);
    // Polls every 20 ms for the modal sheet showing a non-empty list. It records the first entry
    // and stops before clicking OK, so that OK is scheduled only once.
    QObject::connect(&okTimer, &QTimer::timeout, [&] {
        auto* sheet = qobject_cast<SettingsDialog*>(QApplication::activeModalWidget());
        if (!sheet)
            return;
        auto* list = sheet->findChild<QListWidget*>();
        if (list && list->count() > 0) {
            listed << list->item(0)->text();
            okTimer.stop();
            clickLater(dialogButton(sheet, QDialogButtonBox::Ok));
        }
    });
    okTimer.start();
    // Counts shown and event-loop ticks while the scan window is up.
    std::set<QString> counts;
    int ticksDuringScan = 0;
    PaintCounter paints(frame->centralWidget());
    QTimer watch;
    watch.setInterval(5);
    // Every 5 ms while the scan window is visible, this counts a tick and requests a repaint of
    // the main window. The first tick starts the paint count, so paints prove the window kept
    // drawing during the scan.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* window = frame->findChild<QDialog*>(QStringLiteral("PluginScanWindow"));
        if (window && window->isVisible()) {
            ++ticksDuringScan;
            if (ticksDuringScan == 1)
                paints.startCounting();
            frame->centralWidget()->update();
            for (QLabel* label : window->findChildren<QLabel*>())
                if (label->text().endsWith(QStringLiteral("ファイル")))
                    counts.insert(label->text());
        }
    });
    watch.start();
    QTest::mouseClick(frame->panel()->button(kSettingsButton), Qt::LeftButton);
    ASSERT_TRUE(
        pumpUntil([&] { return !listed.isEmpty() && !QApplication::activeModalWidget(); }, 60000));
    // The stored folder gets a trailing slash.
    EXPECT_EQ(listed.front().toStdString(), plugins + "/");
    EXPECT_EQ(platform::Profile(m_folder.file("MirelvaTalk.ini"))
                  .readString(platform::kVstSection, "VSTPath0", ""),
              plugins + "/");
    EXPECT_GE(scan->filesChecked() - checkedBefore, 100);
    EXPECT_GE(counts.size(), 50u);
    EXPECT_GT(ticksDuringScan, 1);
    EXPECT_GT(paints.count(), 0);
    // The main window is enabled again once the scan has ended.
    EXPECT_TRUE(frame->isEnabled());
}

// Dialog 356 opens on the stored mode after the file is chosen; OK stores the mode picked and
// the export follows it, Cancel writes nothing and keeps the mode.
TEST_F(SettingsTest, TheVsqxDialogShowsTheStoredModeAndStoresTheChoice) {
    {
        // The Profile goes out of scope before makeFrame, so the frame starts with VSQXSetting 2
        // already stored.
        platform::Profile settings(m_folder.file("MirelvaTalk.ini"));
        settings.writeInt(platform::kMainSection, "VSQXSetting", 2);
    }
    auto frame = makeFrame();
    synthesizeRows(*frame, {u"こんにちは。"});
    const struct {
        bool ok;
        const char* file;
        int storedAfter;
    } cases[] = {{false, "cancelled.vsqx", 2}, {true, "notes.vsqx", 1}};
    for (const auto& c : cases) {
        const std::string target = m_folder.file(c.file);
        int preselected = -1;
        DialogWatcher act([&](QDialog* dialog) {
            if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
                auto* edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                edit->setText(QString::fromStdString(target));
                QTimer::singleShot(0, edit, [edit] { QTest::keyClick(edit, Qt::Key_Return); });
            } else if (dialog->windowTitle() == QStringLiteral("VSQXの設定")) {
                // The index of the checked option in findChildren order, the last checked one
                // winning. It is expected to be 2 in both passes, which shows the mode stored
                // before.
                const QList<QRadioButton*> options = dialog->findChildren<QRadioButton*>();
                for (int i = 0; i < options.size(); ++i)
                    preselected = options[i]->isChecked() ? i : preselected;
                if (!c.ok) {
                    clickLater(dialogButton(dialog, QDialogButtonBox::Cancel));
                    return;
                }
                for (QRadioButton* option : options) {
                    if (option->text() == QStringLiteral("ノートのみを出力")) {
                        option->setFocus();
                        // Space on the focused radio button selects it, as a user does from the
                        // keyboard.
                        QTest::keyClick(option, Qt::Key_Space);
                    }
                }
                clickLater(dialogButton(dialog, QDialogButtonBox::Ok));
            }
        });
        // The export command. The file dialog and then the VSQX dialog follow it, and the wait
        // ends when no modal window is left.
        chooseFromMenu(*frame, 32834);
        ASSERT_TRUE(pumpUntil([] { return !QApplication::activeModalWidget(); }, 30000));
        EXPECT_EQ(preselected, 2) << c.file;
        EXPECT_EQ(platform::Profile(m_folder.file("MirelvaTalk.ini"))
                      .readInt(platform::kMainSection, "VSQXSetting", -1),
                  c.storedAfter)
            << c.file;
        const std::optional<std::string> written = platform::readWholeFile(target);
        // readWholeFile gives nullopt when nothing was written, so the file exists only in the OK
        // case.
        EXPECT_EQ(written.has_value(), c.ok) << c.file;
        if (written) {
            // Notes only: no pitch bends.
            EXPECT_NE(written->find("<note>"), std::string::npos);
            EXPECT_EQ(written->find("PIT"), std::string::npos);
        }
    }
}

TEST_F(SettingsTest, TheAboutBoxCreditsTheVoiceWithItsLicence) {
    auto frame = makeFrame();
    // Answers each message box with Ok and keeps its texts; the first text is checked.
    testsupport::MessageBoxAnswers ok(QMessageBox::Ok);
    chooseFromMenu(*frame, 57664);
    ASSERT_TRUE(
        pumpUntil([&] { return !ok.texts.empty() && !QApplication::activeModalWidget(); }, 10000));
    const std::string& text = ok.texts.front();
    for (const char* part : {"MirelvaTalk", "Version 1.00.2", "tohoku-f01", "Tohoku University",
                             "CC-BY 4.0", "https://creativecommons.org/licenses/by/4.0/"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
}

// After a speed change with two rows, the second with edited pitch, the question of dialog 355
// decides which rows are rendered again from their pitch models.
struct ScopeCase {
    const char* name;
    // The label of the radio button clicked in the question. キャンセル instead presses Cancel.
    const char* answer;  // the option chosen, or "キャンセル"
    // Whether each row's wave path must change, that is, whether the row was rendered again.
    bool firstRendered, secondRendered;
};
// Lets gtest print a case by its name.
void PrintTo(const ScopeCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsScopeTest : public SettingsTest, public ::testing::WithParamInterface<ScopeCase> {};

// Every case also stores the speed: even after Cancel the check at the end expects ParamSpeed 9.
TEST_P(SettingsScopeTest, ASpeedChangeRendersTheRowsTheAnswerNames) {
    const ScopeCase& c = GetParam();
    auto frame = makeFrame();
    synthesizeRows(*frame, {u"こんにちは。", u"今日は良い天気です。"});
    session::EditorSession& session = frame->session();
    // The second row's pitch edited and rendered from its model, then the first row active.
    QTest::mouseClick(frame->rows()->rowEdit(1), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return session.activeIndex() == 1; }, 10000));
    auto& segments = session.editor().model().segments;
    // The undo step comes before the edit. Voiced pitches are scaled by 1.2, so 200 Hz becomes
    // 240; values of 0 or below stay as they are.
    session.editor().pushUndo();
    for (auto& s : segments) {
        for (double& hz : s.pitchHz)
            hz = hz > 0 ? hz * 1.2 : hz;
    }
    ASSERT_TRUE(session.editor().finishGesture());
    // Row 1 is rendered from its edited model before row 0 becomes active again.
    ASSERT_EQ(session.resynthesizeFromModel(false), 0);
    QTest::mouseClick(frame->rows()->rowEdit(0), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return session.activeIndex() == 0; }, 10000));
    // The paths before the change. A different path afterwards means the row was rendered again.
    const std::string waves[] = {rowWave(*frame, 0), rowWave(*frame, 1)};
    const double secondSeconds = waveSeconds(waves[1]);

    QString caption;
    DialogWatcher answer([&](QDialog* dialog) {
        if (auto* sheet = qobject_cast<SettingsDialog*>(dialog)) {
            // The speed slider to its top with the keyboard.
            auto* speed = sheet->findChild<QSlider*>(QStringLiteral("slider1"));
            speed->setFocus();
            QTest::keyClick(speed, Qt::Key_End);
            clickLater(dialogButton(dialog, QDialogButtonBox::Ok));
        } else if (qobject_cast<SettingsDialog*>(dialog) == nullptr && caption.isEmpty()) {
            caption = dialog->windowTitle();
            if (std::string(c.answer) == "キャンセル") {
                clickLater(dialogButton(dialog, QDialogButtonBox::Cancel));
                return;
            }
            for (QRadioButton* option : dialog->findChildren<QRadioButton*>()) {
                // Clicks the option whose text is the case's answer.
                if (option->text() == QString::fromUtf8(c.answer))
                    QTest::mouseClick(option, Qt::LeftButton);
            }
            clickLater(dialogButton(dialog, QDialogButtonBox::Ok));
        }
    });
    QTest::mouseClick(frame->panel()->button(kSettingsButton), Qt::LeftButton);
    ASSERT_TRUE(
        pumpUntil([&] { return !caption.isEmpty() && !QApplication::activeModalWidget(); }, 30000));
    EXPECT_EQ(caption.toStdString(), "変更の設定");
    EXPECT_EQ(rowWave(*frame, 0) != waves[0], c.firstRendered);
    EXPECT_EQ(rowWave(*frame, 1) != waves[1], c.secondRendered);
    // Rendered from the model, the edited row keeps its edit and speaks faster.
    EXPECT_TRUE(session.row(1).pitchEdited || session.activeIndex() == 1);
    if (c.secondRendered) {
        // The faster speed must cut the edited row below 90% of its earlier length.
        EXPECT_LT(waveSeconds(rowWave(*frame, 1)), secondSeconds * 0.9);
    }
    EXPECT_DOUBLE_EQ(*platform::Profile(m_folder.file("MirelvaTalk.ini"))
                          .readReal(platform::kMainSection, "ParamSpeed"),
                     9);
}

// The name function turns each case into a test name: All, ActiveOnly and Cancel.
INSTANTIATE_TEST_SUITE_P(Answers, SettingsScopeTest,
                         ::testing::Values(ScopeCase{"All", "すべての文章に反映", true, true},
                                           ScopeCase{"ActiveOnly", "アクティブな文章のみに反映",
                                                     true, false},
                                           ScopeCase{"Cancel", "キャンセル", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirelva::app
