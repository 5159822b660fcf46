/*
 * Tests MovieDecoder on movies written by writeTestMovie in three containers, on damaged and
 * non-movie files, and tests fitPicture's placement. The container test reads each green test
 * movie twice, with a rewind between passes. It identifies each picture by its middle pixel, so
 * order and timing are checked without comparing whole images. The damage test builds broken files
 * from a good one, plus empty, text, noise, a missing path, a named pipe and a folder. It requires
 * either a refusal with a reason or at most the six pictures the good file held.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "movie/MovieDecoder.h"
#include "movie/testing/TestMovies.h"
#include "platform/testing/TestFolder.h"

namespace mirelva::movie {
namespace {

using testsupport::identifyTestPicture;
using testsupport::TestMovieColour;

class MovieDecoderTest : public ::testing::TestWithParam<const char*> {
  protected:
    testsupport::TestFolder m_folder;
};

// Every picture comes once, in order, at its time; after the end the first picture comes again.
TEST_P(MovieDecoderTest, ReadsEveryPictureInOrderAndFromTheStartAgain) {
    // Each parameter is the extension, so the container follows the file name.
    const std::string path = m_folder.file(std::string("six") + GetParam());
    ASSERT_TRUE(testsupport::writeTestMovie(path, TestMovieColour::kGreen, 6));
    std::unique_ptr<MovieDecoder> decoder = MovieDecoder::open(path);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->displayWidth(), testsupport::kTestMovieWidth);
    EXPECT_EQ(decoder->displayHeight(), testsupport::kTestMovieHeight);
    // writeTestMovie defaults to 10 fps, so each picture lasts 0.1 s.
    EXPECT_NEAR(decoder->frameSeconds(), 0.1, 1e-6);
    for (int pass = 0; pass < 2; ++pass) {
        MovieFrame frame;
        double seconds = -1;
        int count = 0;
        while (decoder->next(seconds)) {
            // Converting to half size is enough, because a test picture is one flat colour and
            // only its middle pixel is read.
            decoder->convert(frame, 32, 24);
            ASSERT_EQ(frame.pixels.size(), 32u * 24u);
            EXPECT_EQ(identifyTestPicture(frame).index, count) << "pass " << pass;
            EXPECT_NEAR(seconds, 0.1 * count, 1e-3);
            ++count;
        }
        EXPECT_EQ(count, 6);
        // After the rewind, the second pass must again give pictures 0 to 5 at times starting from
        // 0.
        ASSERT_TRUE(decoder->rewind());
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, MovieDecoderTest, ::testing::Values(".wmv", ".mp4", ".avi"),
                         [](const auto& info) { return std::string(info.param + 1); });

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Damaged or foreign files give no movie, or the pictures they still hold; never a crash.
TEST(MovieDecoderDamageTest, DamagedFilesGiveNoMovieOrWhatTheyHold) {
    testsupport::TestFolder folder;
    const std::string good = folder.file("good.wmv");
    ASSERT_TRUE(testsupport::writeTestMovie(good, TestMovieColour::kRed, 6));
    const std::string bytes = bytesOf(good);
    std::string flipped = bytes;
    // Every 97th byte is inverted, starting a third of the way in, so the start of the file stays
    // intact.
    for (std::size_t i = bytes.size() / 3; i < bytes.size(); i += 97)
        flipped[i] = char(~flipped[i]);
    std::string noise(4096, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919u) >> 3);
    ::mkfifo(folder.file("pipe.wmv").c_str(), 0600);
    ::mkdir(folder.file("folder.wmv").c_str(), 0700);
    struct Case {
        const char* name;
        std::string path;
        bool mayOpen;
    };
    // Only the truncated and the byte-flipped files may still open. Every other case must be
    // refused.
    const Case cases[] = {
        {"empty", folder.write("empty.wmv", ""), false},
        {"text", folder.write("text.wmv", "これは動画ではありません\n"), false},
        {"noise", folder.write("noise.wmv", noise), false},
        {"header only", folder.write("header.wmv", bytes.substr(0, 200)), false},
        {"first half", folder.write("half.wmv", bytes.substr(0, bytes.size() / 2)), true},
        {"bytes flipped", folder.write("flipped.wmv", flipped), true},
        {"missing", folder.file("missing.wmv"), false},
        {"named pipe", folder.file("pipe.wmv"), false},
        {"folder", folder.file("folder.wmv"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        std::unique_ptr<MovieDecoder> decoder = MovieDecoder::open(c.path, &why);
        if (!decoder) {
            // A refusal must always come with a reason.
            EXPECT_FALSE(why.empty());
            continue;
        }
        EXPECT_TRUE(c.mayOpen);
        MovieFrame frame;
        double seconds = 0;
        int count = 0;
        // The cap of 100 ends the loop even if a damaged file keeps returning pictures.
        while (count < 100 && decoder->next(seconds)) {
            decoder->convert(frame, 20, 15);
            ++count;
        }
        // The good file held six pictures, so no damaged copy may give more.
        EXPECT_LE(count, 6);
        // The result is not checked; rewind only must not crash on a damaged file.
        decoder->rewind();
    }
}

TEST(FitPictureTest, KeepsTheProportionsCentred) {
    struct Case {
        int pictureWidth, pictureHeight, areaWidth, areaHeight;
        PictureRect expected;
    };
    // Wide pane: the scale is 250/352, so width is 640 × 250 / 352 = 454.5, giving 454, and x is
    // (1000 − 454) / 2 = 273. Tall pane: the scale is 0.5, so height is 176 and y is (400 − 176) /
    // 2 = 112. A zero-sized area or picture gives an all-zero rectangle.
    const Case cases[] = {
        {640, 352, 1000, 250, {273, 0, 454, 250}},  // a wide pane: full height
        {640, 352, 320, 400, {0, 112, 320, 176}},   // a tall pane: full width
        {64, 48, 64, 48, {0, 0, 64, 48}},          {64, 48, 0, 48, {}}, {0, 48, 64, 48, {}},
    };
    for (const Case& c : cases) {
        const PictureRect r =
            fitPicture(c.pictureWidth, c.pictureHeight, c.areaWidth, c.areaHeight);
        EXPECT_EQ(r.x, c.expected.x);
        EXPECT_EQ(r.y, c.expected.y);
        EXPECT_EQ(r.width, c.expected.width);
        EXPECT_EQ(r.height, c.expected.height);
    }
}

}  // namespace
}  // namespace mirelva::movie
