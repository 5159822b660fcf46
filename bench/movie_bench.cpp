// The character movie's cost: the share of one core that the decoding thread takes while a movie
// plays into the main window's lower pane, for both built movies at the default window's pane
// (1130 × 250) and a maximised window's (1900 × 640); then the same with the view drawing every
// picture (Qt's offscreen platform: the painting into the window's buffer, without the display).
// Each run lasts 10 s; the process does nothing else meanwhile, so its CPU time is the movie's.
// Run: build/bin/movie_bench   (from the program folder, or give the movie folder)
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/BenchRow.h"
#include "movie/MovieDecoder.h"
#include "movie/MoviePlayer.h"
#include "movie/ui/MovieView.h"

using namespace mirelva;

namespace {

constexpr double kSeconds = 10;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Share {
    double percent = 0;
    double picturesPerSecond = 0;
};

Share threadAlone(const std::string& movie, int width, int height) {
    std::atomic<int> pictures{0};
    movie::MoviePlayer player(movie, movie, [&] { ++pictures; });
    player.setArea(width, height);
    player.setMode(movie::MoviePlayer::kStopped);
    const double cpuBefore = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    player.setRunning(true);
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    player.setRunning(false);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {100 * (cpuSeconds() - cpuBefore) / wall, pictures / wall};
}

Share withView(const std::string& movie, int width, int height) {
    movie::ui::MovieView view(movie, movie);
    view.resize(width, height);
    view.player().setMode(movie::MoviePlayer::kStopped);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    view.show();
    QTimer::singleShot(int(kSeconds * 1000), [] { QApplication::quit(); });
    QApplication::exec();
    view.hide();
    const double seconds = double(wall.elapsed()) / 1000;
    return {100 * (cpuSeconds() - cpuBefore) / seconds, 0};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? std::string(argv[1]) + "/" : std::string("Movie/");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const struct {
        const char* name;
        int width, height;
    } panes[] = {{"1130x250", 1130, 250}, {"1900x640", 1900, 640}};
    for (const char* file : {"kiri0.wmv", "kiri1.wmv"}) {
        for (const auto& pane : panes) {
            const std::string movie = folder + file;
            if (!movie::isReadableMovieFile(movie)) {
                std::fprintf(stderr, "movie_bench: no %s (run it from the program folder)\n",
                             movie.c_str());
                return 1;
            }
            const Share alone = threadAlone(movie, pane.width, pane.height);
            std::printf("%s at %s: decoding thread %.2f %% of a core, %.1f pictures/s\n", file,
                        pane.name, alone.percent, alone.picturesPerSecond);
            bench::row(std::string("movie thread, ") + file + " into " + pane.name, alone.percent,
                       -1, "% of a core", "", "< 10 %");
            const Share drawn = withView(movie, pane.width, pane.height);
            std::printf("%s at %s: with the view's painting %.2f %% of a core\n", file, pane.name,
                        drawn.percent);
            bench::row(std::string("movie thread + painting, ") + file + " into " + pane.name,
                       drawn.percent, -1, "% of a core", "", "-");
        }
    }
    return 0;
}
