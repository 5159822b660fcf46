// The character movie's player: two movies, one shown while the editor is stopped and one while
// audio plays, looped on a decoding thread of their own. The thread keeps the latest picture,
// fitted to the view's size, and tells the view when it changed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "movie/MovieFrame.h"

namespace mirelva::movie {

class MovieDecoder;

class MoviePlayer {
  public:
    enum Mode : int { kStopped = 0, kPlaying = 1 };

    // `pictureChanged` runs on the decoding thread after each new picture, and after the
    // picture was dropped; it must only hand the news over (the view repaints on its own thread).
    MoviePlayer(std::string stoppedMovie, std::string playingMovie,
                std::function<void()> pictureChanged);
    ~MoviePlayer();
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    // Makes `mode`'s movie the current one, opening it on first use. While the player runs, that
    // movie starts from its first picture. An exception leaves the player without a thread.
    void setMode(Mode mode);
    // Runs (the view is shown: the current movie starts from its first picture) or stops (the
    // view is hidden: nothing is decoded and the picture is dropped).
    void setRunning(bool running);
    // New movies for both modes; a running player shows the current mode's new movie at once.
    void setMovies(std::string stoppedMovie, std::string playingMovie);
    // The size of the area the picture is fitted into.
    void setArea(int width, int height);

    // The latest picture; null when there is none (stopped, or the movie is missing or broken).
    std::shared_ptr<const MovieFrame> picture() const;
    Mode mode() const;
    bool running() const;
    // The movie of a mode, empty when its file could not be read.
    std::string movie(Mode mode) const;

  private:
    void run();
    void startThread();
    // Under m_mutex: drops the shown picture and lets the thread see the change.
    void changed();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_paths[2];
    std::shared_ptr<MovieDecoder> m_decoders[2];  // opened on first use; shared with the thread
    Mode m_mode = kStopped;
    bool m_running = false;
    bool m_quit = false;
    int m_areaWidth = 0;
    int m_areaHeight = 0;
    std::uint64_t m_change = 0;      // counts starts, stops and changes of movie
    std::uint64_t m_areaChange = 0;  // counts changes of the area's size
    std::shared_ptr<const MovieFrame> m_picture;
    std::function<void()> m_pictureChanged;
    std::thread m_thread;
};

}  // namespace mirelva::movie
