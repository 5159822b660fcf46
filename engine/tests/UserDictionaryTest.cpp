/*
 * Tests the user dictionary. create() writes an empty file, and load() reads one and reports
 * whether it loaded, was missing, was unreadable or was damaged at a line. add() and remove()
 * change the words and write them back, and checkUserWord() gives the reason a word is refused.
 * The cases check persistence, the word rules, tolerated text-file variants, and that a damaged
 * file is never written.
 */
#include "engine/UserDictionary.h"

#include "platform/Profile.h"
#include "platform/testing/TestFolder.h"

#include <gtest/gtest.h>

using namespace mirelva::engine;
using mirelva::testsupport::TestFolder;

TEST(UserDictionary, AddReplaceRemoveAndPersist) {
    TestFolder dir;
    const std::string path = dir.file("UserDict.lad");
    ASSERT_TRUE(UserDictionary::create(path));
    UserDictionary d;
    ASSERT_TRUE(d.load(path).ok());
    EXPECT_TRUE(d.words().empty());

    ASSERT_TRUE(d.add({u"御坂", u"ミサカ", 2}));
    ASSERT_TRUE(d.add({u"初音", u"ハツネ", 2}));
    // Same surface and reading, so the entry is replaced in place: the count stays 2 and the entry
    // stays first.
    ASSERT_TRUE(d.add({u"御坂", u"ミサカ", 4}));  // same word: its part of speech changes
    ASSERT_EQ(d.words().size(), 2u);
    EXPECT_EQ(d.words()[0].partOfSpeech, 4);

    // A fresh load shows that add() wrote the file.
    UserDictionary again;
    ASSERT_TRUE(again.load(path).ok());
    EXPECT_EQ(again.words(), d.words());

    // Removal matches on surface and reading. The part of speech 0 differs from the stored 2 and
    // still matches.
    EXPECT_TRUE(again.remove({u"初音", u"ハツネ", 0}));
    EXPECT_FALSE(again.remove({u"初音", u"ハツネ", 0}));  // gone already
    // The removal is on disk as well.
    UserDictionary third;
    ASSERT_TRUE(third.load(path).ok());
    EXPECT_EQ(third.words().size(), 1u);
}

// A word needs a non-empty surface and a non-empty reading in katakana, with hiragana and digits
// refused. Its part-of-speech code must be in range, and 0 and 17 are not. The surface may hold no
// tab or line break, which would break the file's lines, and a 1025-character surface is refused.
TEST(UserDictionary, RefusesBadWords) {
    struct Case {
        UserWord word;
        bool ok;
    } cases[] = {
        {{u"東京", u"トーキョー", 5}, true},
        {{u"", u"トーキョー", 5}, false},
        {{u"東京", u"", 5}, false},
        {{u"東京", u"とうきょう", 5}, false},  // hiragana
        {{u"東京", u"トウキョウ1", 5}, false},
        {{u"東京", u"トウキョウ", 0}, false},
        {{u"東京", u"トウキョウ", 17}, false},
        {{u"東\t京", u"トウキョウ", 5}, false},
        {{u"東京\n[x]", u"トウキョウ", 5}, false},
        {{std::u16string(1025, u'あ'), u"ア", 1}, false},
    };
    TestFolder dir;
    ASSERT_TRUE(UserDictionary::create(dir.file("u.lad")));
    UserDictionary d;
    ASSERT_TRUE(d.load(dir.file("u.lad")).ok());
    for (const auto& c : cases) {
        // An empty message means accepted, and add() must agree with it.
        EXPECT_EQ(checkUserWord(c.word).empty(), c.ok);
        EXPECT_EQ(d.add(c.word), c.ok);
    }
}

// What editors add to a text file is read as harmless; anything else is refused with its line,
// and a refused file is never written: the words in it stay the user's.
TEST(UserDictionary, HarmlessVariantsLoadAndDamagedFilesAreKept) {
    using Status = UserDictionaryRead::Status;
    // The header line; after it comes one word per line, as surface, reading and code separated by
    // tabs.
    const std::string head = "MirelvaTalk user dictionary 1";
    const struct {
        const char* what;
        std::string bytes;
        Status status;
        int line;      // of the damage
        size_t words;  // when loaded
    } cases[] = {
        {"plain", head + "\n東京\tトーキョー\t5\n", Status::Loaded, 0, 1},
        {"byte-order mark", "\xEF\xBB\xBF" + head + "\n東京\tトーキョー\t5\n", Status::Loaded, 0,
         1},
        {"Windows line ends", head + "\r\n東京\tトーキョー\t5\r\n", Status::Loaded, 0, 1},
        {"blanks after fields and lines", head + " \n東京 \tトーキョー \t5 \n", Status::Loaded, 0,
         1},
        {"a tab at the end", head + "\n東京\tトーキョー\t5\t\n", Status::Loaded, 0, 1},
        {"blank lines", "\n" + head + "\n\n東京\tトーキョー\t5\n\n", Status::Loaded, 0, 1},
        {"empty file", "", Status::Loaded, 0, 0},
        {"no line end at the end", head + "\n東京\tトーキョー\t5", Status::Loaded, 0, 1},
        {"another version", "MirelvaTalk user dictionary 2\n東京\tトーキョー\t5\n", Status::Damaged,
         1, 0},
        {"foreign", "something else\n", Status::Damaged, 1, 0},
        {"two fields", head + "\n御坂\tミサカ\t2\nbroken line\n", Status::Damaged, 3, 0},
        {"hiragana reading", head + "\nx\tひらがな\t1\n", Status::Damaged, 2, 0},
        {"code out of range", head + "\n東京\tトーキョー\t17\n", Status::Damaged, 2, 0},
        {"code not a number", head + "\n東京\tトーキョー\t5x\n", Status::Damaged, 2, 0},
        {"not UTF-8", head + "\n\x93\x8C\x8B\x9E\tトーキョー\t5\n", Status::Damaged, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestFolder dir;
        const std::string path = dir.write("UserDict.lad", c.bytes);
        UserDictionary d;
        const UserDictionaryRead read = d.load(path);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.line, c.line);
        if (c.status == Status::Loaded) {
            EXPECT_EQ(d.words().size(), c.words);
            continue;
        }
        EXPECT_NE(read.problem.find("line " + std::to_string(c.line)), std::string::npos)
            << read.problem;
        EXPECT_FALSE(d.add({u"初音", u"ハツネ", 2}));  // nothing loaded: nothing to write
        EXPECT_FALSE(UserDictionary::create(path));    // never created over it
        EXPECT_EQ(mirelva::platform::readWholeFile(path), c.bytes);
    }
}

TEST(UserDictionary, AMissingFileIsToldApartFromAnUnreadableOne) {
    TestFolder dir;
    UserDictionary d;
    // A folder path exists but cannot be read as a file, so it is Unreadable rather than Missing.
    EXPECT_EQ(d.load(dir.file("missing.lad")).status, UserDictionaryRead::Status::Missing);
    EXPECT_EQ(d.load(dir.path()).status, UserDictionaryRead::Status::Unreadable);
    // Created where nothing is, then loaded and written as usual.
    ASSERT_TRUE(UserDictionary::create(dir.file("new.lad")));
    ASSERT_TRUE(d.load(dir.file("new.lad")).ok());
    ASSERT_TRUE(d.add({u"初音", u"ハツネ", 2}));
}
