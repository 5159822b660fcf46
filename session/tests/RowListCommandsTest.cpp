// The session's row-list commands and their undo history, without an engine.
#include "platform/ScriptedPrompter.h"
#include "platform/TempFolder.h"
#include "platform/testing/TestFolder.h"
#include "session/EditorSession.h"
#include "synthesis/RowLimits.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using namespace mirelva;
using namespace mirelva::session;
using namespace mirelva::synthesis;

namespace {

// Builds a session with only a temp folder and a prompter, which is all the row-list commands
// need.
class RowListCommandsTest : public ::testing::Test {
  protected:
    // Tests call SetUp again per case to start from a new temp folder, a new session and an empty
    // prompter.
    void SetUp() override {
        std::string error;
        m_temp = platform::TempFolder::open(m_folder.path(), &error);
        ASSERT_TRUE(m_temp) << error;
        SessionServices s;
        s.temp = m_temp.get();
        m_prompter.clear();
        s.prompter = &m_prompter;
        m_session = std::make_unique<EditorSession>(std::move(s));
    }

    // Rows with the given texts, the given one active, history and flags cleared.
    void makeRows(std::initializer_list<const char16_t*> texts, int active) {
        for (const char16_t* t : texts) {
            ASSERT_TRUE(session().appendRow(t));
        }
        session().activateRow(active, true);
        session().markSaved();
    }

    std::vector<std::u16string> texts() const {
        std::vector<std::u16string> out;
        for (size_t i = 0; i < m_session->rowCount(); ++i) {
            out.push_back(m_session->row(int(i)).text);
        }
        return out;
    }

    EditorSession& session() { return *m_session; }

