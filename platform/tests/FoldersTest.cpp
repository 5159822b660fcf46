#include "platform/Folders.h"
#include "platform/TempFolder.h"
#include "platform/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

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
    ProgramFolders pf{folder};
    EXPECT_EQ(pf.dicFolder(), folder + "dic/");
    EXPECT_EQ(pf.fragmentListFile(), folder + "onpen.ini");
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
    EXPECT_EQ(tf->path(), dir.path() + "/mirelvatalk-" + std::to_string(::geteuid()) + "/");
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

    // Opening again reuses the same folder and keeps its files.
    auto again = TempFolder::open(dir.path(), &error);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->path(), tf->path());
    EXPECT_EQ(::access(w1.c_str(), F_OK), 0);

    tf->removeAll();
    EXPECT_NE(::access(tf->path().c_str(), F_OK), 0);
}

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
        TestFolder dir;
        std::string name = dir.path() + "/mirelvatalk-" + std::to_string(::geteuid());
        ::mkdir(dir.file("elsewhere").c_str(), 0777);
        if (!c.plant(name, dir.file("elsewhere"))) {
            ADD_FAILURE() << "cannot set up " << c.what << " (needs root for chown)";
            continue;
        }
        std::string error;
        auto tf = TempFolder::open(dir.path(), &error);
        ASSERT_TRUE(tf) << c.what << ": " << error;
        EXPECT_NE(tf->path(), name + "/") << c.what;
        EXPECT_EQ(tf->path().rfind(name + "-", 0), 0u) << tf->path();
        EXPECT_EQ(modeOf(tf->path()), 0700u) << c.what;
    }
}

TEST(TempFolder, LooseModeOfOurOwnFolderIsTightened) {
    TestFolder dir;
    std::string name = dir.path() + "/mirelvatalk-" + std::to_string(::geteuid());
    ASSERT_EQ(::mkdir(name.c_str(), 0755), 0);
    ::chmod(name.c_str(), 0777);
    std::string error;
    auto tf = TempFolder::open(dir.path(), &error);
    ASSERT_TRUE(tf);
    EXPECT_EQ(tf->path(), name + "/");
    EXPECT_EQ(modeOf(name), 0700u);
}
