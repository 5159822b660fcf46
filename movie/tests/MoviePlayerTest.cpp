#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "movie/MoviePlayer.h"
#include "movie/testing/TestMovies.h"
#include "platform/testing/TestFolder.h"

namespace mirelva::movie {
namespace {

using testsupport::TestMovieColour;
using testsupport::TestPicture;

// A player over test movies, and the pictures it published, in order.
class MoviePlayerTest : public ::testing::Test {
  protected:
    MoviePlayerTest() {
        m_red = m_folder.file("red.wmv");
        m_blue = m_folder.file("blue.mp4");
        m_green = m_folder.file("green.avi");
        EXPECT_TRUE(testsupport::writeTestMovie(m_red, TestMovieColour::kRed, 6));
        EXPECT_TRUE(testsupport::writeTestMovie(m_blue, TestMovieColour::kBlue, 5));
        EXPECT_TRUE(testsupport::writeTestMovie(m_green, TestMovieColour::kGreen, 4));
    }
    ~MoviePlayerTest() override { m_player.reset(); }

    void makePlayer(const std::string& stopped, const std::string& playing) {
        m_player = std::make_unique<MoviePlayer>(stopped, playing, [this] { noticePicture(); });
        m_player->setArea(testsupport::kTestMovieWidth, testsupport::kTestMovieHeight);
    }

    // On the decoding thread.
    void noticePicture() {
        const std::shared_ptr<const MovieFrame> picture = m_player->picture();
        std::lock_guard lock(m_mutex);
        m_seen.push_back(picture ? testsupport::identifyTestPicture(*picture) : TestPicture{});
        m_changed.notify_all();
    }

    // How many pictures were published so far.
    std::size_t mark() {
        std::lock_guard lock(m_mutex);
        return m_seen.size();
    }
    // Waits for `count` pictures published after `from` (an empty one counts too).
    std::vector<TestPicture> picturesAfter(std::size_t from, std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(20),
                           [&] { return m_seen.size() >= from + count; });
        return {m_seen.begin() + long(std::min(from, m_seen.size())), m_seen.end()};
    }
    // The first picture of `colour` published after `from` (one of the movie shown before may
    // come first, decoded before the change).
    TestPicture firstOf(TestMovieColour colour, std::size_t from) {
        std::unique_lock lock(m_mutex);
        TestPicture found;
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] {
            for (std::size_t i = from; i < m_seen.size(); ++i) {
                if (m_seen[i].index >= 0 && m_seen[i].colour == colour) {
                    found = m_seen[i];
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // Waits until the latest picture is that of `colour` at `index`, or no picture (index -1).
    bool shows(TestMovieColour colour, int index) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] {
            if (m_seen.empty())
                return false;
            const TestPicture& last = m_seen.back();
            return last.index == index && (index < 0 || last.colour == colour);
        });
    }

    testsupport::TestFolder m_folder;
    std::string m_red, m_blue, m_green;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<TestPicture> m_seen;
    std::unique_ptr<MoviePlayer> m_player;
};

TEST_F(MoviePlayerTest, PlaysTheModesMovieFromItsFirstPictureInALoop) {
    makePlayer(m_red, m_blue);
    m_player->setMode(MoviePlayer::kStopped);
    m_player->setRunning(true);
    // Two passes and a bit: 0..5, 0..5, 0.
    const std::vector<TestPicture> pictures = picturesAfter(0, 13);
    ASSERT_EQ(pictures.size(), 13u);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(pictures[i].colour, TestMovieColour::kRed);
        EXPECT_EQ(pictures[i].index, int(i % 6)) << "picture " << i;
    }
}

