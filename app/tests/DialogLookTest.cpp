// The dialogs of settings and input as a user sees them, opened from the menus and the panel:
// no text of a label, button, box or tab is cut off and every control lies inside its dialog.
// CTest runs the cases at scale 1 and again at scale 2 (QT_SCALE_FACTOR); each dialog is also
// saved as a picture ("looks/<name>-<scale>x.png" beside the test program) to look at.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>

#include <cmath>

#include "app/MainWindow.h"
#include "app/RecordingDialogs.h"
#include "app/panel/OperationPanel.h"
#include "app/settings/SettingsDialog.h"
#include "app/tests/AppTestSupport.h"
#include "dictionary/ui/UserDictionaryDialog.h"
#include "platform/testing/TestFolder.h"
#include "text/ui/CommandDialogs.h"
#include "text/ui/SentenceRowEdit.h"
#include "text/ui/SentenceRowsView.h"
#include "wave/WaveFile.h"

namespace mirelva::app {
namespace {

using testsupport::chooseFromMenu;
using testsupport::clickDialogButtonLater;
using testsupport::DialogWatcher;
using testsupport::pumpUntil;
using testsupport::typeInto;

std::string describe(const QWidget* w) {
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(w))
        text = label->text();
    else if (auto* button = qobject_cast<const QAbstractButton*>(w))
        text = button->text();
    else if (auto* box = qobject_cast<const QGroupBox*>(w))
        text = box->title();
    else if (auto* combo = qobject_cast<const QComboBox*>(w))
        text = combo->currentText();
    return (QString::fromLatin1(w->metaObject()->className()) + " \"" + text + "\"").toStdString();
}

// The size a control needs to show all of its text.
QSize neededSize(const QWidget* w) {
    if (auto* label = qobject_cast<const QLabel*>(w))
        return label->wordWrap() ? label->minimumSizeHint() : label->sizeHint();
    if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
        qobject_cast<const QTabBar*>(w))
        return w->sizeHint();
    if (qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QGroupBox*>(w))
        return w->minimumSizeHint();
    return {};
}

// Checks the visible controls of a dialog and saves its picture.
void look(QDialog* dialog, const QString& name) {
    const QRect inside = dialog->rect();
    for (const QWidget* w : dialog->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(dialog) || w->window() != dialog)
            continue;
        const QSize need = neededSize(w);
        if (need.isEmpty())
            continue;
        EXPECT_GE(w->width(), need.width()) << name.toStdString() << ": " << describe(w);
        EXPECT_GE(w->height(), need.height()) << name.toStdString() << ": " << describe(w);
        EXPECT_TRUE(inside.contains(QRect(w->mapTo(dialog, QPoint(0, 0)), w->size())))
            << name.toStdString() << ": " << describe(w) << " outside the dialog";
    }
    // The title bar shows the whole caption, in a title font a size larger than the dialog's
    // (its icon and buttons take about five lines' height).
    QFont title = dialog->font();
    title.setBold(true);
    const QFontMetrics caption(title);
    EXPECT_GE(dialog->width(),
              caption.horizontalAdvance(dialog->windowTitle()) * 6 / 5 + 5 * caption.height())
        << name.toStdString() << ": the caption " << dialog->windowTitle().toStdString();
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/looks");
    QDir().mkpath(folder);
    const int scale = int(std::lround(dialog->devicePixelRatioF()));
    EXPECT_TRUE(dialog->grab().save(QStringLiteral("%1/%2-%3x.png").arg(folder, name).arg(scale)));
}

class DialogLookTest : public ::testing::Test {
  protected:
    DialogLookTest() {
        testsupport::application();
        std::string error;
        m_temp = platform::TempFolder::open(m_folder.path(), &error);
        qputenv("MIRELVA_AUDIO", "null");
        m_frame = testsupport::startFrame(m_folder.path(), m_temp.get());
    }
    ~DialogLookTest() override { qunsetenv("MIRELVA_AUDIO_MICROPHONE"); }

    // A row holding `text` with its characters from `from` on selected.
    void typeIntoRow(const QString& text, int from) {
        text::ui::SentenceRowEdit* row = m_frame->rows()->rowEdit(0);
        QTest::mouseClick(row, Qt::LeftButton);
        typeInto(row, text);
        for (int i = from; i < text.size(); ++i)
            QTest::keyClick(row, Qt::Key_Left, Qt::ShiftModifier);
    }
    bool idle() {
        return pumpUntil([] { return !QApplication::activeModalWidget(); }, 30000);
    }

    testsupport::TestFolder m_folder;
    std::unique_ptr<platform::TempFolder> m_temp;
    std::unique_ptr<MainWindow> m_frame;
};

// Each page of the settings sheet, chosen by clicking its tab.
TEST_F(DialogLookTest, TheSettingsPages) {
    const char* pages[] = {"settings-voice", "settings-pause", "settings-movie", "settings-vst",
                           "settings-dictionary"};
    int looked = 0;
    DialogWatcher act([&](QDialog* dialog) {
        auto* sheet = qobject_cast<SettingsDialog*>(dialog);
        if (!sheet)
            return;
        QTimer::singleShot(0, sheet, [&, sheet] {
            QTabBar* tabs = sheet->findChild<QTabWidget*>()->tabBar();
            ASSERT_EQ(tabs->count(), 5);
            for (int i = 0; i < tabs->count(); ++i) {
                QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
                look(sheet, QString::fromLatin1(pages[i]));
                ++looked;
            }
            clickDialogButtonLater(sheet, QDialogButtonBox::Cancel);
        });
    });
    QTest::mouseClick(m_frame->panel()->button(1003), Qt::LeftButton);
    ASSERT_TRUE(idle());
    EXPECT_EQ(looked, 5);
}

