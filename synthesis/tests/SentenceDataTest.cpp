/*
 * Checks that a sentence record starts with an empty state file in the temp folder, is shared by
 * reference count and deletes its state and wave files with its last holder. Also checks that the
 * row checks accept, or refuse with exactly one prompt message.
 */
#include "synthesis/RowLimits.h"
#include "synthesis/SentenceData.h"

#include "platform/ScriptedPrompter.h"
#include "platform/TempFolder.h"
#include "platform/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace mirelva;
using namespace mirelva::synthesis;

namespace {

// access with F_OK only asks whether the path exists.
bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

class SentenceDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_base.valid());
        std::string error;
        m_temp = platform::TempFolder::open(m_base.path(), &error);
        ASSERT_TRUE(m_temp) << error;
    }

    testsupport::TestFolder m_base;
    std::unique_ptr<platform::TempFolder> m_temp;
};

}  // namespace

TEST_F(SentenceDataTest, NewRecordHasAnEmptyReadWriteStateFile) {
    SentenceDataRef data = SentenceDataRef::adopt(newSentenceData(*m_temp));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->refCount, 1);
    EXPECT_TRUE(data->waveFilePath.empty());
    // rfind at position 0 is a starts-with test: the state file lies in the temp folder under a
    // name beginning with P.
    EXPECT_EQ(data->stateFilePath.rfind(m_temp->path() + "P", 0), 0u);
    EXPECT_TRUE(exists(data->stateFilePath));
    EXPECT_EQ(std::filesystem::file_size(data->stateFilePath), 0u);

    // Writing, rewinding and reading back shows that the file is open for both reading and
    // writing.
    ASSERT_EQ(std::fwrite("model", 1, 5, data->stateFile), 5u);
    std::rewind(data->stateFile);
    char back[5] = {};
    ASSERT_EQ(std::fread(back, 1, 5, data->stateFile), 5u);
    EXPECT_EQ(std::string(back, 5), "model");
}

TEST_F(SentenceDataTest, LastHolderDeletesStateAndWaveFiles) {
    SentenceDataRef row = SentenceDataRef::adopt(newSentenceData(*m_temp));
    ASSERT_TRUE(row);
    std::string wave = m_temp->createFile('W');
    row->waveFilePath = wave;
    std::string state = row->stateFilePath;

    {
        // An undo snapshot shares the record; the row goes away first.
        SentenceDataRef snapshot = row;
        EXPECT_EQ(row->refCount, 2);
        // Dropping the row leaves the snapshot as the sole holder; the files go only when it
        // leaves scope.
        row = SentenceDataRef();
        EXPECT_EQ(snapshot->refCount, 1);
        EXPECT_TRUE(exists(state));
        EXPECT_TRUE(exists(wave));
    }
    EXPECT_FALSE(exists(state));
    EXPECT_FALSE(exists(wave));
}

TEST_F(SentenceDataTest, NoStateFileMeansNoRecord) {
    // With the temp folder gone no state file can be made, so no record is made either.
    m_temp->removeAll();
    EXPECT_EQ(newSentenceData(*m_temp), nullptr);
}

TEST(RowLimits, RowCountLimit) {
    // The limit is on the total. 4095+1 and 4000+96 reach 4096 and pass; 4000+97 is 4097 and
    // fails. A count already over the limit, 5000+0, fails even when adding none.
    struct Case {
        size_t current, adding;
        bool allowed;
    } cases[] = {{0, 1, true},     {4095, 1, true}, {4096, 1, false}, {4000, 97, false},
                 {4000, 96, true}, {4096, 0, true}, {5000, 0, false}};
    for (const auto& c : cases) {
        // A fresh prompter per case, so a refusal shows exactly one text.
        platform::ScriptedPrompter prompter;
        EXPECT_EQ(checkRowsCanBeAdded(c.current, c.adding, prompter), c.allowed)
            << c.current << "+" << c.adding;
        if (c.allowed) {
            EXPECT_TRUE(prompter.shown().empty());
        } else {
            ASSERT_EQ(prompter.texts(),
                      std::vector<std::string>{"文字入力欄は4096個以上は作成できません"});
        }
    }
}

TEST(RowLimits, TextLengthLimit) {
    platform::ScriptedPrompter prompter;
    // Lengths count UTF-16 units: 1799 passes silently, and 1800 is refused with one message.
    EXPECT_TRUE(checkRowTextLength(std::u16string(1799, u'あ'), prompter));
    EXPECT_TRUE(prompter.shown().empty());
    EXPECT_FALSE(checkRowTextLength(std::u16string(1800, u'あ'), prompter));
    EXPECT_EQ(prompter.texts(), std::vector<std::string>{"1800文字以上の文章は取り扱えません。"});
}
