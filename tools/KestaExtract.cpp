// kesta-extract: runs the prosody library on a recording the way the editor does and prints
// what it found, for people checking the library and for benchmarks.
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/include/sabrel3.h"
#include "platform/Folders.h"
#include "platform/Profile.h"
#include "platform/Text.h"
#include "prosody/LabelNames.h"
#include "prosody/include/kesta1.h"
#include "synthesis/EngineSetup.h"
#include "synthesis/RowLimits.h"
#include "synthesis/Sabrel3SpeechEngine.h"

namespace {

constexpr const char* kUsage =
    "usage: kesta-extract [--dic FILE.vsd] [--align-pitch] [--pitch-scale X] [--range-scale X]\n"
    "                     TEXT RECORDING.wav\n"
    "\n"
    "Analyses TEXT with the speech engine, extracts its prosody from RECORDING.wav (mono,\n"
    "16-bit, at the voice's rate) with the prosody library and prints the status, one line per\n"
    "node (code, name, duration in ms) and the pitch contour's length, minimum, median and\n"
    "maximum.\n";

// Paths reach the library as UTF-16 and the file system as UTF-8 again: only a UTF-8 path
// comes through unchanged.
bool isUtf8(const std::string& text) {
    // The path counts as UTF-8 when converting to UTF-16 and back reproduces it byte for byte.
    return mirelva::platform::utf16ToUtf8(mirelva::platform::utf8ToUtf16(text)) == text;
}

// What a status of the prosody library means; other values are the speech engine's.
std::string statusText(int32_t status) {
    // Library codes get their own wording. Any other value is passed to the speech engine's status
    // text, with a prefix that says whose status it is.
    switch (status) {
        case KESTA1RET_OK:
            return "done";
        case KESTA1RET_INVALID_PARAM:
            return "an argument was refused: no recording, a recording that is not mono 16-bit "
                   "at the voice's rate, a text that is empty or too long, or a scale outside "
                   "0 to 16";
        case KESTA1RET_NO_MEMORY:
            return "out of memory, or a file that cannot be read (the recording must be a "
                   "regular RIFF WAVE file)";
        case KESTA1RET_EXTRACT_FAILED:
            return "the recording could not be cut to the text";
        case KESTA1RET_NO_SPEECH:
            return "no speech was found in the recording";
        case KESTA1RET_TOO_FEW_LABELS:
            return "too few sounds were found in the recording for the text";
        case KESTA1RET_TOO_MANY_LABELS:
            return "too many sounds were found in the recording for the text";
        case KESTA1RET_SEGMENTATION_FAILED:
            return "the recording could not be aligned with the text";
        case KESTA1RET_EXCEPTION:
            return "an internal error";
        default:
            return std::string("the speech engine: ") + Sabrel3_statusText(status);
    }
}

bool parseNumber(const char* text, double* out) {
    char* end = nullptr;
    *out = std::strtod(text, &end);
    // Accepted only when strtod consumed at least one character and stopped at the terminator. For
    // example, "1.5" is taken, while "1.5x" and "x" are refused.
    return end && end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    using namespace mirelva;
    std::string dictionary;
    bool alignPitch = false;
    double pitchScale = 1.0;
    double rangeScale = 1.0;
    std::vector<std::string> positional;
    // Usage errors end with code 2, and engine or library failures end with code 1. --help exits
    // at once with 0, even after other arguments.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--align-pitch") {
            alignPitch = true;
        } else if ((arg == "--dic" || arg == "--pitch-scale" || arg == "--range-scale") &&
                   i + 1 < argc) {
            const char* value = argv[++i];
            if (arg == "--dic") {
                dictionary = value;
            } else if (!parseNumber(value, arg == "--pitch-scale" ? &pitchScale : &rangeScale)) {
                std::fprintf(stderr, "kesta-extract: %s needs a number, not \"%s\"\n", arg.c_str(),
                             value);
                return 2;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "kesta-extract: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The dictionary path and the recording path are checked here. TEXT is converted later without
    // this check.
    for (const std::string* path : {&dictionary, &positional[1]}) {
        if (!isUtf8(*path)) {
            std::fprintf(stderr, "kesta-extract: %s is not a UTF-8 path\n", path->c_str());
            return 2;
        }
    }

    // The engine as the editor sets it up, from default settings.
    const std::string dic = platform::runningProgramFolders().dicFolder();
    const platform::Profile settings("");
    synthesis::EngineDictionaries dictionaries =
        synthesis::dictionariesFromSettings(settings, dic, "");
    // --dic replaces only the wave dictionary. The other dictionaries stay as chosen from the
    // default settings.
    if (!dictionary.empty())
        dictionaries.wave = dictionary;
    auto engine = synthesis::initEngine(
        [] {
            return std::unique_ptr<synthesis::SpeechEngine>(
                synthesis::Sabrel3SpeechEngine::create());
        },
        settings, dictionaries, nullptr);
    if (!engine) {
        std::fputs("kesta-extract: the speech engine could not be started\n", stderr);
        return 1;
    }
    std::u16string text = platform::utf8ToUtf16(positional[0]);
    // As much as one sentence row of the editor holds: the work grows with the text.
    if (text.size() > synthesis::kMaxRowChars) {
        std::fprintf(stderr, "kesta-extract: TEXT is longer than %zu characters, a row's most\n",
                     synthesis::kMaxRowChars);
        return 2;
    }
    // The text must end with 。, so one is appended when missing. "今日は" becomes "今日は。", and an
    // empty text becomes "。" alone.
    if (text.empty() || text.back() != u'。')
        text += u'。';
    std::u16string analysed;
    if (int32_t status = engine->analyzeText(text, &analysed); status != 0) {
        std::fprintf(stderr, "kesta-extract: the text cannot be analysed (%d: %s)\n", status,
                     Sabrel3_statusText(status));
        return 1;
    }

    const std::u16string dictionaryPath = platform::utf8ToUtf16(dictionaries.wave);
    const std::u16string wavePath = platform::utf8ToUtf16(positional[1]);
    PhoneNode* list = nullptr;
    // The library gets the wave dictionary path, the engine's analysed text and the recording
    // path, all as UTF-16. It builds a linked node list into list.
    const int32_t status =
        KESTA_getDpW(reinterpret_cast<const uint16_t*>(dictionaryPath.c_str()),
                     reinterpret_cast<const uint16_t*>(analysed.c_str()),
                     reinterpret_cast<const uint16_t*>(wavePath.c_str()), nullptr, 0,
                     alignPitch ? 1 : 0, 1.0, pitchScale, rangeScale, &list);
    // The status line goes to standard output on success and failure alike. Any explanation goes
    // to standard error.
    std::printf("status %d\n", int(status));
    if (status != 0) {
        std::fprintf(stderr, "kesta-extract: %s\n", statusText(status).c_str());
        return 1;
    }

    std::vector<uint16_t> pitch;
    // Each node's pitch block holds pitchBytes / 2 values. The blocks are joined in list order
    // into a single contour.
    for (const PhoneNode* node = list; node; node = node->next) {
        const int32_t code = node->phonemeCode;
        const char* name = prosody::labelNameOf(code);
        std::printf("%d %s %u\n", int(code), name ? name : "?", unsigned(node->durationMs));
        const uint16_t* values = node->pitch;
        const uint32_t bytes = node->pitchBytes;
        if (values)
            pitch.insert(pitch.end(), values, values + bytes / 2);
    }
    // The pitch values have already been copied into the vector, so the list can be freed before
    // the summary.
    KESTA_freeDp(list);
    if (pitch.empty()) {
        std::printf("pitch 0\n");
        return 0;
    }
    std::vector<uint16_t> sorted = pitch;
    std::sort(sorted.begin(), sorted.end());
    // The median is the element at size / 2 of the sorted copy. With four values it is the third,
    // the upper of the two middle ones.
    std::printf("pitch %zu min %u median %u max %u\n", pitch.size(), unsigned(sorted.front()),
                unsigned(sorted[sorted.size() / 2]), unsigned(sorted.back()));
    return 0;
}
