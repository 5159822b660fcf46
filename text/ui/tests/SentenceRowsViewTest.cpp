// The rows window over a session without an engine, driven by mouse and keyboard events.
#include "text/ui/SentenceRowsView.h"

#include "platform/ScriptedPrompter.h"
#include "platform/TempFolder.h"
#include "platform/testing/TestFolder.h"
#include "session/EditorSession.h"
#include "synthesis/RowLimits.h"
#include "text/FragmentList.h"
#include "text/ui/SentenceRowEdit.h"
#include "text/ui/TextCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using namespace mirelva;
using namespace mirelva::text::ui;
using Texts = std::vector<std::u16string>;

namespace {

// Creates one QApplication on the first call and keeps it for the whole run, so every test can
// build widgets whatever order the tests run in. argc and argv are static because Qt requires them
// to stay valid for as long as the application object lives.
QApplication& app() {
    static int argc = 1;
    static char name[] = "text_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

class SentenceRowsViewTest : public ::testing::Test {
  protected:
    // Each call builds a fresh temporary folder, fragment list and session. The length-limit test
    // calls it again for each case, which replaces the session the old window was built on. That
    // is why the window has to be reset first.
    void SetUp() override {
        app();
        std::string error;
        m_temp = platform::TempFolder::open(m_folder.path(), &error);
        ASSERT_TRUE(m_temp) << error;
        // Fragment numbers 3 and 7 become commands 5003 and 5007 (kCmdFirstFragment plus the
        // number). 5004 has no fragment behind it.
        m_fragments = text::FragmentList({{3, u"笑い"}, {7, u"ため息"}});
        session::SessionServices s;
        s.temp = m_temp.get();
        s.prompter = &m_prompter;
        s.fragments = &m_fragments;
        // The lambda reads m_playing each time it is called, so a test can switch the playing
        // state after the window exists. It does not need to rebuild the session.
        s.isPlaying = [this] { return m_playing; };
        m_session = std::make_unique<session::EditorSession>(std::move(s));
    }

    // Destroys the view while the session, prompter and fragment list it holds references to are
    // still alive.
    void TearDown() override { m_window.reset(); }

    // A session with these rows (the given one active, nothing modified) and its window,
    // shown and active.
    void open(const Texts& rows, int active, QSize size = {400, 300}) {
        for (const auto& t : rows) {
            ASSERT_TRUE(m_session->appendRow(t));
        }
        m_session->activateRow(active, true);
        // Marking the opened rows as saved means that appending and activating them do not count
        // as edits. Every isDocumentModified check in the tests then starts from false.
        m_session->markSaved();
        m_window = std::make_unique<SentenceRowsView>(*m_session, m_prompter, m_fragments);
        m_window->resize(size);
        m_window->show();
        m_window->activateWindow();
        // Focus checks and key events need an active window. processEvents then delivers the
        // pending show and layout events before the test looks at row geometry.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        QApplication::processEvents();
        // Clears any prompts raised while opening, so that texts() later holds only what the test
        // itself caused.
        m_prompter.clear();
    }

    Texts sessionTexts() const {
        Texts out;
        for (size_t i = 0; i < m_session->rowCount(); ++i) {
            out.push_back(m_session->row(int(i)).text);
        }
        return out;
    }

    // The rows as the window shows them; each control numbered after its place.
    Texts windowTexts() const {
        Texts out;
        // Walks the rows until rowEdit returns null. On the way it checks that each edit knows its
        // own position and has control number 2000 plus that position, for example 2003 for the
        // fourth row.
        for (int i = 0; SentenceRowEdit* row = m_window->rowEdit(i); ++i) {
            EXPECT_EQ(row->rowIndex(), i);
            EXPECT_EQ(row->controlNumber(), 2000 + i);
            EXPECT_TRUE(row->isVisible()) << i;
            out.push_back(row->toPlainText().toStdU16String());
        }
        return out;
    }

    SentenceRowEdit* row(int i) const { return m_window->rowEdit(i); }

    testsupport::TestFolder m_folder;
    std::unique_ptr<platform::TempFolder> m_temp;
    platform::ScriptedPrompter m_prompter;
    text::FragmentList m_fragments;
    bool m_playing = false;
    std::unique_ptr<session::EditorSession> m_session;
    std::unique_ptr<SentenceRowsView> m_window;
};

// Builds the window over a session that has no rows, without open(). The window supplies the
// single row itself and does not mark the document modified.
TEST_F(SentenceRowsViewTest, AnEmptySessionGetsOneActiveRowAndStaysUnmodified) {
    SentenceRowsView w(*m_session, m_prompter, m_fragments);
    ASSERT_EQ(m_session->rowCount(), 1u);
    EXPECT_EQ(m_session->activeIndex(), 0);
    EXPECT_FALSE(m_session->isDocumentModified());
    ASSERT_NE(w.rowEdit(0), nullptr);
    EXPECT_EQ(w.rowEdit(1), nullptr);
}

TEST_F(SentenceRowsViewTest, TypingReachesTheSessionRow) {
    open({u"", u"いい"}, 0);
    // Counts textModified emissions. The two ASCII clicks and the three kanji should give five,
    // one per character.
    QSignalSpy modified(m_window.get(), &SentenceRowsView::textModified);
    row(0)->setFocus();
    QTest::keyClicks(row(0), QStringLiteral("ab"));
    // Characters beyond the keyboard's ASCII keys come as key events carrying their text.
    for (QChar c : QString::fromUtf8("今日は")) {
        // Each QChar here is a single UTF-16 unit, so every kanji arrives as one key event that
        // carries its text.
        QTest::sendKeyEvent(QTest::Click, row(0), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    EXPECT_EQ(m_session->row(0).text, u"ab今日は");
    EXPECT_EQ(m_session->row(1).text, u"いい");
    EXPECT_EQ(modified.count(), 5);
    EXPECT_TRUE(m_session->isDocumentModified());

    // Each keystroke is one step of the row-list undo.
    for (const char16_t* expected : {u"ab今日", u"ab今", u"ab", u"a", u""}) {
        ASSERT_TRUE(m_window->handleCommand(kCmdUndoRows));
        EXPECT_EQ(m_session->row(0).text, expected);
        // Comparing the view with the session after every undo shows that the window rebuilds its
        // rows from the session's undone state.
        EXPECT_EQ(windowTexts(), sessionTexts());
    }
    // Five keystrokes were undone in five steps, so no undo is left.
    EXPECT_FALSE(m_window->isCommandEnabled(kCmdUndoRows));
    ASSERT_TRUE(m_window->handleCommand(kCmdRedoRows));
    // A single redo brings back only the first keystroke, "a".
    EXPECT_EQ(windowTexts(), (Texts{u"a", u"いい"}));
}

TEST_F(SentenceRowsViewTest, TextReachingTheLengthLimitIsRefusedWithTheMessage) {
    struct Case {
        int before;  // characters in the row
        int pasted;  // characters pasted at its end
        bool accepted;
    };
    // The cases place the limit between 1799 and 1800 characters in total, whatever the starting
    // length. For example, 1795+4 = 1799 is kept, while 1795+5 = 1800 is refused. 0+1799 and
    // 0+1800 show the same boundary from an empty row.
    const Case cases[] = {
        {1795, 10, false}, {1795, 4, true}, {1795, 5, false}, {0, 1799, true}, {0, 1800, false},
    };
    for (const Case& c : cases) {
        // A fresh session per case; the reset at the end of the loop drops the window before this
        // call replaces the session it refers to.
        SetUp();
        const std::u16string before(size_t(c.before), u'あ');
        open({before}, 0);
        row(0)->setFocus();
        row(0)->moveCursor(QTextCursor::End);
        QApplication::clipboard()->setText(QString(c.pasted, QChar(u'い')));
        // Paste is enabled here because the caret is in a focused row and the clipboard holds
        // text.
        ASSERT_TRUE(m_window->isCommandEnabled(kCmdPaste));
        ASSERT_TRUE(m_window->handleCommand(kCmdPaste));
        // A refused paste leaves both the session row and the edit at their old length. Nothing is
        // partly inserted.
        const size_t expected = size_t(c.accepted ? c.before + c.pasted : c.before);
        EXPECT_EQ(m_session->row(0).text.size(), expected) << c.before << "+" << c.pasted;
        EXPECT_EQ(size_t(row(0)->toPlainText().size()), expected) << c.before << "+" << c.pasted;
        // The message is expected exactly once on refusal and not at all on acceptance.
        EXPECT_EQ(m_prompter.texts(),
                  c.accepted ? std::vector<std::string>{}
                             : std::vector<std::string>{"1800文字以上の文章は取り扱えません。"})
            << c.before << "+" << c.pasted;
        m_window.reset();
    }
}

TEST_F(SentenceRowsViewTest, TypingPastTheLimitIsRefusedWithTheMessage) {
    // The row starts at the limit itself, so any further character goes over it.
    open({std::u16string(synthesis::kMaxRowChars, u'あ')}, 0);
    row(0)->setFocus();
    row(0)->moveCursor(QTextCursor::End);
    QTest::keyClicks(row(0), QStringLiteral("x"));
    EXPECT_EQ(m_session->row(0).text.size(), synthesis::kMaxRowChars);
    EXPECT_EQ(size_t(row(0)->toPlainText().size()), synthesis::kMaxRowChars);
    EXPECT_EQ(m_prompter.texts(), std::vector<std::string>{"1800文字以上の文章は取り扱えません。"});
}

TEST_F(SentenceRowsViewTest, DoubleClickBelowTheRowsAddsARowWhenTheLastHasText) {
    open({u"あ"}, 0);
    // Twenty pixels below the only row is empty window area, not part of any row.
    const QPoint below(100, row(0)->geometry().bottom() + 20);
    QTest::mouseDClick(m_window.get(), Qt::LeftButton, {}, below);
    EXPECT_EQ(sessionTexts(), (Texts{u"あ", u""}));
    EXPECT_EQ(windowTexts(), sessionTexts());
    EXPECT_EQ(m_session->activeIndex(), 1);
    EXPECT_TRUE(row(1)->hasFocus());
    EXPECT_FALSE(m_session->isDocumentModified());  // a double click leaves the flag

    // The new last row is empty: a second double click adds nothing.
    QTest::mouseDClick(m_window.get(), Qt::LeftButton, {},
                       QPoint(100, row(1)->geometry().bottom() + 20));
    EXPECT_EQ(m_session->rowCount(), 2u);
    // Undo takes the added row away again.
    ASSERT_TRUE(m_window->handleCommand(kCmdUndoRows));
    EXPECT_EQ(windowTexts(), (Texts{u"あ"}));
}

TEST_F(SentenceRowsViewTest, RowCommandsKeepSessionAndWindowInStep) {
    open({u"あ", u"い", u"う"}, 1);
    struct Step {
        int command;
        platform::PromptAnswer answer;
        Texts rows;
        int active;
    };
    using A = platform::PromptAnswer;
    // Starting with row 1 active, an insert puts an empty row at index 1 and keeps it active. A
    // second insert on that empty row changes nothing, yet handleCommand still returns true.
    // Deleting the last row makes the previous row active (3 to 2). Undoing an add returns the
    // active index to where it was before the add (3 back to 1). The four undos take back, in
    // reverse order, the delete, the add, the delete and the insert.
    const Step steps[] = {
        {kCmdInsertRow, A::Yes, {u"あ", u"", u"い", u"う"}, 1},
        {kCmdInsertRow, A::Yes, {u"あ", u"", u"い", u"う"}, 1},  // disabled on an empty row
        {kCmdUndoRows, A::Yes, {u"あ", u"い", u"う"}, 1},
        {kCmdRedoRows, A::Yes, {u"あ", u"", u"い", u"う"}, 1},
        {kCmdDeleteRow, A::No, {u"あ", u"", u"い", u"う"}, 1},
        {kCmdDeleteRow, A::Yes, {u"あ", u"い", u"う"}, 1},
        {kCmdAddRow, A::Yes, {u"あ", u"い", u"う", u""}, 3},
        {kCmdAddRow, A::Yes, {u"あ", u"い", u"う", u""}, 3},  // disabled: last row empty
        {kCmdDeleteRow, A::Yes, {u"あ", u"い", u"う"}, 2},
        {kCmdUndoRows, A::Yes, {u"あ", u"い", u"う", u""}, 3},
        {kCmdUndoRows, A::Yes, {u"あ", u"い", u"う"}, 1},
        {kCmdUndoRows, A::Yes, {u"あ", u"", u"い", u"う"}, 1},
        {kCmdUndoRows, A::Yes, {u"あ", u"い", u"う"}, 1},
        {kCmdUndoRows, A::Yes, {u"あ", u"い", u"う"}, 1},  // nothing left to undo
        {kCmdRedoRows, A::Yes, {u"あ", u"", u"い", u"う"}, 1},
    };
    QSignalSpy activated(m_window.get(), &SentenceRowsView::rowActivated);
    int n = 0;
    for (const Step& s : steps) {
        m_prompter.clear();
        // Only deleting asks a question, so only deletes get a queued answer. The confirmation
        // text is checked even when the answer is No.
        if (s.command == kCmdDeleteRow) {
            m_prompter.queueAnswer(s.answer);
        }
        EXPECT_TRUE(m_window->handleCommand(s.command)) << n;
        EXPECT_EQ(sessionTexts(), s.rows) << "step " << n;
        EXPECT_EQ(windowTexts(), s.rows) << "step " << n;
        EXPECT_EQ(m_session->activeIndex(), s.active) << "step " << n;
        // After each command, focus follows the session's active row.
        EXPECT_TRUE(row(s.active)->hasFocus()) << "step " << n;
        if (s.command == kCmdDeleteRow) {
            EXPECT_EQ(m_prompter.texts(),
                      std::vector<std::string>{"入力欄を削除してよろしいですか？"});
        }
        ++n;
    }
    EXPECT_GT(activated.count(), 0);
    // The last emission comes from the final redo, which leaves row 1 active.
    EXPECT_EQ(activated.last().at(0).toInt(), 1);
}

TEST_F(SentenceRowsViewTest, RefreshAfterClearingTheSessionShowsOneEmptyRowWithoutHistory) {
    // Twelve rows in a 120-pixel-high window, so a scroll position of 50 is reachable. The insert
    // leaves an undo step that refresh must discard.
    open(Texts(12, u"あ"), 3, {300, 120});
    ASSERT_TRUE(m_window->handleCommand(kCmdInsertRow));
    m_window->setScrollPosition(50);
    m_session->clearRows();
    m_window->refresh();
    EXPECT_EQ(windowTexts(), (Texts{u""}));
    EXPECT_EQ(m_session->activeIndex(), 0);
    EXPECT_EQ(m_window->scrollPosition(), 0);
    EXPECT_FALSE(m_window->isCommandEnabled(kCmdUndoRows));
    EXPECT_FALSE(m_session->isDocumentModified());
}

TEST_F(SentenceRowsViewTest, DeletingTheOnlyRowLeavesOneNewEmptyActiveRow) {
    open({u"あ"}, 0);
    ASSERT_TRUE(m_window->handleCommand(kCmdDeleteRow));
    EXPECT_EQ(windowTexts(), (Texts{u""}));
    EXPECT_EQ(m_session->activeIndex(), 0);
    EXPECT_TRUE(row(0)->hasFocus());
}

TEST_F(SentenceRowsViewTest, FocusAndGutterClicksActivateRows) {
    open({u"あ", u"い", u"う"}, 0);
    QSignalSpy activated(m_window.get(), &SentenceRowsView::rowActivated);
    // Clicking inside a row's text area activates that row and emits rowActivated once, with its
    // index.
    QTest::mouseClick(row(2)->viewport(), Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_EQ(m_session->activeIndex(), 2);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toInt(), 2);

    // The gutter beside another row activates it; beside the active row it turns rows off.
    const int y1 = row(1)->geometry().center().y();
    // x = 10 lies left of the rows, which start at kGutterWidth, so this click lands in the gutter
    // beside row 1.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(10, y1));
    EXPECT_EQ(m_session->activeIndex(), 1);
    EXPECT_TRUE(row(1)->hasFocus());
    // A second gutter click beside the now active row sets the active index to -1. Focus moves to
    // the window, and Delete Row turns off.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(10, y1));
    EXPECT_EQ(m_session->activeIndex(), -1);
    EXPECT_TRUE(m_window->hasFocus());
    ASSERT_EQ(activated.count(), 3);
    EXPECT_EQ(activated.at(1).at(0).toInt(), 1);
    EXPECT_EQ(activated.at(2).at(0).toInt(), -1);
    EXPECT_FALSE(m_window->isCommandEnabled(kCmdDeleteRow));
}

TEST_F(SentenceRowsViewTest, PlaybackHighlightColoursThePlayedRowAndRestoresTheScroll) {
    Texts rows(30, u"あいうえお");
    open(rows, 0, {300, 150});
    m_window->setScrollPosition(40);
    // With no active row, the view scrolls to bring the played row into view.
    m_session->activateRow(-1, false);
    m_window->setPlaybackHighlight(20);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(row(i)->background(),
                  i == 20 ? SentenceRowsView::playingColour() : SentenceRowsView::rowColour(i))
            << i;
    }
    // No row active: the played row's top is in view.
    EXPECT_GE(row(20)->y(), 0);
    EXPECT_LT(row(20)->y(), m_window->height());
    m_window->setPlaybackHighlight(21);
    EXPECT_EQ(row(20)->background(), SentenceRowsView::rowColour(20));
    EXPECT_EQ(row(21)->background(), SentenceRowsView::playingColour());

    // Ending the highlight restores the played row's colour and the scroll position it had before
    // (40).
    m_window->setPlaybackHighlight(-1);
    EXPECT_EQ(row(21)->background(), SentenceRowsView::rowColour(21));
    EXPECT_EQ(m_window->scrollPosition(), 40);
}

TEST_F(SentenceRowsViewTest, RowsAlternateTheirColours) {
    // Colours depend only on whether the row index is even or odd.
    EXPECT_EQ(SentenceRowsView::rowColour(0), QColor(166, 194, 241));
    EXPECT_EQ(SentenceRowsView::rowColour(1), QColor(214, 220, 246));
    EXPECT_EQ(SentenceRowsView::rowColour(2), QColor(166, 194, 241));
}

TEST_F(SentenceRowsViewTest, WheelScrollsSixteenPixelsPerNotch) {
    open(Texts(40, u"あ"), 0, {300, 120});
    auto turn = [&](int delta) {
        QWheelEvent e(QPointF(100, 50), m_window->mapToGlobal(QPointF(100, 50)), QPoint(),
                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(m_window.get(), &e);
    };
    // One notch (120) moves 16 pixels. A half notch of -60 is held until the next -60 completes
    // it, giving 32. Then +240 is two notches up, 32 - 32 = 0, and a further notch up is clamped
    // at the top.
    turn(-120);
    EXPECT_EQ(m_window->scrollPosition(), 16);
    turn(-60);
    EXPECT_EQ(m_window->scrollPosition(), 16);  // half a notch waits
    turn(-60);
    EXPECT_EQ(m_window->scrollPosition(), 32);
    turn(240);
    EXPECT_EQ(m_window->scrollPosition(), 0);
    turn(120);
    EXPECT_EQ(m_window->scrollPosition(), 0);  // not above the top

    // A row passes its wheel turns on to the window.
    QWheelEvent e(QPointF(5, 5), row(0)->viewport()->mapToGlobal(QPointF(5, 5)), QPoint(),
                  QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent to row 0's text area rather than to the window. The window still scrolls 16 pixels from
    // 0.
    QApplication::sendEvent(row(0)->viewport(), &e);
    EXPECT_EQ(m_window->scrollPosition(), 16);
}

TEST_F(SentenceRowsViewTest, TheCaretStaysInView) {
    open(Texts(40, u"あ"), 0, {300, 120});
    QTest::mouseClick(row(30)->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    row(30)->setFocus();
    // Moving the caret in a row below the window brings its line to the top.
    row(30)->moveCursor(QTextCursor::End);
    EXPECT_GT(m_window->scrollPosition(), 0);
    // The caret's top in window coordinates is its rectangle in the row plus the row's own offset.
    // It must leave a full line of room above the window's bottom.
    const int top = row(30)->cursorRect().top() + row(30)->y();
    EXPECT_GE(top, 0);
    EXPECT_LE(top, m_window->height() - m_window->lineHeight());
}

TEST_F(SentenceRowsViewTest, FragmentCommandsInsertTheNameInBrackets) {
    open({u"あ"}, 0);
    row(0)->setFocus();
    row(0)->moveCursor(QTextCursor::End);
    ASSERT_TRUE(m_window->isCommandEnabled(5003));
    // The fragment name goes in at the caret between full-width angle brackets.
    EXPECT_TRUE(m_window->handleCommand(5003));
    EXPECT_EQ(m_session->row(0).text, u"あ＜笑い＞");
    EXPECT_FALSE(m_window->handleCommand(5004));  // no such fragment

    QMenu menu;
    m_window->fillRowMenu(menu, true);
    QMenu* sub = nullptr;
    for (QAction* a : menu.actions()) {
        // The submenu is matched by its displayed title. Each fragment action carries its command
        // number as data.
        if (a->menu() && a->text() == QString::fromUtf8("非言語音")) {
            sub = a->menu();
        }
    }
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->actions().size(), 2);
    EXPECT_EQ(sub->actions()[1]->text(), QString::fromUtf8("ため息"));
    EXPECT_EQ(sub->actions()[1]->data().toInt(), 5007);
    EXPECT_TRUE(sub->isEnabled());

    // From the window with no active row the submenu is off, and so is the fragment command.
    m_session->activateRow(-1, false);
    QMenu fromWindow;
    m_window->fillRowMenu(fromWindow, false);
    for (QAction* a : fromWindow.actions()) {
        if (a->menu()) {
            EXPECT_FALSE(a->menu()->isEnabled());
        }
    }
    EXPECT_FALSE(m_window->isCommandEnabled(5003));
}

TEST_F(SentenceRowsViewTest, TheRowMenuFollowsTheEditMenusOrder) {
    open({u"あ"}, 0);
    QMenu menu;
    m_window->fillRowMenu(menu, true);
    // The groups between separators, by command number; -1 stands for the fragment submenu.
    std::vector<std::vector<int>> seen(1);
    for (QAction* a : menu.actions()) {
        if (a->isSeparator()) {
            seen.emplace_back();
        } else {
            seen.back().push_back(a->menu() ? -1 : a->data().toInt());
        }
    }
    const std::vector<std::vector<int>> expected = {
        {kCmdAddRow, kCmdInsertRow, kCmdDeleteRow},
        {-1},
        {kCmdUndoRows, kCmdRedoRows},
        {kCmdCut, kCmdCopy, kCmdPaste},
        {kCmdSpeechSettings, kCmdPauseSettings, kCmdAddUserWord},
        {kCmdInsertReading, kCmdInsertControl, kCmdInsertNumeral, kCmdInsertFixedSound}};
    EXPECT_EQ(seen, expected);
}

TEST_F(SentenceRowsViewTest, TheRowMenuDisablesTheDialogCommandsWhilePlaying) {
    open({u"あ"}, 0);
    const int dialogCommands[] = {kCmdInsertReading,    kCmdInsertControl,  kCmdInsertNumeral,
                                  kCmdInsertFixedSound, kCmdSpeechSettings, kCmdPauseSettings,
                                  kCmdAddUserWord};
    for (bool playing : {false, true}) {
        // The session reads this flag through the isPlaying lambda, so a menu built after the
        // change sees the new state.
        m_playing = playing;
        QMenu menu;
        m_window->fillRowMenu(menu, true);
        for (int id : dialogCommands) {
            bool found = false;
            for (QAction* a : menu.actions()) {
                if (a->data().toInt() == id) {
                    found = true;
                    EXPECT_EQ(a->isEnabled(), !playing) << id;
                }
            }
            EXPECT_TRUE(found) << id;
            // The view returns false for these because the frame handles them, whether or not
            // playback is running.
            EXPECT_FALSE(m_window->handleCommand(id)) << id;  // the frame's business
        }
    }
}

TEST_F(SentenceRowsViewTest, RendersToAnImage) {
    open({u"今日は良い天気です。", u"明日は雨が降るでしょう。", u"＜笑い＞ふふ",
          u"長い文章は入力欄の幅で折り返され、入力欄はその行数に合わせて高くなります。"
          u"スクロールバーはすべての入力欄の高さに合わせて動きます。",
          u""},
         1, {420, 200});
    // Row 2 is shown as playing while row 1 stays active, so both colourings appear in the image.
    m_window->setPlaybackHighlight(2);
    QApplication::processEvents();
    const QImage image = m_window->grab().toImage();
    ASSERT_FALSE(image.isNull());
    // The picture is written into the build folder so that it can be looked at. The test itself
    // only checks that the save succeeded.
    const std::string path = std::string(MIRELVA_BUILD_DIR) + "/tests/SentenceRowsView.png";
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
    EXPECT_TRUE(std::filesystem::exists(path));
    // Rows stack without gaps beside the gutter; the long row wraps and grows.
    for (int i = 0; i + 1 < 5; ++i) {
        EXPECT_EQ(row(i)->x(), SentenceRowsView::kGutterWidth);
        // QRect::bottom() is top + height - 1, so bottom + 1 is the first pixel after a row.
        // Equality means the rows stack with no gap.
        EXPECT_EQ(row(i + 1)->y(), row(i)->geometry().bottom() + 1) << i;
    }
    // A one-line row is at least one line plus 8 pixels high but less than two lines. The long row
    // wraps and grows past two lines.
    EXPECT_GE(row(0)->height(), m_window->lineHeight() + 8);
    EXPECT_LT(row(0)->height(), 2 * m_window->lineHeight());
    EXPECT_GT(row(3)->height(), 2 * m_window->lineHeight());
    // The active row's gutter cell carries the active colour.
    EXPECT_EQ(image.pixelColor(10, row(1)->geometry().center().y()),
              SentenceRowsView::activeGutterColour());
}

}  // namespace
