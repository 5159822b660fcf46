#include "platform/Folders.h"
#include "platform/TempFolder.h"
#include "platform/testing/OtherUser.h"
#include "platform/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

using namespace mirelva::platform;
using mirelva::testsupport::TestFolder;

namespace {

mode_t modeOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

}  // namespace

TEST(Folders, ProgramFolderIsTheTestBinaryFolder) {
    std::string folder = programFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(::access((folder + "platform_tests").c_str(), X_OK), 0) << folder;
}

// A program finds its data beside itself in the build tree and under share/ of its prefix once
// installed; a prefix's bin/ that holds data of its own counts as a build tree.
TEST(Folders, DataAndPluginsFollowTheProgramsLayout) {
    TestFolder dir;
    const std::string prefix = dir.file("prefix") + "/";
    ASSERT_TRUE(makeFolders(prefix + "bin", 0700));
    const ProgramFolders bare = programFoldersFor(prefix + "bin/");
    EXPECT_EQ(bare.dicFolder(), prefix + "bin/dic/");
    EXPECT_EQ(bare.vstPluginsFolder(), prefix + "bin/VSTPlugins/");

    ASSERT_TRUE(makeFolders(prefix + "share/mirelvatalk", 0700));
    const ProgramFolders installed = programFoldersFor(prefix + "bin/");
    EXPECT_EQ(installed.program, prefix + "bin/");
    EXPECT_EQ(installed.dicFolder(), prefix + "bin/../share/mirelvatalk/dic/");
    EXPECT_EQ(installed.fragmentListFile(), prefix + "bin/../share/mirelvatalk/onpen.ini");
    EXPECT_EQ(installed.manualFile(), prefix + "bin/../share/mirelvatalk/manual/index.html");
    EXPECT_EQ(installed.vstPluginsFolder(), prefix + "bin/../lib/vst/");

    ASSERT_TRUE(makeFolders(prefix + "bin/dic", 0700));
    EXPECT_EQ(programFoldersFor(prefix + "bin/").dicFolder(), prefix + "bin/dic/");
}