// The word dialog over the user dictionary, opened with a word selected in a row; after the
// word is added, the list shows it.
TEST_F(DialogLookTest, TheUserDictionary) {
    typeIntoRow(QStringLiteral("ミレルバトーク"), 0);
    bool word = false, list = false;
    dictionary::ui::UserDictionaryDialog* table = nullptr;
    DialogWatcher act([&](QDialog* dialog) {
        if (auto* words = qobject_cast<dictionary::ui::WordDialog*>(dialog)) {
            QTimer::singleShot(0, words, [&, words] {
                auto* reading = words->findChild<QLineEdit*>(QStringLiteral("reading"));
                reading->setFocus();
                typeInto(reading, QStringLiteral("ミレルバトーク"));
                look(words, QStringLiteral("user-dictionary-word"));
                word = true;
                clickDialogButtonLater(words, QDialogButtonBox::Ok);
            });
        } else if (auto* t = qobject_cast<dictionary::ui::UserDictionaryDialog*>(dialog)) {
            table = t;
        }
    });
    // The list is looked at once it is in front again and holds the word.
    QTimer listWatch;
    listWatch.setInterval(20);
    QObject::connect(&listWatch, &QTimer::timeout, [&] {
        if (list || !word || !table || QApplication::activeModalWidget() != table ||
            table->findChild<QTableWidget*>()->rowCount() == 0)
            return;
        list = true;
        look(table, QStringLiteral("user-dictionary"));
        for (QPushButton* b : table->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("閉じる"))
                QTimer::singleShot(0, b, [b] { QTest::mouseClick(b, Qt::LeftButton); });
    });
    listWatch.start();
    chooseFromMenu(*m_frame, 61228);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(word);
    EXPECT_TRUE(list);
}

// The command input dialogs, opened on a row's selection; where a dialog takes text, typing
// starts in its first field: the reading dialog gets the characters, Tab, and their reading.
TEST_F(DialogLookTest, TheCommandDialogs) {
    typeIntoRow(QStringLiteral("明日は晴れ"), 3);
    const std::pair<int, const char*> dialogs[] = {
        {32826, "reading"}, {32827, "control"}, {32829, "numeral"}, {32831, "fixed-sound"}};
    for (const auto& entry : dialogs) {
        const int command = entry.first;
        const char* name = entry.second;
        bool looked = false;
        // Types what the dialog takes once it has the keyboard, as it has when it opens under a
        // window manager.
        const auto typeIntoDialog = [&](QDialog* dialog) {
            if (!dialog->findChild<QLineEdit*>())
                return;
            ASSERT_TRUE(testsupport::giveKeyboardTo(*dialog)) << name;
            QWidget* text = QApplication::focusWidget();
            ASSERT_TRUE(qobject_cast<QLineEdit*>(text)) << name;
            typeInto(text, QStringLiteral("晴れ"));
            if (command == 32826) {
                QTest::keyClick(text, Qt::Key_Tab);
                typeInto(QApplication::focusWidget(), QStringLiteral("ハレ"));
            }
        };
        DialogWatcher act([&](QDialog* dialog) {
            if (!qobject_cast<text::ui::CommandDialog*>(dialog))
                return;
            QTimer::singleShot(0, dialog, [&, dialog] {
                typeIntoDialog(dialog);
                look(dialog, QString::fromLatin1(name));
                looked = true;
                // Closed whatever went wrong above, or the test would wait on it for ever.
                clickDialogButtonLater(dialog, QDialogButtonBox::Cancel);
            });
        });
        chooseFromMenu(*m_frame, command);
        ASSERT_TRUE(idle());
        EXPECT_TRUE(looked) << name;
    }
}

// The options dialog, then the recording dialog while it records (meter and time running) from
// the null microphone, which plays a tone that rises and falls.
TEST_F(DialogLookTest, TheRecordingDialogs) {
    const std::string tone = m_folder.file("tone.wav");
    {
        std::vector<int16_t> samples(44100 * 3);
        for (size_t i = 0; i < samples.size(); ++i) {
            const double t = double(i) / 44100;
            samples[i] = int16_t(12000 * std::sin(2 * M_PI * 3 * t) * std::sin(2 * M_PI * 220 * t));
        }
        wave::WaveWriter writer;
        ASSERT_TRUE(writer.create(tone, 1, 44100));
        ASSERT_TRUE(writer.appendFrames(samples.data(), samples.size()));
        ASSERT_TRUE(writer.close());
    }
    qputenv("MIRELVA_AUDIO_MICROPHONE", QByteArray::fromStdString(tone));
    typeIntoRow(QStringLiteral("今日は良い天気です。"), 10);
    bool options = false, recording = false;
    DialogWatcher act([&](QDialog* dialog) {
        if (qobject_cast<RecordingOptionsDialog*>(dialog)) {
            QTimer::singleShot(0, dialog, [&, dialog] {
                look(dialog, QStringLiteral("recording-options"));
                options = true;
                clickDialogButtonLater(dialog, QDialogButtonBox::Ok);
            });
        } else if (qobject_cast<RecordingDialog*>(dialog)) {
            QTimer::singleShot(0, dialog, [&, dialog] {
                auto* record = dialog->findChild<QPushButton*>(QStringLiteral("record"));
                QTest::mouseClick(record, Qt::LeftButton);
                QTest::qWait(1200);
                look(dialog, QStringLiteral("recording"));
                recording = record->text() == QStringLiteral("録音停止");
                QTest::mouseClick(record, Qt::LeftButton);
                clickDialogButtonLater(dialog, QDialogButtonBox::Cancel);
            });
        }
    });
    QTest::mouseClick(m_frame->panel()->button(1001), Qt::LeftButton);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(options);
    EXPECT_TRUE(recording);
}

}  // namespace
}  // namespace mirelva::app
