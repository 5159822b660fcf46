// The Edit menu's dialogs as a user meets them. The command input dialogs, opened with a row
// active, are filled with the keyboard, refuse bad input with a message while staying open, and
// put their command in place of the row's selection, where the row undo takes it back out. The
// user dictionary takes a word from the row's selection and the next synthesis speaks it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "app/MainWindow.h"
#include "app/panel/OperationPanel.h"
#include "app/tests/AppTestSupport.h"
#include "dictionary/UserDictionaryEditor.h"
#include "dictionary/ui/UserDictionaryDialog.h"
#include "phonelist/PhoneList.h"
#include "platform/testing/TestFolder.h"
#include "text/CommandInput.h"
#include "text/ui/CommandDialogs.h"
#include "text/ui/SentenceRowEdit.h"
#include "text/ui/SentenceRowsView.h"

namespace mirelva::app {
namespace {

using testsupport::chooseFromMenu;
using testsupport::clickDialogButtonLater;
using testsupport::DialogWatcher;
using testsupport::pressSynthesize;
using testsupport::pumpUntil;
using testsupport::typeInto;

// Picks the `steps`-th entry after the first of a combo box with the keyboard.
void pickWithKeys(QComboBox* combo, int steps) {
    combo->setFocus();
    for (int i = 0; i < steps; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
}

struct DialogCase {
    const char* name;
    int command;
    // Fills the dialog; `attempt` counts the OKs so far (a case may first enter bad input).
    std::function<void(QDialog*, int attempt)> fill;
    std::vector<std::string> messages;  // the refusals expected before the last OK
    const char* inserted;               // the row's text afterwards ("あい" + command + "う")
};
void PrintTo(const DialogCase& c, std::ostream* os) {
    *os << c.name;
}

class EditMenuDialogsTest : public ::testing::Test {
  protected:
    EditMenuDialogsTest() {
        testsupport::application();
        std::string error;
        m_temp = platform::TempFolder::open(m_folder.path(), &error);
        qputenv("MIRELVA_AUDIO", "null");
    }
    testsupport::TestFolder m_folder;
    std::unique_ptr<platform::TempFolder> m_temp;
};

class CommandDialogTest : public EditMenuDialogsTest,
                          public ::testing::WithParamInterface<DialogCase> {};

TEST_P(CommandDialogTest, TheCommandReplacesTheSelectionAndUndoTakesItOut) {
    const DialogCase& c = GetParam();
    auto frame = testsupport::startFrame(m_folder.path(), m_temp.get());
    text::ui::SentenceRowEdit* row = frame->rows()->rowEdit(0);
    row->setFocus();
    typeInto(row, QStringLiteral("あいXう"));
    // "X" selected: the command takes its place.
    QTextCursor cursor = row->textCursor();
    cursor.setPosition(2);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    row->setTextCursor(cursor);

    std::vector<std::string> messages;
    int attempts = 0;
    QDialog* commandDialog = nullptr;
    DialogWatcher act([&](QDialog* dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            messages.push_back(box->text().toStdString());
            QTimer::singleShot(0, box, [box] {
                if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                    QTest::mouseClick(ok, Qt::LeftButton);
            });
            return;
        }
        commandDialog = dialog;
    });
    // Each time the dialog is (still) up with no message over it: fill it and press OK.
    QTimer driver;
    driver.setInterval(30);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (!commandDialog || QApplication::activeModalWidget() != commandDialog)
            return;
        c.fill(commandDialog, attempts++);
        clickDialogButtonLater(commandDialog, QDialogButtonBox::Ok);
    });
    driver.start();
    chooseFromMenu(*frame, c.command);
    ASSERT_TRUE(pumpUntil([&] { return !QApplication::activeModalWidget(); }, 10000));
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(frame->session().row(0).text, QString::fromUtf8(c.inserted).toStdU16String());

    // The row's undo (Alt+Backspace) brings the row back as it was.
    ASSERT_TRUE(testsupport::giveKeyboardTo(*frame));
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_EQ(frame->session().row(0).text, u"あいXう");
}

TEST_F(EditMenuDialogsTest, CancelLeavesTheRowAsItWas) {
    auto frame = testsupport::startFrame(m_folder.path(), m_temp.get());
    text::ui::SentenceRowEdit* row = frame->rows()->rowEdit(0);
    row->setFocus();
    typeInto(row, QStringLiteral("あいう"));
    for (int command : {32826, 32827, 32829, 32831}) {
        DialogWatcher cancel([](QDialog* dialog) {
            if (dialog->findChild<QDialogButtonBox*>())
                clickDialogButtonLater(dialog, QDialogButtonBox::Cancel);
        });
        chooseFromMenu(*frame, command);
        EXPECT_EQ(frame->session().row(0).text, u"あいう") << command;
    }
}

