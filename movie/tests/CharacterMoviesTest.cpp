/*
 * Checks the character loops both as drawn and as written by the build. The first test draws one
 * picture past the loop's end and checks that the seam matches the first picture and is no bigger
 * a step than any step within the loop, and that the picture keeps moving. The second opens each
 * built movie under MIRELVA_BIN_DIR/Movie and checks its size, frame time and picture count. It
 * also compares every twentieth decoded picture with a freshly drawn one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "movie/MovieDecoder.h"
#include "movie/character/CharacterMovies.h"

namespace mirelva::movie {
namespace {

// The mean difference of two pictures' channels, 0..255.
double meanDifference(const MovieFrame& a, const MovieFrame& b) {
    // Different sizes or no pixels give the largest possible value, 255, so any check comparing
    // them fails.
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty())
        return 255;
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift : {0, 8, 16})
            sum += std::abs(int(a.pixels[i] >> shift & 0xff) - int(b.pixels[i] >> shift & 0xff));
    return sum / (3.0 * double(a.pixels.size()));
}

struct Loop {
    CharacterLoop loop;
    const char* file;
};
const Loop kLoops[] = {{CharacterLoop::kIdle, "kiri0.wmv"}, {CharacterLoop::kTalking, "kiri1.wmv"}};

// The step from the last picture to the first is no larger than the loop's steps between
// neighbours, and any two pictures half a second apart differ.
TEST(CharacterMoviesTest, TheLoopsMoveAllTheTimeAndHaveNoSeam) {
    const int halfSecond = kCharacterFramesPerSecond / 2;
    for (const Loop& loop : kLoops) {
        SCOPED_TRACE(loop.file);
        const int count = characterFrameCount(loop.loop);
        std::vector<MovieFrame> frames(std::size_t(count) + 1);
        for (int i = 0; i <= count; ++i)
            drawCharacterFrame(loop.loop, i, frames[std::size_t(i)]);
        // Index count is folded back to 0 by poseAt, so this picture must equal the first exactly.
        EXPECT_EQ(meanDifference(frames.front(), frames.back()), 0) << "picture " << count;
        double largestStep = 0;
        for (int i = 0; i + 1 < count; ++i)
            largestStep = std::max(
                largestStep, meanDifference(frames[std::size_t(i)], frames[std::size_t(i) + 1]));
        // The wrap step from the last picture to the first may be no larger than the biggest step
        // between neighbours.
        EXPECT_LE(meanDifference(frames[std::size_t(count) - 1], frames.front()), largestStep);
        // halfSecond is 12 pictures at 24 fps, and the partner index wraps past the loop's end.
        for (int i = 0; i < count; ++i)
            EXPECT_GT(meanDifference(frames[std::size_t(i)],
                                     frames[std::size_t((i + halfSecond) % count)]),
                      0.01)
                << "pictures " << i << " and " << i + halfSecond;
    }
}

// The movies made by the build: small, whole, and the drawn pictures at the drawn rate.
TEST(CharacterMoviesTest, TheBuiltMoviesHoldTheirLoops) {
    for (const Loop& loop : kLoops) {
        SCOPED_TRACE(loop.file);
        const std::string path = std::string(MIRELVA_BIN_DIR) + "/Movie/" + loop.file;
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // The limit is 2 MiB per file.
        EXPECT_LT(info.st_size, 2 * 1024 * 1024);
        std::unique_ptr<MovieDecoder> decoder = MovieDecoder::open(path);
        ASSERT_TRUE(decoder);
        EXPECT_NEAR(decoder->frameSeconds(), 1.0 / kCharacterFramesPerSecond, 1e-6);
        MovieFrame drawn, decoded;
        double seconds = 0;
        int count = 0;
        while (decoder->next(seconds)) {
            // Only every twentieth picture is compared. The bound of 3 leaves room for lossy
            // encoding.
            if (count % 20 == 0) {
                drawCharacterFrame(loop.loop, count, drawn);
                decoder->convert(decoded, kCharacterWidth, kCharacterHeight);
                EXPECT_LT(meanDifference(drawn, decoded), 3.0) << "picture " << count;
            }
            ++count;
        }
        EXPECT_EQ(count, characterFrameCount(loop.loop));
    }
}

}  // namespace
}  // namespace mirelva::movie
