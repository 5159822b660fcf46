// Reads the pictures of a movie file, one after another, with FFmpeg's libraries.
#pragma once

#include <memory>
#include <string>

#include "movie/MovieFrame.h"

namespace mirelva::movie {

class MovieDecoder {
  public:
    // The movie in `path`, with its first picture read; null when the file cannot be opened, has
    // no video or yields no picture (`why` then says what failed).
    static std::unique_ptr<MovieDecoder> open(const std::string& path, std::string* why = nullptr);
    ~MovieDecoder();
    MovieDecoder(const MovieDecoder&) = delete;
    MovieDecoder& operator=(const MovieDecoder&) = delete;

    // The picture's size as shown (its pixel aspect applied).
    int displayWidth() const { return m_displayWidth; }
    int displayHeight() const { return m_displayHeight; }
    // How long a picture lasts, from the stream's frame rate.
    double frameSeconds() const { return m_frameSeconds; }

    // Makes the first picture the current one again.
    bool rewind();
    // Moves to the next picture; false at the end of the movie. `seconds` is its time from the
    // first picture.
    bool next(double& seconds);
    // The current picture, scaled to `width` × `height`.
    void convert(MovieFrame& out, int width, int height);

  private:
    struct Parts;
    explicit MovieDecoder(std::unique_ptr<Parts> parts);
    bool readPicture();

    std::unique_ptr<Parts> m_parts;
    int m_displayWidth = 0;
    int m_displayHeight = 0;
    double m_frameSeconds = 0.04;
    double m_lastSeconds = 0;
    bool m_firstPending = false;  // the current picture was read by open or rewind, not yet told
};

// True when `path` names a regular file this process may read (a named pipe or a folder is no
// movie, and opening one could block).
bool isReadableMovieFile(const std::string& path);

}  // namespace mirelva::movie