// The consonants (or vowels) that begin the moras of the active row's pitch model, by name:
// マギカ is "mgk", マホウ "mh-".
std::string spokenPhones(MainWindow& frame) {
    std::string out;
    for (const auto& segment : frame.session().editor().model().segments)
        out += phonelist::phoneCodeName(segment.code);
    return out;
}

QPushButton* buttonNamed(QDialog* dialog, const char* text) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == QString::fromUtf8(text))
            return b;
    }
    return nullptr;
}

// A word added from the row's selection changes the next synthesis at once; deleted, the
// reading is the engine's own again.
TEST_F(EditMenuDialogsTest, AUserWordAddedFromTheRowIsSpokenAndDeletedAgain) {
    auto frame = testsupport::startFrame(m_folder.path(), m_temp.get());
    text::ui::SentenceRowEdit* row = frame->rows()->rowEdit(0);
    row->setFocus();
    typeInto(row, QStringLiteral("魔法少女です。"));
    pressSynthesize(*frame);
    const std::string before = spokenPhones(*frame);
    ASSERT_NE(before.find("mh"), std::string::npos) << before;

    QTextCursor cursor = row->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    row->setTextCursor(cursor);
    QString presetSurface;
    int listed = -1;
    DialogWatcher add([&](QDialog* dialog) {
        if (qobject_cast<dictionary::ui::WordDialog*>(dialog)) {
            presetSurface = dialog->findChild<QLineEdit*>(QStringLiteral("surface"))->text();
            auto* reading = dialog->findChild<QLineEdit*>(QStringLiteral("reading"));
            reading->setFocus();
            typeInto(reading, QStringLiteral("マギカ"));
            clickDialogButtonLater(dialog, QDialogButtonBox::Ok);
        }
    });
    QTimer closer;
    closer.setInterval(30);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* list =
            qobject_cast<dictionary::ui::UserDictionaryDialog*>(QApplication::activeModalWidget());
        // The list shows the word once the word dialog's add has come back.
        if (list && listed < 0 && list->findChild<QTableWidget*>()->rowCount() > 0) {
            listed = list->findChild<QTableWidget*>()->rowCount();
            QTest::mouseClick(buttonNamed(list, "閉じる"), Qt::LeftButton);
        }
    });
    closer.start();
    chooseFromMenu(*frame, 61228);
    ASSERT_TRUE(
        pumpUntil([&] { return listed >= 0 && !QApplication::activeModalWidget(); }, 10000));
    EXPECT_EQ(presetSurface, QStringLiteral("魔法少女"));
    EXPECT_EQ(listed, 1);
    closer.stop();

    ASSERT_TRUE(testsupport::giveKeyboardTo(*frame));
    pressSynthesize(*frame);
    const std::string taught = spokenPhones(*frame);
    EXPECT_NE(taught.find("mgk"), std::string::npos) << taught;

    // No selection now: the list opens alone; the word is selected and deleted.
    cursor.clearSelection();
    row->setTextCursor(cursor);
    bool deleted = false;
    DialogWatcher remove([&](QDialog* dialog) {
        auto* list = qobject_cast<dictionary::ui::UserDictionaryDialog*>(dialog);
        if (!list)
            return;
        QTimer::singleShot(0, list, [list, &deleted] {
            auto* table = list->findChild<QTableWidget*>();
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                              table->visualItemRect(table->item(0, 0)).center());
            QTest::mouseClick(buttonNamed(list, "削除"), Qt::LeftButton);
            deleted = table->rowCount() == 0;
            QTest::mouseClick(buttonNamed(list, "閉じる"), Qt::LeftButton);
        });
    });
    chooseFromMenu(*frame, 61228);
    ASSERT_TRUE(pumpUntil([&] { return !QApplication::activeModalWidget(); }, 10000));
    EXPECT_TRUE(deleted);
    ASSERT_TRUE(testsupport::giveKeyboardTo(*frame));
    pressSynthesize(*frame);
    EXPECT_EQ(spokenPhones(*frame), before);
}

