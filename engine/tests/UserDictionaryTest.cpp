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
    ASSERT_TRUE(d.load(path));
    EXPECT_TRUE(d.words().empty());

    ASSERT_TRUE(d.add({u"御坂", u"ミサカ", 2}));
    ASSERT_TRUE(d.add({u"初音", u"ハツネ", 2}));
    ASSERT_TRUE(d.add({u"御坂", u"ミサカ", 4}));  // same word: its part of speech changes
    ASSERT_EQ(d.words().size(), 2u);
    EXPECT_EQ(d.words()[0].partOfSpeech, 4);

    UserDictionary again;
    ASSERT_TRUE(again.load(path));
    EXPECT_EQ(again.words(), d.words());

    EXPECT_TRUE(again.remove({u"初音", u"ハツネ", 0}));
    EXPECT_FALSE(again.remove({u"初音", u"ハツネ", 0}));  // gone already
    UserDictionary third;
    ASSERT_TRUE(third.load(path));
    EXPECT_EQ(third.words().size(), 1u);
}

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
    ASSERT_TRUE(d.load(dir.file("u.lad")));
    for (const auto& c : cases) {
        EXPECT_EQ(checkUserWord(c.word).empty(), c.ok);
        EXPECT_EQ(d.add(c.word), c.ok);
    }
}

TEST(UserDictionary, ForeignOrMissingFilesDoNotLoad) {
    TestFolder dir;
    UserDictionary d;
    EXPECT_FALSE(d.load(dir.file("missing.lad")));
    EXPECT_FALSE(d.load(dir.write("empty.lad", "")));
    EXPECT_FALSE(d.load(dir.write("other.lad", "something else\n")));
    // Damaged lines are skipped, the rest stays.
    ASSERT_TRUE(d.load(dir.write("mixed.lad",
                                 "MirelvaTalk user dictionary 1\nbroken line\n東京\tトーキョー\t5\n"
                                 "x\tひらがな\t1\n")));
    ASSERT_EQ(d.words().size(), 1u);
    EXPECT_EQ(d.words()[0].reading, u"トーキョー");
}
