// Which character movies the editor shows, where they are found, and the start-up guard against
// a movie that ended the program while it was being started.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Profile.h"

namespace mirelva::movie {

// Settings keys (section "MirelvaTalk").
inline constexpr std::string_view kStoppedMovieKey = "MovieFile0";
inline constexpr std::string_view kPlayingMovieKey = "MovieFile1";
inline constexpr std::string_view kMovieDisableKey = "MovieDisable";
inline constexpr std::string_view kMovieStartingKey = "MovieInitLastError";
inline constexpr const char* kDefaultStoppedMovie = "kiri0.wmv";
inline constexpr const char* kDefaultPlayingMovie = "kiri1.wmv";

// The program's movie folder and the user's own (both with a trailing '/'; the user's may be
// empty when there is none).
struct MovieFolders {
    std::string program;
    std::string user;
};

// The user's movie folder under the data base ($XDG_DATA_HOME); empty without a base.
std::string userMovieFolderIn(const std::string& dataHome);

// True for a plain file name (no folder part) with the extension of a common movie format.
bool isMovieFileName(std::string_view name);
// The movies of both folders by file name, each name once, sorted.
std::vector<std::string> movieNames(const MovieFolders& folders);
// Where a movie of that name is: the user's folder first, then the program's; empty when the
// name is no movie file name or neither folder holds it.
std::string moviePath(const MovieFolders& folders, const std::string& name);
// Copies the movie file `source` into the user's folder (made when missing) under its own name,
// replacing a file of that name there. Returns the name, or empty with `why` set.
std::string addUserMovie(const MovieFolders& folders, const std::string& source, std::string* why);

struct MovieChoice {
    std::string stopped;  // names
    std::string playing;
    bool disabled = false;
};
MovieChoice readMovieChoice(const platform::Profile& settings);

// The start-up guard: the mark is set while the movie is being started and cleared once that
// returned. A mark found at the next launch is cleared and reported: that start never returned.
void setMovieStartingMark(platform::Profile& settings, bool starting);
bool takeMovieStartingMark(platform::Profile& settings);

}  // namespace mirelva::movie