TEST_F(MoviePlayerTest, AModeChangeAndEveryShowStartFromTheFirstPicture) {
    makePlayer(m_red, m_blue);
    m_player->setMode(MoviePlayer::kStopped);
    m_player->setRunning(true);
    ASSERT_TRUE(shows(TestMovieColour::kRed, 2));
    std::size_t from = mark();
    m_player->setMode(MoviePlayer::kPlaying);  // playback starts
    EXPECT_EQ(firstOf(TestMovieColour::kBlue, from).index, 0);
    ASSERT_TRUE(shows(TestMovieColour::kBlue, 3));
    from = mark();
    m_player->setMode(MoviePlayer::kStopped);  // playback ends
    EXPECT_EQ(firstOf(TestMovieColour::kRed, from).index, 0);

    // Hidden: the picture goes and nothing is decoded; a mode change only changes the mode.
    m_player->setRunning(false);
    ASSERT_TRUE(shows(TestMovieColour::kRed, -1));
    EXPECT_FALSE(m_player->picture());
    m_player->setMode(MoviePlayer::kPlaying);
    m_player->setMode(MoviePlayer::kStopped);
    m_player->setMode(MoviePlayer::kPlaying);
    EXPECT_FALSE(m_player->picture());
    from = mark();
    m_player->setRunning(true);  // shown again: the current mode's movie, from its start
    const std::vector<TestPicture> shown = picturesAfter(from, 1);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().colour, TestMovieColour::kBlue);
    EXPECT_EQ(shown.front().index, 0);
}

TEST_F(MoviePlayerTest, NewMoviesShowAtOnceAndAnUnreadableOneLeavesItsModeEmpty) {
    const std::string broken = m_folder.write("broken.wmv", "not a movie");
    makePlayer(m_red, broken);
    m_player->setMode(MoviePlayer::kStopped);
    m_player->setRunning(true);
    ASSERT_TRUE(shows(TestMovieColour::kRed, 1));
    m_player->setMode(MoviePlayer::kPlaying);
    ASSERT_TRUE(shows(TestMovieColour::kRed, -1));
    EXPECT_EQ(m_player->movie(MoviePlayer::kPlaying), "");
    EXPECT_EQ(m_player->movie(MoviePlayer::kStopped), m_red);

    const std::size_t from = mark();
    m_player->setMovies(m_folder.file("missing.wmv"), m_green);
    EXPECT_EQ(firstOf(TestMovieColour::kGreen, from).index, 0);
    EXPECT_EQ(m_player->movie(MoviePlayer::kStopped), "");
    m_player->setMode(MoviePlayer::kStopped);
    ASSERT_TRUE(shows(TestMovieColour::kRed, -1));
}

// The picture is made at the size it is drawn at: fitted into the area, smaller or larger than
// the movie (64 × 48).
TEST_F(MoviePlayerTest, ThePictureIsFittedIntoTheArea) {
    makePlayer(m_red, m_blue);
    m_player->setArea(200, 40);
    m_player->setMode(MoviePlayer::kStopped);
    m_player->setRunning(true);
    ASSERT_TRUE(shows(TestMovieColour::kRed, 0));
    std::shared_ptr<const MovieFrame> picture = m_player->picture();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 53);
    EXPECT_EQ(picture->height, 40);
    std::size_t from = mark();
    m_player->setArea(400, 300);
    ASSERT_EQ(picturesAfter(from, 2).size(), 2u);
    picture = m_player->picture();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 400);
    EXPECT_EQ(picture->height, 300);
    from = mark();
    m_player->setArea(32, 100);
    // The first picture after the change may have been made before it.
    ASSERT_EQ(picturesAfter(from, 2).size(), 2u);
    picture = m_player->picture();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 32);
    EXPECT_EQ(picture->height, 24);
}

// A movie of one picture is a still: decoded when it starts (and once more at its end), then
// shown without decoding again, at 50 pictures a second or not; a new area makes it again at
// the new size.
TEST_F(MoviePlayerTest, AStillIsDecodedOnceNotAtEveryFrameTime) {
    const std::string still = m_folder.file("still.avi");
    ASSERT_TRUE(testsupport::writeTestMovie(still, TestMovieColour::kGreen, 1, 50));
    makePlayer(still, still);
    m_player->setMode(MoviePlayer::kStopped);
    m_player->setRunning(true);
    ASSERT_TRUE(shows(TestMovieColour::kGreen, 0));
    // Thirty frame times: a movie that loops would have published thirty pictures by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_LE(mark(), 2u);
    const std::size_t from = mark();
    m_player->setArea(32, 100);
    ASSERT_EQ(picturesAfter(from, 1).size(), 1u);
    const std::shared_ptr<const MovieFrame> picture = m_player->picture();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 32);
    EXPECT_EQ(picture->height, 24);
    EXPECT_EQ(testsupport::identifyTestPicture(*picture).index, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(mark(), from + 1);
}

}  // namespace
}  // namespace mirelva::movie
