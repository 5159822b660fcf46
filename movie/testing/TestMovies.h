// Small movies for tests whose pictures say which movie and which picture they are: each picture
// is one flat colour with the movie's own channel at 200, another channel at 0, and the picture's
// number in the third (red: red 200, blue 0, number in green; blue: blue 200, green 0, number in
// red; green: green 200, red 0, number in blue).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "movie/MovieEncoder.h"
#include "movie/MovieFrame.h"

namespace mirelva::testsupport {

enum class TestMovieColour { kRed, kBlue, kGreen };

inline constexpr int kTestMovieWidth = 64;
inline constexpr int kTestMovieHeight = 48;
inline constexpr int kTestMovieStep = 40;  // channel levels between picture numbers

inline std::uint32_t testMoviePixel(TestMovieColour colour, int index) {
    const std::uint32_t level = std::uint32_t(index * kTestMovieStep);
    switch (colour) {
        case TestMovieColour::kRed:
            return 0xffc80000u | level << 8;
        case TestMovieColour::kBlue:
            return 0xff0000c8u | level << 16;
        case TestMovieColour::kGreen:
            return 0xff00c800u | level;
    }
    return 0;
}

// Writes `pictures` pictures (at most 6) at `framesPerSecond`; false when that fails.
inline bool writeTestMovie(const std::string& path, TestMovieColour colour, int pictures,
                           int framesPerSecond = 10) {
    auto encoder =
        movie::MovieEncoder::create(path, kTestMovieWidth, kTestMovieHeight, framesPerSecond, 2);
    if (!encoder)
        return false;
    movie::MovieFrame frame;
    frame.width = kTestMovieWidth;
    frame.height = kTestMovieHeight;
    for (int i = 0; i < pictures; ++i) {
        frame.pixels.assign(std::size_t(kTestMovieWidth) * kTestMovieHeight,
                            testMoviePixel(colour, i));
        if (!encoder->add(frame))
            return false;
    }
    return encoder->finish();
}

struct TestPicture {
    TestMovieColour colour = TestMovieColour::kRed;
    int index = -1;  // -1: not a picture of a test movie
};

// Which test movie's picture a pixel in the middle of a picture shows.
inline TestPicture identifyTestPixel(std::uint32_t pixel) {
    const int r = int(pixel >> 16 & 0xff);
    const int g = int(pixel >> 8 & 0xff);
    const int b = int(pixel & 0xff);
    TestPicture picture;
    int number = 0;
    if (r > 180 && b < 20) {
        picture.colour = TestMovieColour::kRed;
        number = g;
    } else if (b > 180 && g < 20) {
        picture.colour = TestMovieColour::kBlue;
        number = r;
    } else if (g > 180 && r < 20) {
        picture.colour = TestMovieColour::kGreen;
        number = b;
    } else {
        return picture;
    }
    picture.index = int(std::lround(double(number) / kTestMovieStep));
    return picture;
}

inline TestPicture identifyTestPicture(const movie::MovieFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0)
        return {};
    return identifyTestPixel(
        frame.pixels[std::size_t(frame.height / 2) * frame.width + frame.width / 2]);
}

}  // namespace mirelva::testsupport
