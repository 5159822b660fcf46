// The cost of reading settings keys from a large settings file: a file of about 2.6 MB (many
// sections of filler keys, the program's section at the end) and N keys read from it through
// one Profile, as the editor reads them before every synthesis run. Timed twice: at once after
// the file was written, and again once the file has aged for a few seconds. In between another
// Profile object writes a key, which the first one must see.
//   profile_bench [N, default 1000] [megabytes, default 2.6]
#include "platform/Profile.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

using namespace mirelva;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

std::string largeSettings(double megabytes) {
    std::string text;
    const auto target = static_cast<std::size_t>(megabytes * 1024 * 1024);
    char line[96];
    for (int section = 0; text.size() < target; ++section) {
        std::snprintf(line, sizeof line, "[Filler%05d]\n", section);
        text += line;
        for (int key = 0; key < 40 && text.size() < target; ++key) {
            std::snprintf(line, sizeof line, "Key%03d=%d.%06d some text after the value\n", key,
                          section, key);
            text += line;
        }
        text += '\n';
    }
    text +=
        "[MirelvaTalk]\nParamSpeed=6.000000\nParamPitch=3.000000\nPauseKuten=800\n"
        "WavDicKey=mirelva22f_20140114b\n";
    return text;
}

// Reads `count` keys the way a synthesis run does (reals, integers, names); returns the time.
double readKeys(const platform::Profile& settings, int count, double& checksum) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        switch (i % 4) {
            case 0:
                checksum += settings.readReal(platform::kMainSection, "ParamSpeed").value_or(-1);
                break;
            case 1:
                checksum += settings.readInt(platform::kMainSection, "PauseKuten", -1);
                break;
            case 2:
                checksum += settings.readString(platform::kMainSection, "WavDicKey", "").size();
                break;
            default:
                checksum += settings.read("Filler00007", "Key021").value_or("").size();
                break;
        }
    }
    return msSince(start);
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const double megabytes = argc > 2 ? std::atof(argv[2]) : 2.6;
    char folder[] = "/tmp/profile_bench_XXXXXX";
    if (!::mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string path = std::string(folder) + "/MirelvaTalk.ini";
    const std::string text = largeSettings(megabytes);
    if (!platform::writeFileAtomically(path, text)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("settings file: %.2f MB, %d keys read per run\n", text.size() / 1048576.0, count);

    double checksum = 0;
    platform::Profile settings(path);
    const double fresh = readKeys(settings, count, checksum);
    std::printf("just written:  %9.1f ms  (%8.1f us a key)\n", fresh, 1000.0 * fresh / count);

    // Another object (as another part of the program, or another process) changes a key.
    platform::Profile other(path);
    const auto writeStart = Clock::now();
    const bool wrote = other.writeReal(platform::kMainSection, "ParamSpeed", 8.0);
    const double writeMs = msSince(writeStart);
    const bool seen = settings.readReal(platform::kMainSection, "ParamSpeed") == 8.0;
    std::printf("one key written by another Profile: %.1f ms, %s by the first\n", writeMs,
                wrote && seen ? "seen" : "NOT SEEN");

    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double settled = readKeys(settings, count, checksum);
    std::printf("aged 3 s:      %9.1f ms  (%8.1f us a key)\n", settled, 1000.0 * settled / count);
    std::printf("(checksum %.0f)\n", checksum);

    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return wrote && seen ? 0 : 1;
}
