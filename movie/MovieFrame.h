// One picture of a character movie, as the view draws it.
#pragma once

#include <cstdint>
#include <vector>

namespace mirelva::movie {

// 32-bit pixels 0xffRRGGBB in native byte order, rows `width` pixels apart.
struct MovieFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

struct PictureRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The largest rectangle of the picture's aspect (`pictureWidth` × `pictureHeight`) that fits in
// an area, centred in it; empty when either size is not positive.
inline PictureRect fitPicture(int pictureWidth, int pictureHeight, int areaWidth, int areaHeight) {
    if (pictureWidth <= 0 || pictureHeight <= 0 || areaWidth <= 0 || areaHeight <= 0)
        return {};
    PictureRect rect;
    if (std::int64_t(areaWidth) * pictureHeight >= std::int64_t(areaHeight) * pictureWidth) {
        rect.height = areaHeight;
        rect.width = int(std::int64_t(areaHeight) * pictureWidth / pictureHeight);
    } else {
        rect.width = areaWidth;
        rect.height = int(std::int64_t(areaWidth) * pictureHeight / pictureWidth);
    }
    rect.width = rect.width > 0 ? rect.width : 1;
    rect.height = rect.height > 0 ? rect.height : 1;
    rect.x = (areaWidth - rect.width) / 2;
    rect.y = (areaHeight - rect.height) / 2;
    return rect;
}

}  // namespace mirelva::movie