TEST(Folders, SettingsFolderIsCreatedWithParents) {
    TestFolder dir;
    std::string base = dir.file("deep/config");
    auto folder = createSettingsFolder(base);
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, base + "/Veltaro Co.,Ltd/MirelvaTalk/");
    struct stat st {};
    ASSERT_EQ(::stat(folder->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // An existing folder is simply used again.
    EXPECT_EQ(createSettingsFolder(base + "/"), folder);

    SettingsFolders sf = locateSettingsFolders(base, dir.file("fallback"));
    EXPECT_TRUE(sf.persistent);
    EXPECT_EQ(sf.settingsFile(), *folder + "MirelvaTalk.ini");
    EXPECT_EQ(sf.userDictionaryFile(), *folder + "UserDict.lad");
    EXPECT_EQ(sf.pluginListFile(), *folder + "VSTList.dat");
}

TEST(Folders, UnusableConfigBaseFallsBack) {
    TestFolder dir;
    // A plain file where the base folder should be.
    std::ofstream(dir.file("blocker")) << "x";
    for (std::string base : {dir.file("blocker"), std::string(), std::string("relative/cfg")}) {
        EXPECT_FALSE(createSettingsFolder(base)) << base;
        SettingsFolders sf = locateSettingsFolders(base, dir.file("fallback"));
        EXPECT_FALSE(sf.persistent);
        EXPECT_EQ(sf.folder, dir.file("fallback") + "/");
        EXPECT_EQ(::access(sf.folder.c_str(), W_OK), 0);
    }
}

// A settings folder that can be read but not written (a read-only home, a locked-down
// account) is used as it is: the user's settings and dictionary are read, only changes are lost.
TEST(Folders, AReadOnlySettingsFolderIsReadNotReplaced) {
    TestFolder dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string base = dir.file("config");
    const std::string folder = base + "/Veltaro Co.,Ltd/MirelvaTalk/";
    ASSERT_TRUE(makeFolders(folder, 0755));
    std::ofstream(folder + "MirelvaTalk.ini") << "[MirelvaTalk]\nParamSpeed=8\n";
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const std::string fallback = dir.file("fallback");
    EXPECT_TRUE(mirelva::testsupport::asUnprivilegedUser([&] {
        const SettingsFolders found = locateSettingsFolders(base, fallback);
        return found.folder == folder && found.persistent && !found.writable &&
               ::access(fallback.c_str(), F_OK) != 0;
    }));
    ::chmod(folder.c_str(), 0755);
}

TEST(Folders, ConfigHomeFollowsXdg) {
    auto env = [](const char* name) { return std::getenv(name) ? std::getenv(name) : ""; };
    std::string savedXdg = env("XDG_CONFIG_HOME"), savedHome = env("HOME");
    ::setenv("XDG_CONFIG_HOME", "/custom/cfg", 1);
    EXPECT_EQ(configHome(), "/custom/cfg");
    ::setenv("XDG_CONFIG_HOME", "not/absolute", 1);  // ignored, as the base directory rules say
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(configHome(), "/home/someone/.config");
    ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    ::setenv("HOME", savedHome.c_str(), 1);
}

TEST(TempFolder, IsPrivateAndMakesUniquePrefixedFiles) {
    TestFolder dir;
    std::string error;
    auto tf = TempFolder::open(dir.path(), &error);
    ASSERT_TRUE(tf) << error;
    const std::string user = dir.path() + "/mirelvatalk-" + std::to_string(::geteuid()) + "/";
    EXPECT_EQ(tf->path().rfind(user, 0), 0u) << tf->path();
    EXPECT_EQ(modeOf(user), 0700u);
    EXPECT_EQ(modeOf(tf->path()), 0700u);

    int fd = -1;
    std::string p = tf->createFile('P', &fd);
    std::string w1 = tf->createFile('W');
    std::string w2 = tf->createFile('W');
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_NE(w1, w2);
    for (const auto& [path, prefix] : {std::pair{p, 'P'}, {w1, 'W'}, {w2, 'W'}}) {
        std::string name = path.substr(tf->path().size());
        EXPECT_EQ(name.front(), prefix);
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
        EXPECT_EQ(modeOf(path), 0600u);
    }

    // A second instance gets a folder of its own; removing it leaves the first one's files.
    auto second = TempFolder::open(dir.path(), &error);
    ASSERT_TRUE(second);
    EXPECT_NE(second->path(), tf->path());
    EXPECT_EQ(second->path().rfind(user, 0), 0u) << second->path();
    const std::string other = second->createFile('W');
    second->removeAll();
    EXPECT_NE(::access(other.c_str(), F_OK), 0);
    EXPECT_EQ(::access(w1.c_str(), F_OK), 0);

    tf->removeAll();
    EXPECT_NE(::access(tf->path().c_str(), F_OK), 0);
}

// An instance in a process of its own: it makes its folder and a file, reports the file's path
// and then ends at once (without removing anything, as after a crash) or keeps running until
// told to end.
class InstanceProcess {
  public:
    InstanceProcess(const std::string& base, bool keepRunning) {
        int report[2], hold[2];
        if (::pipe(report) != 0 || ::pipe(hold) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(report[0]);
            ::close(hold[1]);
            std::string error;
            auto tf = TempFolder::open(base, &error);
            const std::string file = tf ? tf->createFile('W') : std::string();
            (void)!::write(report[1], file.data(), file.size());
            ::close(report[1]);
            char c;
            if (keepRunning)
                (void)!::read(hold[0], &c, 1);
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(hold[0]);
        m_hold = hold[1];
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(report[0], buffer, sizeof buffer)) > 0)
            m_file.append(buffer, size_t(got));
        ::close(report[0]);
        if (!keepRunning)
            end();
    }
    ~InstanceProcess() { end(); }
    void end() {
        if (m_hold >= 0)
            ::close(m_hold);
        m_hold = -1;
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    const std::string& file() const { return m_file; }

  private:
    pid_t m_pid = -1;
    int m_hold = -1;
    std::string m_file;
};

TEST(TempFolder, OpeningRemovesTheFoldersOfEndedInstancesOnly) {
    TestFolder dir;
    InstanceProcess ended(dir.path(), false);
    ASSERT_FALSE(ended.file().empty());
    ASSERT_EQ(::access(ended.file().c_str(), F_OK), 0);
    InstanceProcess running(dir.path(), true);
    ASSERT_FALSE(running.file().empty());
    EXPECT_NE(::access(ended.file().c_str(), F_OK), 0);
    // A folder without a lock file is a leftover too.
    const std::string user = dir.path() + "/mirelvatalk-" + std::to_string(::geteuid()) + "/";
    ASSERT_EQ(::mkdir((user + "leftover").c_str(), 0700), 0);

    std::string error;
    auto tf = TempFolder::open(dir.path(), &error);
    ASSERT_TRUE(tf) << error;
    EXPECT_NE(::access((user + "leftover").c_str(), F_OK), 0);
    EXPECT_EQ(::access(running.file().c_str(), F_OK), 0);

    // Once that instance has ended as well, the next one removes its folder.
    running.end();
    auto next = TempFolder::open(dir.path(), &error);
    ASSERT_TRUE(next) << error;
    EXPECT_NE(::access(running.file().c_str(), F_OK), 0);
    EXPECT_EQ(::access(tf->path().c_str(), F_OK), 0);
}

// Sets an environment variable for one scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// The user's folder name in a shared base held by something else (another user made it first):
// the user's own cache folder serves instead, the same one at every start, so the hand-over
// socket is found and nothing new is left behind in the base.
TEST(TempFolder, NeverUsesAFolderItDoesNotOwnOrALink) {
    struct Case {
        const char* what;
        bool (*plant)(const std::string& name, const std::string& elsewhere);
    } cases[] = {
        {"a link to another folder",
         [](const std::string& name, const std::string& elsewhere) {
             return ::symlink(elsewhere.c_str(), name.c_str()) == 0;
         }},
        {"a plain file",
         [](const std::string& name, const std::string&) {
             return ::close(::open(name.c_str(), O_CREAT | O_WRONLY, 0600)) == 0;
         }},
        {"another user's folder",
         [](const std::string& name, const std::string&) {
             return ::mkdir(name.c_str(), 0777) == 0 && ::chown(name.c_str(), 65534, 65534) == 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestFolder dir;
        const std::string base = dir.file("shared");
        ASSERT_EQ(::mkdir(base.c_str(), 0777), 0);
        const ScopedEnv cache("XDG_CACHE_HOME", dir.file("cache"));
        std::string name = base + "/mirelvatalk-" + std::to_string(::geteuid());
        ::mkdir(dir.file("elsewhere").c_str(), 0777);
        if (!c.plant(name, dir.file("elsewhere"))) {
            ADD_FAILURE() << "cannot set up " << c.what << " (needs root for chown)";
            continue;
        }
        const std::string own = dir.file("cache") + "/mirelvatalk-" + std::to_string(::geteuid());
        for (int start = 0; start < 3; ++start) {
            std::string error;
            auto tf = TempFolder::open(base, &error);
            ASSERT_TRUE(tf) << error;
            EXPECT_EQ(tf->path().rfind(own + "/", 0), 0u) << tf->path();
            EXPECT_EQ(modeOf(tf->path()), 0700u);
            EXPECT_EQ(sharedUserFolder(base), own + "/");
            tf->removeAll();
        }
        std::size_t inBase = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(base))
            ++inBase;
        EXPECT_EQ(inBase, 1u);  // only what was planted
        EXPECT_EQ(std::filesystem::is_empty(dir.file("elsewhere")), true);
    }
}

// The default base is a folder of the user's own: a TMPDIR that is not the user's (a shared
// /tmp) is passed over for the user's cache folder.
TEST(TempFolder, TheDefaultBaseIsAFolderOfTheUsersOwn) {
    TestFolder dir;
    const std::string runtime = dir.file("runtime");
    const std::string shared = dir.file("shared");
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const ScopedEnv cache("XDG_CACHE_HOME", dir.file("cache"));
    {
        const ScopedEnv xdg("XDG_RUNTIME_DIR", runtime);
        EXPECT_EQ(TempFolder::defaultBase(), runtime);
    }
    const ScopedEnv noRuntime("XDG_RUNTIME_DIR", "");
    const ScopedEnv tmp("TMPDIR", shared);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
    }
    const bool sharedIsOurs = ::geteuid() != 0;  // made by this (unprivileged) user
    EXPECT_EQ(TempFolder::defaultBase(), sharedIsOurs ? shared : dir.file("cache"));
}

// Folders that older editors made at every start beside a name another user held go once no
// instance runs in them.
TEST(TempFolder, OldPerStartFoldersAreRemoved) {
    TestFolder dir;
    const std::string old = dir.file("mirelvatalk-" + std::to_string(::geteuid()) + "-a1b2c3");
    ASSERT_EQ(::mkdir(old.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((old + "/instance").c_str(), 0700), 0);
    std::ofstream(old + "/.instances.lock") << "";
    std::string error;
    auto tf = TempFolder::open(dir.path(), &error);
    ASSERT_TRUE(tf) << error;
    EXPECT_NE(::access(old.c_str(), F_OK), 0);
}

TEST(TempFolder, LooseModeOfOurOwnFolderIsTightened) {
    TestFolder dir;
    std::string name = dir.path() + "/mirelvatalk-" + std::to_string(::geteuid());
    ASSERT_EQ(::mkdir(name.c_str(), 0755), 0);
    ::chmod(name.c_str(), 0777);
    std::string error;
    auto tf = TempFolder::open(dir.path(), &error);
    ASSERT_TRUE(tf);
    EXPECT_EQ(tf->path().rfind(name + "/", 0), 0u) << tf->path();
    EXPECT_EQ(modeOf(name), 0700u);
}
