// Whole-file reads (only regular files, up to a limit) and atomic writes through symbolic links.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Profile.h"

#include <sys/file.h>
#include <utime.h>
#include "platform/testing/TestFolder.h"

namespace mirelva::platform {
namespace {

using testsupport::namesIn;
using testsupport::TestFolder;

// A file of `size` bytes that takes no room on disk.
std::string sparseFile(const TestFolder& folder, const std::string& name, off_t size) {
    const std::string path = folder.file(name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    return path;
}

std::string fifo(const TestFolder& folder, const std::string& name) {
    const std::string path = folder.file(name);
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
}

bool isLink(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A device, a FIFO (which would block a read until a writer comes) or a folder is never read;
// nor is a file above 256 MB (which could take all memory).
TEST(ReadWholeFileTest, OnlyRegularFilesUpToTheLimit) {
    TestFolder folder;
    const struct {
        const char* what;
        std::string path;
        bool readable;
    } cases[] = {
        {"regular file", folder.write("small.txt", "abc"), true},
        {"empty file", folder.write("empty.txt", ""), true},
        {"missing file", folder.file("missing.txt"), false},
        {"endless device", "/dev/zero", false},
        {"FIFO without a writer", fifo(folder, "pipe.txt"), false},
        {"folder", folder.path(), false},
        {"one byte over 256 MB", sparseFile(folder, "big.txt", (off_t(256) << 20) + 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readWholeFile(c.path).has_value(), c.readable);
    }
    EXPECT_EQ(readWholeFile(folder.file("small.txt")), std::string("abc"));
}

TEST(ReadRegularFileTest, TellsWhyAFileWasNotRead) {
    TestFolder folder;
    const struct {
        const char* what;
        std::string path;
        FileReadError error;
    } cases[] = {
        {"regular file", folder.write("small.txt", "abc"), FileReadError::None},
        {"missing file", folder.file("missing.txt"), FileReadError::CannotOpen},
        {"endless device", "/dev/zero", FileReadError::NotRegularFile},
        {"FIFO without a writer", fifo(folder, "pipe.txt"), FileReadError::NotRegularFile},
        {"folder", folder.path(), FileReadError::NotRegularFile},
        {"one byte over the limit", sparseFile(folder, "big.txt", off_t(kMaxFileReadBytes) + 1),
         FileReadError::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FileRead read = readRegularFile(c.path);
        EXPECT_EQ(read.error, c.error);
        EXPECT_EQ(read.ok(), c.error == FileReadError::None);
    }
}

TEST(ReadRegularFileTest, TheLimitIsInclusive) {
    TestFolder folder;
    const std::string path = folder.write("five.txt", "12345");
    const struct {
        std::uint64_t limit;
        FileReadError error;
    } cases[] = {{6, FileReadError::None},
                 {5, FileReadError::None},
                 {4, FileReadError::TooLarge},
                 {0, FileReadError::TooLarge}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        const FileRead read = readRegularFile(path, c.limit);
        EXPECT_EQ(read.error, c.error);
        EXPECT_EQ(read.bytes, c.error == FileReadError::None ? "12345" : "");
    }
}

// Writing through a link replaces the file at the end of the chain, in that file's folder, and
// leaves every link in place and nothing else behind.
TEST(WriteFileAtomicallyTest, ThroughSymbolicLinksTheTargetIsWritten) {
    const struct {
        const char* what;
        // Links made in the folder "links", as name and target; the first one is written to.
        std::vector<std::pair<std::string, std::string>> links;
        std::string target;  // under the folder "data"
        bool targetExists;
    } cases[] = {
        {"absolute link", {{"work.tlk", "@/data/work.tlk"}}, "work.tlk", true},
        {"relative link", {{"work.tlk", "../data/work.tlk"}}, "work.tlk", true},
        {"chain of two links",
         {{"work.tlk", "second.tlk"}, {"second.tlk", "../data/work.tlk"}},
         "work.tlk",
         true},
        {"dangling link: its target is created",
         {{"new.tlk", "../data/new.tlk"}},
         "new.tlk",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestFolder folder;
        std::filesystem::create_directory(folder.file("links"));
        std::filesystem::create_directory(folder.file("data"));
        const std::string target = folder.file("data/" + c.target);
        if (c.targetExists) {
            folder.write("data/" + c.target, "old");
            ::chmod(target.c_str(), 0640);
        }
        for (const auto& [name, to] : c.links) {
            const std::string resolved = to[0] == '@' ? folder.path() + to.substr(1) : to;
            ASSERT_EQ(::symlink(resolved.c_str(), folder.file("links/" + name).c_str()), 0);
        }
        const std::string link = folder.file("links/" + c.links.front().first);

        ASSERT_TRUE(writeFileAtomically(link, "new bytes"));
        for (const auto& entry : c.links)
            EXPECT_TRUE(isLink(folder.file("links/" + entry.first))) << entry.first;
        EXPECT_EQ(readWholeFile(target), std::string("new bytes"));
        EXPECT_EQ(namesIn(folder.file("data")), std::vector<std::string>{c.target});
        struct stat st;
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        if (c.targetExists) {
            EXPECT_EQ(st.st_mode & 07777, 0640u);  // the mode of the replaced file is kept
        }
    }
}

TEST(WriteFileAtomicallyTest, ALinkLoopIsRefusedWithoutWriting) {
    TestFolder folder;
    ASSERT_EQ(::symlink("b", folder.file("a").c_str()), 0);
    ASSERT_EQ(::symlink("a", folder.file("b").c_str()), 0);
    EXPECT_FALSE(writeFileAtomically(folder.file("a"), "x"));
    EXPECT_TRUE(isLink(folder.file("a")));
    EXPECT_TRUE(isLink(folder.file("b")));
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"a", "b"}));
}

TEST(WriteFileAtomicallyTest, TheSettingsFileThroughALinkStaysALink) {
    TestFolder folder;
    const std::string kept = folder.write("dotfiles-MirelvaTalk.ini", "[MirelvaTalk]\nA=1\n");
    const std::string link = folder.file("MirelvaTalk.ini");
    ASSERT_EQ(::symlink(kept.c_str(), link.c_str()), 0);
    Profile settings(link);
    ASSERT_TRUE(settings.writeInt(kMainSection, "B", 2));
    EXPECT_TRUE(isLink(link));
    EXPECT_EQ(readWholeFile(kept), std::string("[MirelvaTalk]\nA=1\nB=2\n"));
    EXPECT_EQ(settings.readInt(kMainSection, "A", 0), 1);
}

// Only a regular file, or a name where nothing is yet, is replaced: a FIFO, a device or a folder
// at the path, or at the end of its links, is refused and stays as it was.
TEST(WriteFileAtomicallyTest, OnlyRegularFilesAreReplaced) {
    TestFolder folder;
    const std::string pipe = fifo(folder, "out.wav");
    std::filesystem::create_directory(folder.file("dir.wav"));
    ASSERT_EQ(::symlink("/dev/null", folder.file("null.wav").c_str()), 0);
    ASSERT_EQ(::symlink(pipe.c_str(), folder.file("to-fifo.wav").c_str()), 0);
    for (const char* name : {"out.wav", "dir.wav", "null.wav", "to-fifo.wav"}) {
        SCOPED_TRACE(name);
        const std::string path = folder.file(name);
        EXPECT_EQ(resolveWriteTarget(path).refusal, WriteRefusal::NotRegularFile);
        WriteRefusal why = WriteRefusal::None;
        EXPECT_FALSE(writeFileAtomically(path, "x", &why));
        EXPECT_EQ(why, WriteRefusal::NotRegularFile);
    }
    struct stat st;
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(namesIn(folder.path()),
              (std::vector<std::string>{"dir.wav", "null.wav", "out.wav", "to-fifo.wav"}));
    // A plain file and a new name are written as before.
    EXPECT_TRUE(writeFileAtomically(folder.write("plain.wav", "old"), "new"));
    EXPECT_TRUE(writeFileAtomically(folder.file("fresh.wav"), "new"));
}

// The kernel's protected_symlinks rule, applied to the links a write follows: in a sticky
// folder that anyone may write to, only links of the user or of the folder's owner are followed.
TEST(WriteFileAtomicallyTest, LinksInSharedStickyFoldersAreFollowedOnlyWhenTrusted) {
    constexpr uid_t kUser = 1000, kOther = 1001, kRoot = 0;
    const struct {
        const char* what;
        uid_t linkOwner;
        mode_t folderMode;
        uid_t folderOwner;
        bool followed;
    } cases[] = {
        {"another user's link in /tmp", kOther, 01777, kRoot, false},
        {"the user's own link in /tmp", kUser, 01777, kRoot, true},
        {"root's link in /tmp (the folder's owner)", kRoot, 01777, kRoot, true},
        {"another user's link in a shared folder without the sticky bit", kOther, 0777, kRoot,
         true},
        {"another user's link in a sticky folder only its group may write", kOther, 01770, kRoot,
         true},
        {"a link of the sticky folder's owner", kOther, 01777, kOther, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(linkMayBeFollowed(c.linkOwner, c.folderMode, c.folderOwner, kUser), c.followed);
    }
}

// The same on real files, where this process may give a link away (as root).
TEST(WriteFileAtomicallyTest, AnotherUsersLinkInAStickyFolderIsNotFollowed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a link to another user needs root";
    constexpr uid_t kNobody = 65534;
    TestFolder folder;
    const std::string shared = folder.file("shared");
    ASSERT_TRUE(std::filesystem::create_directory(shared));
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chown(shared.c_str(), kNobody, kNobody), 0);  // not this user's folder
    const std::string victim = folder.write("victim", "precious");
    const std::string planted = shared + "/out.wav";
    ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
    ASSERT_EQ(::lchown(planted.c_str(), kNobody + 1, kNobody + 1), 0);
    WriteRefusal why = WriteRefusal::None;
    EXPECT_FALSE(writeFileAtomically(planted, "overwritten", &why));
    EXPECT_EQ(why, WriteRefusal::UntrustedLink);
    EXPECT_EQ(readWholeFile(victim), std::string("precious"));
    // The folder owner's own link is followed.
    ASSERT_EQ(::lchown(planted.c_str(), kNobody, kNobody), 0);
    EXPECT_TRUE(writeFileAtomically(planted, "written"));
    EXPECT_EQ(readWholeFile(victim), std::string("written"));
}

// A temporary file that a killed writer left is removed by the next write in its folder once it
// is a minute old and nobody holds it; one a running writer holds stays.
TEST(WriteFileAtomicallyTest, TemporaryFilesOfKilledWritersAreRemoved) {
    TestFolder folder;
    const std::string stale = folder.write(".mirelva-killed.tmp", "half");
    const std::string held = folder.write(".mirelva-running.tmp", "busy");
    const std::string fresh = folder.write(".mirelva-fresh.tmp", "new");
    const utimbuf old{::time(nullptr) - 3600, ::time(nullptr) - 3600};
    ASSERT_EQ(::utime(stale.c_str(), &old), 0);
    ASSERT_EQ(::utime(held.c_str(), &old), 0);
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    ASSERT_TRUE(writeFileAtomically(folder.file("MirelvaTalk.ini"), "[MirelvaTalk]\n"));
    ::close(holder);
    EXPECT_EQ(namesIn(folder.path()),
              (std::vector<std::string>{".mirelva-fresh.tmp", ".mirelva-running.tmp",
                                        "MirelvaTalk.ini"}));
}

TEST(WriteNewFileAtomicallyTest, NeverReplacesWhatIsThere) {
    TestFolder folder;
    const std::string kept = folder.write("UserDict.lad", "the user's words");
    EXPECT_FALSE(writeNewFileAtomically(kept, "empty"));
    EXPECT_EQ(readWholeFile(kept), std::string("the user's words"));
    EXPECT_TRUE(writeNewFileAtomically(folder.file("new.lad"), "empty"));
    EXPECT_EQ(readWholeFile(folder.file("new.lad")), std::string("empty"));
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"UserDict.lad", "new.lad"}));
}

}  // namespace
}  // namespace mirelva::platform
