// Writes pictures into a movie file with FFmpeg's libraries: the character movies made at build
// time, and movies for tests.
#pragma once

#include <memory>
#include <string>

#include "movie/MovieFrame.h"

namespace mirelva::movie {

class MovieEncoder {
  public:
    // A movie at `path` of `width` × `height` pictures (even sizes), `framesPerSecond` of them a
    // second. The name's extension chooses the container; ".wmv" holds Windows Media Video 8,
    // other containers MPEG-4 video. `quality` is the quantiser: 2 is best, 31 smallest. Null
    // (and `why`) when the file cannot be made.
    static std::unique_ptr<MovieEncoder> create(const std::string& path, int width, int height,
                                                int framesPerSecond, int quality,
                                                std::string* why = nullptr);
    ~MovieEncoder();
    MovieEncoder(const MovieEncoder&) = delete;
    MovieEncoder& operator=(const MovieEncoder&) = delete;

    // Adds a picture of the movie's size.
    bool add(const MovieFrame& frame);
    // Writes what the encoder still holds and closes the file; false when that fails.
    bool finish();

  private:
    struct Parts;
    explicit MovieEncoder(std::unique_ptr<Parts> parts);
    bool send(bool last);

    std::unique_ptr<Parts> m_parts;
};

}  // namespace mirelva::movie
