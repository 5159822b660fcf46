/*
 * Tests the movie settings helpers against a scratch folder. They cover listing and finding movie
 * files across a program folder and a user folder, copying a chosen file into the user folder, the
 * starting mark kept in a profile across two openings of it, the default movie choice, and where
 * the user folder lies under a data folder. Each fixture gets a fresh program folder; the user
 * folder is created only by the test that needs it, so the other tests run without it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "movie/MovieSettings.h"
#include "platform/Profile.h"
#include "platform/testing/TestFolder.h"

namespace mirelva::movie {
namespace {

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class MovieSettingsTest : public ::testing::Test {
  protected:
    MovieSettingsTest() {
        m_folders.program = m_folder.file("program/");
        // Neither level of the user folder is created here; both paths end in a slash so names can
        // be appended directly.
        m_folders.user = m_folder.file("user/Movie/");
        ::mkdir(m_folders.program.c_str(), 0700);
    }
    testsupport::TestFolder m_folder;
    MovieFolders m_folders;
};

TEST_F(MovieSettingsTest, ListsTheMoviesOfBothFoldersAndFindsTheUsersFirst) {
    ::mkdir(m_folder.file("user").c_str(), 0700);
    ::mkdir(m_folders.user.c_str(), 0700);
    ::mkdir((m_folders.program + "clips.wmv").c_str(), 0700);  // a folder, not a movie
    // Besides movies with lower- and upper-case extensions, the program folder gets files that
    // must be left out: a text file, a name without extension and a bare extension.
    for (const char* name : {"kiri0.wmv", "Talk.MP4", "readme.txt", "noextension", ".wmv"})
        std::ofstream(m_folders.program + name) << "p";
    for (const char* name : {"kiri0.wmv", "own.webm"})
        std::ofstream(m_folders.user + name) << "u";
    // The expected listing is in byte order, so the upper-case name comes first, and a name
    // present in both folders appears once.
    EXPECT_EQ(movieNames(m_folders),
              (std::vector<std::string>{"Talk.MP4", "kiri0.wmv", "own.webm"}));

    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"kiri0.wmv", m_folders.user + "kiri0.wmv"},  // the user's own copy comes first
        {"Talk.MP4", m_folders.program + "Talk.MP4"},
        {"own.webm", m_folders.user + "own.webm"},
        {"missing.wmv", ""},
        {"readme.txt", ""},
        {"../program/kiri0.wmv", ""},  // a name, never a path
        {"clips.wmv", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(moviePath(m_folders, c.name), c.path) << c.name;
    // With an empty user folder the lookup still finds the program folder's copy.
    EXPECT_EQ(moviePath({m_folders.program, ""}, "kiri0.wmv"), m_folders.program + "kiri0.wmv");
}

TEST_F(MovieSettingsTest, AddingAMovieCopiesItIntoTheUsersFolder) {
    const std::string source = m_folder.write("mine.mp4", "first");
    std::string why;
    // The result is the bare file name, not the copy's path.
    EXPECT_EQ(addUserMovie(m_folders, source, &why), "mine.mp4") << why;
    EXPECT_EQ(contentsOf(m_folders.user + "mine.mp4"), "first");
    // Adding a file of the same name again replaces the copy.
    m_folder.write("mine.mp4", "second");
    EXPECT_EQ(addUserMovie(m_folders, source, &why), "mine.mp4");
    EXPECT_EQ(contentsOf(m_folders.user + "mine.mp4"), "second");
    // A file that cannot be read leaves the user's copy whole.
    const std::string unreadable = m_folder.file("gone/mine.mp4");
    EXPECT_EQ(addUserMovie(m_folders, unreadable, &why), "");
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(contentsOf(m_folders.user + "mine.mp4"), "second");
    // Only movie files, and only where there is a user's folder.
    EXPECT_EQ(addUserMovie(m_folders, m_folder.write("notes.txt", "x"), &why), "");
    // An empty user folder makes adding fail even for a movie file.
    EXPECT_EQ(addUserMovie({m_folders.program, ""}, source, &why), "");
    // Only the one successful name is listed, because the failed adds left no file and the program
    // folder is empty in this test.
    EXPECT_EQ(movieNames(m_folders), (std::vector<std::string>{"mine.mp4"}));
}

// The mark set while the movie starts survives a start that never returned, and only that.
TEST_F(MovieSettingsTest, TheStartingMarkReportsAStartThatNeverReturned) {
    const std::string file = m_folder.file("MirelvaTalk.ini");
    {
        platform::Profile settings(file);
        // A fresh profile reports no mark, and setting then clearing it in the same run leaves
        // nothing to report.
        EXPECT_FALSE(takeMovieStartingMark(settings));
        setMovieStartingMark(settings, true);
        setMovieStartingMark(settings, false);
        EXPECT_FALSE(takeMovieStartingMark(settings));
        setMovieStartingMark(settings, true);
        // The program ends here, in the middle of the start.
    }
    platform::Profile next(file);
    // The reopened profile finds the mark still set; taking it writes 0 back, so a second take
    // reports false.
    EXPECT_TRUE(takeMovieStartingMark(next));
    EXPECT_EQ(next.readInt(platform::kMainSection, kMovieStartingKey, -1), 0);
    EXPECT_FALSE(takeMovieStartingMark(next));
}

TEST(MovieChoiceTest, DefaultsToTheProgramsOwnMovies) {
    testsupport::TestFolder folder;
    platform::Profile settings(folder.file("MirelvaTalk.ini"));
    MovieChoice choice = readMovieChoice(settings);
    EXPECT_EQ(choice.stopped, "kiri0.wmv");
    EXPECT_EQ(choice.playing, "kiri1.wmv");
    EXPECT_FALSE(choice.disabled);
    settings.writeString(platform::kMainSection, kStoppedMovieKey, "mine.mp4");
    settings.writeInt(platform::kMainSection, kMovieDisableKey, 1);
    choice = readMovieChoice(settings);
    EXPECT_EQ(choice.stopped, "mine.mp4");
    EXPECT_TRUE(choice.disabled);
}

TEST(UserMovieFolderTest, LiesInTheUsersDataFolder) {
    EXPECT_EQ(userMovieFolderIn("/home/a/.local/share"),
              "/home/a/.local/share/Veltaro Co.,Ltd/MirelvaTalk/Movie/");
    EXPECT_EQ(userMovieFolderIn(""), "");
}

}  // namespace
}  // namespace mirelva::movie
