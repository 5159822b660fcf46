/*
 * Runs the editor against a real engine and real dictionary files in a temporary folder. Each
 * fixture case starts from a newly created empty user dictionary, makes edits through the editor,
 * and checks the results both in the editor's list and through a second engine that loads the same
 * file. A separate case starts from a file the engine will not load. The last case checks the
 * part-of-speech names at both ends of the table and just outside it.
 */
#include "dictionary/UserDictionaryEditor.h"

#include "engine/include/sabrel3.h"
#include "platform/Files.h"
#include "platform/testing/TestFolder.h"
#include "synthesis/Sabrel3SpeechEngine.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace mirelva;
using dictionary::EditResult;
using dictionary::UserDictionaryEditor;
using synthesis::UserWord;

class UserDictionaryEditorTest : public ::testing::Test {
  protected:
    UserDictionaryEditorTest() { EXPECT_EQ(m_engine->createUserDictionary(m_path), 0); }
    // Looks a word up by its surface so the assertions do not depend on the order in which the
    // engine lists the words.
    static size_t indexOf(const UserDictionaryEditor& editor, const std::u16string& surface) {
        for (size_t i = 0; i < editor.words().size(); ++i) {
            if (editor.words()[i].surface == surface)
                return i;
        }
        // A missing word fails the case, but the function still returns 0 so the caller can go on.
        ADD_FAILURE() << "no such word";
        return 0;
    }
    std::vector<std::u16string> surfaces(const UserDictionaryEditor& editor) const {
        std::vector<std::u16string> out;
        for (const UserWord& w : editor.words())
            out.push_back(w.surface);
        return out;
    }

    testsupport::TestFolder m_folder;
    // Declared after m_folder so the folder already exists when the path is built from it.
    std::string m_path = m_folder.file("UserDict.lad");
    std::unique_ptr<synthesis::SpeechEngine> m_engine{synthesis::Sabrel3SpeechEngine::create()};
};

TEST_F(UserDictionaryEditorTest, AddChangeAndDeleteGoThroughTheEngineAndItsFile) {
    UserDictionaryEditor editor(*m_engine, m_path);
    EXPECT_TRUE(editor.words().empty());
    ASSERT_EQ(editor.add({u"魔法少女", u"マギカ", 1}), EditResult::Done);
    ASSERT_EQ(editor.add({u"東北", u"トーホク", 5}), EditResult::Done);
    ASSERT_EQ(editor.add({u"駅", u"エキ", 1}), EditResult::Done);
    // refused: nothing changes
    EXPECT_EQ(editor.add({u"魔法", u"まほう", 4}), EditResult::WordRefused);
    // The count is still three: the hiragana reading was refused and never reached the dictionary.
    EXPECT_EQ(editor.words().size(), 3u);

    // Only the reading changes. The count stays at three, which shows the delete-and-add inside
    // change did not leave a duplicate.
    ASSERT_EQ(editor.change(indexOf(editor, u"東北"), {u"東北", u"トウホク", 5}), EditResult::Done);
    EXPECT_EQ(editor.words()[indexOf(editor, u"東北")].reading, u"トウホク");
    EXPECT_EQ(editor.words().size(), 3u);

    // Another engine loading the file sees what the engine wrote.
    std::unique_ptr<synthesis::SpeechEngine> other(synthesis::Sabrel3SpeechEngine::create());
    // A fresh engine loading the file shows that the edits were written to disk, not only held in
    // the first engine.
    ASSERT_EQ(other->loadDictionary(SABREL3_DIC_USER, m_path), 0);
    UserDictionaryEditor reread(*other, m_path);
    EXPECT_EQ(reread.words(), editor.words());

    // Selected twice, deleted once.
    const size_t station = indexOf(editor, u"駅"), magic = indexOf(editor, u"魔法少女");
    // station is passed twice. Because remove drops duplicate indices, exactly two words go and 東北
    // is the one left.
    editor.remove({station, magic, station});
    EXPECT_EQ(surfaces(editor), std::vector<std::u16string>{u"東北"});
}

TEST_F(UserDictionaryEditorTest, ARefusedChangeKeepsTheOldWord) {
    UserDictionaryEditor editor(*m_engine, m_path);
    ASSERT_EQ(editor.add({u"魔法少女", u"マギカ", 1}), EditResult::Done);
    // The editor deletes the old word before trying the new one, so this checks that the refused
    // hiragana reading leads to the old word being added back unchanged.
    EXPECT_EQ(editor.change(0, {u"魔法少女", u"まぎか", 1}), EditResult::WordRefused);
    ASSERT_EQ(editor.words().size(), 1u);
    EXPECT_EQ(editor.words()[0], (UserWord{u"魔法少女", u"マギカ", 1}));
}

// A dictionary the engine could not read at start is not loaded: the editor says its changes
// are not written (not that the word is wrong), and the file stays as it is.
TEST(UserDictionaryEditorUnreadTest, ChangesToADictionaryThatWasNotReadAreNotWritten) {
    testsupport::TestFolder folder;
    // Text the engine refuses to load as a dictionary, as the next assertion confirms.
    const std::string damaged = "MirelvaTalk user dictionary 2\n御坂\tミサカ\t2\n";
    const std::string path = folder.write("UserDict.lad", damaged);
    std::unique_ptr<synthesis::SpeechEngine> engine(synthesis::Sabrel3SpeechEngine::create());
    ASSERT_NE(engine->loadDictionary(SABREL3_DIC_USER, path), 0);
    UserDictionaryEditor editor(*engine, path);
    EXPECT_TRUE(editor.words().empty());
    // Adding to a dictionary that was never loaded reports NotWritten rather than WordRefused, and
    // the file's bytes stay exactly as they were.
    EXPECT_EQ(editor.add({u"初音", u"ハツネ", 2}), EditResult::NotWritten);
    EXPECT_EQ(platform::readWholeFile(path), damaged);
}

// Covers both ends of the 1-16 range and one code past each end.
TEST(PartsOfSpeech, NamesByCodeAndNoneOutside) {
    EXPECT_STREQ(dictionary::partOfSpeechName(1), "普通名詞");
    EXPECT_STREQ(dictionary::partOfSpeechName(16), "一般記号");
    EXPECT_STREQ(dictionary::partOfSpeechName(0), "");
    EXPECT_STREQ(dictionary::partOfSpeechName(17), "");
}

}  // namespace