// With a dictionary file the engine could not read at start, the user is told so at start and
// again when a word cannot be added (not that the word is wrong); the file stays as it was.
TEST_F(EditMenuDialogsTest, ADictionaryThatWasNotReadSaysSoWhenAWordIsAdded) {
    const std::string damaged = "MirelvaTalk user dictionary 1\n御坂\tみさか\t2\n";
    const std::string path = m_folder.write("UserDict.lad", damaged);
    std::vector<std::string> messages;
    DialogWatcher act([&](QDialog* dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            messages.push_back(box->text().toStdString());
            QTimer::singleShot(0, box, [box] {
                if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                    QTest::mouseClick(ok, Qt::LeftButton);
            });
        } else if (qobject_cast<dictionary::ui::WordDialog*>(dialog)) {
            QTimer::singleShot(0, dialog, [dialog] {
                auto* surface = dialog->findChild<QLineEdit*>(QStringLiteral("surface"));
                surface->setFocus();
                typeInto(surface, QStringLiteral("初音"));
                auto* reading = dialog->findChild<QLineEdit*>(QStringLiteral("reading"));
                reading->setFocus();
                typeInto(reading, QStringLiteral("ハツネ"));
                clickDialogButtonLater(dialog, QDialogButtonBox::Ok);
            });
        } else if (auto* list = qobject_cast<dictionary::ui::UserDictionaryDialog*>(dialog)) {
            QTimer::singleShot(
                0, list, [list] { QTest::mouseClick(buttonNamed(list, "新規"), Qt::LeftButton); });
        }
    });
    auto frame = testsupport::startFrame(m_folder.path(), m_temp.get());
    ASSERT_TRUE(pumpUntil([&] { return !messages.empty(); }, 5000));
    EXPECT_EQ(messages[0].rfind("ユーザー辞書を読み込めません。", 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find(path + ": line 2: "), std::string::npos) << messages[0];

    QTimer closer;
    closer.setInterval(30);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* list =
            qobject_cast<dictionary::ui::UserDictionaryDialog*>(QApplication::activeModalWidget());
        if (list && messages.size() >= 2)
            QTest::mouseClick(buttonNamed(list, "閉じる"), Qt::LeftButton);
    });
    closer.start();
    chooseFromMenu(*frame, 61228);
    ASSERT_TRUE(pumpUntil(
        [&] { return messages.size() >= 2 && !QApplication::activeModalWidget(); }, 10000));
    EXPECT_EQ(messages[1], std::string(dictionary::kDictionaryNotWrittenMessage) + "\n" + path);
    EXPECT_EQ(platform::readWholeFile(path), damaged);
}

void typeIntoEdit(QDialog* dialog, const char* name, const char* text) {
    auto* edit = dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    typeInto(edit, QString::fromUtf8(text));
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, CommandDialogTest,
    ::testing::Values(
        DialogCase{"Reading",
                   32826,
                   [](QDialog* d, int attempt) {
                       const char* readings[] = {"", "まぎか", "マギカ"};
                       typeIntoEdit(d, "text", "魔法少女");
                       typeIntoEdit(d, "reading", readings[std::min(attempt, 2)]);
                   },
                   {text::kReadingMissingMessage, text::kReadingNotKatakanaMessage},
                   "あい＜発音：魔法少女：マギカ＞う"},
        DialogCase{"ControlCommand",
                   32827,
                   [](QDialog* d, int) {
                       pickWithKeys(d->findChild<QComboBox*>(QStringLiteral("command")), 1);
                       pickWithKeys(d->findChild<QComboBox*>(QStringLiteral("value")), 7);
                   },
                   {},
                   "あい＜速さ７＞う"},
        DialogCase{"NumeralReading",
                   32829,
                   [](QDialog* d, int attempt) {
                       typeIntoEdit(d, "text", attempt == 0 ? "12-34" : "１２34");
                       auto* digitByDigit =
                           d->findChild<QRadioButton*>(QStringLiteral("digitByDigit"));
                       digitByDigit->setFocus();
                       QTest::keyClick(digitByDigit, Qt::Key_Space);
                   },
                   {text::kNotAlphanumericMessage},
                   "あい＜棒読み：１２34＞う"},
        DialogCase{"FixedSound",
                   32831,
                   [](QDialog* d, int) {
                       // 矩形波(ピ), ミ, 400ms: 16 + 4 x 2 + 1.
                       pickWithKeys(d->findChild<QComboBox*>(QStringLiteral("kind")), 1);
                       pickWithKeys(d->findChild<QComboBox*>(QStringLiteral("detail")), 4);
                       pickWithKeys(d->findChild<QComboBox*>(QStringLiteral("length")), 1);
                   },
                   {},
                   "あい＜定型音25＞う"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirelva::app