    testsupport::TestFolder m_folder;
    std::unique_ptr<platform::TempFolder> m_temp;
    platform::ScriptedPrompter m_prompter;
    std::unique_ptr<EditorSession> m_session;
};

using Texts = std::vector<std::u16string>;

// By the table, add needs text in the last row, insert needs text in the active row, and delete
// needs an active row; with -1 none is active.
TEST_F(RowListCommandsTest, EnablingFollowsTheTextOfTheLastAndActiveRows) {
    struct Case {
        std::vector<const char16_t*> rows;
        int active;
        bool add, insert, remove;
    };
    const Case cases[] = {
        {{u"あ"}, 0, true, true, true},           {{u""}, 0, false, false, true},
        {{u"あ", u""}, 0, false, true, true},     {{u"", u"い"}, 0, true, false, true},
        {{u"あ", u"い"}, -1, true, false, false},
    };
    for (const Case& c : cases) {
        SetUp();
        for (const char16_t* t : c.rows) {
            ASSERT_TRUE(session().appendRow(t));
        }
        session().activateRow(c.active, false);
        EXPECT_EQ(session().canAddRow(), c.add) << c.rows.size() << " " << c.active;
        EXPECT_EQ(session().canInsertRow(), c.insert) << c.rows.size() << " " << c.active;
        EXPECT_EQ(session().canDeleteRow(), c.remove) << c.rows.size() << " " << c.active;
        // addRow succeeds exactly when canAddRow said so, and then adds one row.
        EXPECT_EQ(session().addRow({}, true), c.add);
        if (c.add) {
            EXPECT_EQ(session().rowCount(), c.rows.size() + 1);
        }
    }
}

TEST_F(RowListCommandsTest, AddAppendsAnActiveRowAndDoubleClickLeavesTheFlag) {
    makeRows({u"あ"}, 0);
    // With false as its second argument the appended row leaves the document unmodified; the later
    // add with true follows a text edit, which does modify it.
    ASSERT_TRUE(session().addRow({}, false));
    EXPECT_EQ(texts(), (Texts{u"あ", u""}));
    EXPECT_EQ(session().activeIndex(), 1);
    EXPECT_FALSE(session().isDocumentModified());

    ASSERT_TRUE(session().editRowText(1, u"い", {}));
    ASSERT_TRUE(session().addRow({}, true));
    EXPECT_EQ(session().activeIndex(), 2);
    EXPECT_TRUE(session().isDocumentModified());
}

TEST_F(RowListCommandsTest, InsertPutsAnEmptyRowBeforeTheActiveRowAndActivatesIt) {
    makeRows({u"あ", u"い", u"う"}, 1);
    // The active row's data object itself moves to index 2 on insert and comes back to index 1 on
    // undo, compared by pointer.
    const SentenceData* wasActive = session().row(1).data.get();
    ASSERT_TRUE(session().insertRow({}));
    EXPECT_EQ(texts(), (Texts{u"あ", u"", u"い", u"う"}));
    EXPECT_EQ(session().activeIndex(), 1);
    EXPECT_EQ(session().row(2).data.get(), wasActive);
    EXPECT_TRUE(session().isDocumentModified());

    ASSERT_TRUE(session().undoRows({}));
    EXPECT_EQ(texts(), (Texts{u"あ", u"い", u"う"}));
    EXPECT_EQ(session().activeIndex(), 1);
    EXPECT_EQ(session().row(1).data.get(), wasActive);
}

TEST_F(RowListCommandsTest, DeleteActivatesTheRowNowAtTheIndexOrTheLast) {
    struct Case {
        int active;
        Texts after;
        int activeAfter;
    };
    // Deleting row 0 or 1 activates whatever row now takes that index; deleting the last (2)
    // activates the new last, 1.
    const Case cases[] = {
        {0, {u"い", u"う"}, 0},
        {1, {u"あ", u"う"}, 1},
        {2, {u"あ", u"い"}, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        makeRows({u"あ", u"い", u"う"}, c.active);
        EXPECT_TRUE(session().deleteActiveRow({}));
        EXPECT_EQ(texts(), c.after) << c.active;
        EXPECT_EQ(session().activeIndex(), c.activeAfter) << c.active;
        EXPECT_TRUE(session().canUndoRows());
        EXPECT_TRUE(session().isDocumentModified());
    }
    // With no active row there is nothing to delete, so the command returns false.
    session().activateRow(-1, false);
    EXPECT_FALSE(session().deleteActiveRow({}));
}

TEST_F(RowListCommandsTest, DeletingTheOnlyRowLeavesOneNewEmptyActiveRow) {
    makeRows({u"あ"}, 0);
    // The only row is replaced by a new empty row with a different data object, so a row is always
    // left.
    const SentenceData* old = session().row(0).data.get();
    ASSERT_TRUE(session().deleteActiveRow({}));
    ASSERT_EQ(session().rowCount(), 1u);
    EXPECT_EQ(session().row(0).text, u"");
    EXPECT_NE(session().row(0).data.get(), nullptr);
    EXPECT_NE(session().row(0).data.get(), old);
    EXPECT_EQ(session().activeIndex(), 0);
}

TEST_F(RowListCommandsTest, UndoOfADeleteBringsBackTheRowsStateAndItsFilesLiveUntilReleased) {
    makeRows({u"あ", u"い"}, 1);
    // Gives the row a wave file in the test folder and a pitch flag, both of which undo must bring
    // back.
    session().setActiveRowWavePath(m_folder.write("W1.tmp", "wave"));
    session().setRowPitchEdited(1, true);
    SentenceData* data = session().row(1).data.get();
    const std::string stateFile = data->stateFilePath;
    const std::string waveFile = data->waveFilePath;

    ASSERT_TRUE(session().deleteActiveRow({}));
    EXPECT_EQ(texts(), (Texts{u"あ"}));
    EXPECT_TRUE(std::filesystem::exists(stateFile));  // the snapshot holds the row's state
    EXPECT_TRUE(std::filesystem::exists(waveFile));

    ASSERT_TRUE(session().undoRows({}));
    EXPECT_EQ(texts(), (Texts{u"あ", u"い"}));
    EXPECT_EQ(session().row(1).data.get(), data);
    EXPECT_TRUE(session().row(1).pitchEdited);
    EXPECT_EQ(session().activeIndex(), 1);
    EXPECT_EQ(data->waveFilePath, waveFile);

    // Redo deletes it again; once no snapshot holds the row, its files go.
    ASSERT_TRUE(session().redoRows({}));
    EXPECT_EQ(texts(), (Texts{u"あ"}));
    session().markSaved();
    EXPECT_FALSE(std::filesystem::exists(stateFile));
    EXPECT_FALSE(std::filesystem::exists(waveFile));
}

TEST_F(RowListCommandsTest, EachTextChangeStoresTheTextAsItWasBefore) {
    makeRows({u""}, 0);
    // Three edits store "", "あ" and "あい"; three undos walk back through them and a fourth finds
    // nothing.
    for (const char16_t* t : {u"あ", u"あい", u"あいう"}) {
        ASSERT_TRUE(session().editRowText(0, t, {}));
    }
    const Texts undone[] = {{u"あい"}, {u"あ"}, {u""}};
    for (const Texts& expected : undone) {
        ASSERT_TRUE(session().undoRows({}));
        EXPECT_EQ(texts(), expected);
    }
    EXPECT_FALSE(session().undoRows({}));
    const Texts redone[] = {{u"あ"}, {u"あい"}, {u"あいう"}};
    for (const Texts& expected : redone) {
        ASSERT_TRUE(session().redoRows({}));
        EXPECT_EQ(texts(), expected);
    }
    EXPECT_FALSE(session().redoRows({}));
}

TEST_F(RowListCommandsTest, ANewChangeEmptiesTheRedoList) {
    makeRows({u"あ"}, 0);
    ASSERT_TRUE(session().editRowText(0, u"あい", {}));
    ASSERT_TRUE(session().undoRows({}));
    EXPECT_TRUE(session().canRedoRows());
    // After an undo, any new edit clears what could be redone.
    ASSERT_TRUE(session().editRowText(0, u"か", {}));
    EXPECT_FALSE(session().canRedoRows());
}

TEST_F(RowListCommandsTest, TheSelectionComesBackWithTheSnapshot) {
    makeRows({u"あいう"}, 0);
    // The selection passed with an edit is stored with the snapshot; the selection passed to undo,
    // {4, 4}, is what redo gives back.
    ASSERT_TRUE(session().editRowText(0, u"あいうえ", {1, 3}));
    ASSERT_TRUE(session().undoRows({4, 4}));
    EXPECT_EQ(session().restoredSelection(), (RowSelection{1, 3}));
    ASSERT_TRUE(session().redoRows({0, 0}));
    EXPECT_EQ(session().restoredSelection(), (RowSelection{4, 4}));
}

TEST_F(RowListCommandsTest, TextLengthLimitRefusesWithTheMessageAndRecordsNothing) {
    makeRows({u""}, 0);
    // Exactly kMaxRowChars characters are accepted; one more is refused with the message, leaving
    // the text and the history untouched.
    const std::u16string fits(kMaxRowChars, u'あ');
    const std::u16string tooLong(kMaxRowChars + 1, u'あ');
    EXPECT_FALSE(session().editRowText(0, tooLong, {}));
    EXPECT_EQ(m_prompter.texts(), std::vector<std::string>{"1800文字以上の文章は取り扱えません。"});
    EXPECT_FALSE(session().canUndoRows());
    EXPECT_EQ(session().row(0).text, u"");
    EXPECT_TRUE(session().editRowText(0, fits, {}));
    EXPECT_EQ(session().row(0).text, fits);
}

TEST_F(RowListCommandsTest, AtTheRowLimitAddAndInsertShowTheMessageAndChangeNothing) {
    // Filling to kMaxRows rows; add and insert each show the message once and change neither rows,
    // active row, history nor modified flag.
    for (size_t i = 0; i < kMaxRows; ++i) {
        ASSERT_TRUE(session().appendRow(u"あ"));
    }
    session().activateRow(5, false);
    session().markSaved();
    EXPECT_FALSE(session().addRow({}, true));
    EXPECT_FALSE(session().insertRow({}));
    EXPECT_EQ(m_prompter.texts(),
              (std::vector<std::string>{"文字入力欄は4096個以上は作成できません",
                                        "文字入力欄は4096個以上は作成できません"}));
    EXPECT_EQ(session().rowCount(), kMaxRows);
    EXPECT_EQ(session().activeIndex(), 5);
    EXPECT_FALSE(session().canUndoRows());
    EXPECT_FALSE(session().isDocumentModified());
}

TEST_F(RowListCommandsTest, MarkSavedAndClearRowsDropTheHistory) {
    makeRows({u"あ"}, 0);
    ASSERT_TRUE(session().editRowText(0, u"あい", {}));
    session().setRowPitchEdited(0, true);
    session().markSaved();
    EXPECT_FALSE(session().canUndoRows());
    EXPECT_FALSE(session().isDocumentModified());

    // clearRows drops both undo and redo lists as well.
    ASSERT_TRUE(session().editRowText(0, u"か", {}));
    session().clearRows();
    EXPECT_FALSE(session().canUndoRows());
    EXPECT_FALSE(session().canRedoRows());
}

}  // namespace
