// The recovery copies between editors: each running editor keeps its own, a left-over copy is
// offered by one editor at a time, and nothing that a killed editor left stays for ever.
#include "document/RecoveryFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/TestFolder.h"

namespace mirelva::document {
namespace {

using testsupport::namesIn;

class RecoveryFileTest : public ::testing::Test {
  protected:
    // A copy as an editor that was killed leaves it: the copy and its unlocked lock file.
    std::string leftBehind(const std::string& id) {
        m_folder.write("recovery/" + id + ".lock", "");
        return m_folder.write("recovery/" + id + ".tlk", "copy of " + id);
    }

    testsupport::TestFolder m_folder;
    const std::string m_recovery = m_folder.file("recovery") + "/";
};

// Two editors started at once (a claim each, as flock locks conflict between opens): only one
// offers the copy. It stays for the other when the first lets it go, and is gone for both once
// the first discards it.
TEST_F(RecoveryFileTest, ALeftOverCopyIsOfferedByOneEditorAtATime) {
    std::filesystem::create_directories(m_recovery);
    const std::string copy = leftBehind("killed");
    {
        const auto first = RecoveryFile::claimLeftOver(m_recovery);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->path(), copy);
        EXPECT_EQ(RecoveryFile::claimLeftOver(m_recovery), nullptr);
        EXPECT_TRUE(RecoveryFile::leftOver(m_recovery).empty());
    }
    const auto second = RecoveryFile::claimLeftOver(m_recovery);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->path(), copy);
    second->discard();
    EXPECT_EQ(RecoveryFile::claimLeftOver(m_recovery), nullptr);
    EXPECT_TRUE(namesIn(m_recovery).empty());
}

// A running editor's copy is never offered; the lock files of editors killed before they wrote
// a copy are removed, and a copy without a lock file (an older editor's) is offered.
TEST_F(RecoveryFileTest, RunningCopiesStayAndOrphanLocksGo) {
    RecoveryFile running(m_recovery);
    ASSERT_TRUE(running.usable());
    ASSERT_TRUE(std::filesystem::copy_file(leftBehind("source"), running.path()));
    std::filesystem::remove(m_folder.file("recovery/source.tlk"));
    std::filesystem::remove(m_folder.file("recovery/source.lock"));
    RecoveryFile runningWithoutCopy(m_recovery);
    ASSERT_TRUE(runningWithoutCopy.usable());
    m_folder.write("recovery/killed1.lock", "");
    m_folder.write("recovery/killed2.lock", "");
    const std::string old = m_folder.write("recovery/older.tlk", "copy");

    const auto claim = RecoveryFile::claimLeftOver(m_recovery);
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->path(), old);
    EXPECT_EQ(RecoveryFile::claimLeftOver(m_recovery), nullptr);
    claim->discard();
    std::vector<std::string> expected = {
        std::filesystem::path(running.path()).filename().string(),
        std::filesystem::path(running.path()).replace_extension(".lock").filename().string(),
        std::filesystem::path(runningWithoutCopy.path())
            .replace_extension(".lock")
            .filename()
            .string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(m_recovery), expected);

    running.close();
    runningWithoutCopy.close();
    EXPECT_TRUE(namesIn(m_recovery).empty());
}

}  // namespace
}  // namespace mirelva::document
