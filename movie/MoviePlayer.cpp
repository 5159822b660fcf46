#include "movie/MoviePlayer.h"

#include <chrono>

#include "movie/MovieDecoder.h"

namespace mirelva::movie {

namespace {

std::string readableOrEmpty(std::string path) {
    return isReadableMovieFile(path) ? path : std::string();
}

}  // namespace

MoviePlayer::MoviePlayer(std::string stoppedMovie, std::string playingMovie,
                         std::function<void()> pictureChanged)
    : m_paths{readableOrEmpty(std::move(stoppedMovie)), readableOrEmpty(std::move(playingMovie))},
      m_pictureChanged(std::move(pictureChanged)) {}

MoviePlayer::~MoviePlayer() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void MoviePlayer::startThread() {
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
}

void MoviePlayer::changed() {
    ++m_change;
    m_wake.notify_all();
}

void MoviePlayer::setMode(Mode mode) {
    std::string path;
    {
        std::lock_guard lock(m_mutex);
        if (!m_decoders[mode])
            path = m_paths[mode];
    }
    // Opening reads the first picture; it happens here, outside the lock, so the thread goes
    // on with the other movie meanwhile.
    std::shared_ptr<MovieDecoder> opened;
    if (!path.empty())
        opened = MovieDecoder::open(path);
    startThread();
    std::lock_guard lock(m_mutex);
    if (!path.empty() && path == m_paths[mode] && !m_decoders[mode]) {
        m_decoders[mode] = std::move(opened);
        // A file that holds no movie leaves the mode empty, as a missing one does.
        if (!m_decoders[mode])
            m_paths[mode].clear();
    }
    m_mode = mode;
    changed();
}

void MoviePlayer::setRunning(bool running) {
    std::lock_guard lock(m_mutex);
    if (m_running == running)
        return;
    m_running = running;
    changed();
}

void MoviePlayer::setMovies(std::string stoppedMovie, std::string playingMovie) {
    Mode mode;
    {
        std::lock_guard lock(m_mutex);
        m_decoders[0].reset();
        m_decoders[1].reset();
        m_paths[0] = readableOrEmpty(std::move(stoppedMovie));
        m_paths[1] = readableOrEmpty(std::move(playingMovie));
        mode = m_mode;
    }
    setMode(mode);
}

void MoviePlayer::setArea(int width, int height) {
    std::lock_guard lock(m_mutex);
    if (width == m_areaWidth && height == m_areaHeight)
        return;
    m_areaWidth = width;
    m_areaHeight = height;
    // A still picture is made again at the new size; a moving one takes it with its next picture.
    ++m_areaChange;
    m_wake.notify_all();
}

std::shared_ptr<const MovieFrame> MoviePlayer::picture() const {
    std::lock_guard lock(m_mutex);
    return m_picture;
}

MoviePlayer::Mode MoviePlayer::mode() const {
    std::lock_guard lock(m_mutex);
    return m_mode;
}

bool MoviePlayer::running() const {
    std::lock_guard lock(m_mutex);
    return m_running;
}

std::string MoviePlayer::movie(Mode mode) const {
    std::lock_guard lock(m_mutex);
    return m_paths[mode];
}

void MoviePlayer::run() {
    using Clock = std::chrono::steady_clock;
    std::shared_ptr<MovieDecoder> decoder;
    std::uint64_t seen = ~std::uint64_t(0);
    std::uint64_t areaSeen = 0;
    bool fromStart = false;
    // A movie of one picture (a still, or a damaged file that yields only its first picture) is
    // decoded once and shown until something changes, instead of again at every frame time.
    bool still = false;
    int passPictures = 0;
    Clock::time_point passStart;  // when the current pass's first picture was due
    double lastAt = 0;
    // The picture shown and the one before it, reused once no reader holds it any more.
    std::shared_ptr<MovieFrame> shown;
    std::shared_ptr<MovieFrame> spare;

    std::unique_lock lock(m_mutex);
    auto publish = [&](std::shared_ptr<MovieFrame> picture) {
        m_picture = picture;
        spare = std::move(shown);
        shown = std::move(picture);
        lock.unlock();
        if (m_pictureChanged)
            m_pictureChanged();
        lock.lock();
    };
    while (!m_quit) {
        if (seen != m_change) {
            seen = m_change;
            decoder = m_running ? m_decoders[m_mode] : nullptr;
            fromStart = true;
            still = false;
            if (!decoder && (m_picture || shown)) {
                publish(nullptr);
                continue;
            }
        }
        if (!decoder) {
            m_wake.wait(lock, [&] { return m_quit || seen != m_change; });
            continue;
        }
        if (still) {
            m_wake.wait(lock,
                        [&] { return m_quit || seen != m_change || areaSeen != m_areaChange; });
            if (m_quit || seen != m_change)
                continue;
        }
        areaSeen = m_areaChange;
        // Pictures are made at the size they are drawn at, so the view only copies them:
        // scaling here costs a third of what the view's smooth scaling does.
        const PictureRect fitted =
            fitPicture(decoder->displayWidth(), decoder->displayHeight(),
                       m_areaWidth > 0 ? m_areaWidth : 1, m_areaHeight > 0 ? m_areaHeight : 1);
        lock.unlock();

        double at = 0;
        bool read = true;
        if (still) {
            // The picture the decoder holds, at the new size.
        } else if (fromStart) {
            // Every start shows the movie from its first picture.
            read = decoder->rewind() && decoder->next(at);
            passStart = Clock::now();
            passPictures = 1;
        } else if (decoder->next(at)) {
            ++passPictures;
        } else {
            // The end: the next pass follows one picture's time after the last picture.
            passStart += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(lastAt + decoder->frameSeconds()));
            still = passPictures == 1;
            read = decoder->rewind() && decoder->next(at);
            passPictures = 1;
        }
        lastAt = at;
        std::shared_ptr<MovieFrame> picture;
        if (read) {
            picture =
                spare && spare.use_count() == 1 ? std::move(spare) : std::make_shared<MovieFrame>();
            decoder->convert(*picture, fitted.width, fitted.height);
        }

        lock.lock();
        fromStart = false;
        if (!read) {
            // A movie that cannot go on shows nothing until the next start or change.
            decoder = nullptr;
            publish(nullptr);
            continue;
        }
        if (still) {
            publish(std::move(picture));
            continue;
        }
        auto due = passStart +
                   std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(at));
        // After a stall (the process stopped, a slow disk) the movie goes on from now instead
        // of racing through the pictures it missed.
        const auto now = Clock::now();
        if (now - due > std::chrono::milliseconds(500)) {
            passStart += now - due;
            due = now;
        }
        if (m_wake.wait_until(lock, due, [&] { return m_quit || seen != m_change; }))
            continue;
        publish(std::move(picture));
    }
}

}  // namespace mirelva::movie
