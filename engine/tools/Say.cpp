// sabrel3-say: speaks a text with the engine into a WAV file at the engine's rate, for checking
// the engine by ear and for benchmarks.
//   sabrel3-say [--dic DIR] [--wave NAME] [--param NAME=VALUE]... [--phones] TEXT OUT.wav
// --wave picks a wave dictionary of DIR by name (default mirelva22f_20140114b). NAME is speed,
// rate, pitch, volume, intonation, tone or filter. --phones prints the phone list (code, name,
// duration, mean pitch of the node's frames).
#include "audio/WaveFile.h"
#include "engine/include/sabrel3.h"
#include "platform/Folders.h"
#include "platform/Text.h"
#include "synthesis/PhoneList.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Prints the usage line and returns exit code 2 for wrong arguments.
int usage() {
    std::fprintf(
        stderr, "usage: sabrel3-say [--dic DIR] [--param NAME=VALUE]... [--phones] TEXT OUT.wav\n");
    return 2;
}

// Prints the failed step with the engine's text and number for the status, then returns exit code
// 1.
int fail(const char* what, int32_t status) {
    std::fprintf(stderr, "sabrel3-say: %s: %s (%d)\n", what, Sabrel3_statusText(status), status);
    return 1;
}

std::u16string u16(const std::string& s) {
    return mirelva::platform::utf8ToUtf16(s);
}
// The engine's wide-string calls take uint16_t. The pointer is valid only while s lives, which is
// why w(u16(x)) is used within one full expression.
const uint16_t* w(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

// Prints each node with the mean pitch over its time. Pitch frames are 8 ms apart, and the latest
// block seen holds until another node brings one. Sound nodes (54), whose pitchBytes holds a sound
// number, never start a block. Codes 41..44, 53 and 55..64 take no time: they neither advance t
// nor get a pitch. Zero frames are left out of the mean, and a node with no non-zero frames shows
// 0.0 Hz.
void printPhones(const PhoneNode* list) {
    const uint16_t* block = nullptr;
    size_t blockFrames = 0;
    double t = 0, blockStart = 0;
    for (const PhoneNode* n = list; n; n = n->next) {
        const int code = n->phonemeCode;
        const uint16_t* pitch = n->pitch;
        const uint32_t bytes = n->pitchBytes;
        if (pitch && code != 54) {
            block = pitch;
            blockFrames = bytes / 2;
            blockStart = t;
        }
        const double d = n->durationMs;
        const bool timed = !(code >= 41 && code <= 44) && code != 53 && !(code >= 55 && code <= 64);
        double sum = 0;
        int count = 0;
        for (double x = t; timed && block && x < t + d; x += 8) {
            // The frame index counts from the block's start. A node at 64 ms in a block from 16 ms
            // starts at frame (64 − 16) / 8 = 6.
            size_t k = size_t((x - blockStart) / 8);
            if (k < blockFrames && block[k] > 0) {
                sum += block[k];
                ++count;
            }
        }
        std::printf("%3d %-4s %5u ms %6.1f Hz\n", code, mirelva::synthesis::phoneCodeName(code),
                    unsigned(n->durationMs), count ? sum / count : 0.0);
        if (timed) {
            t += d;
        }
    }
}

}  // namespace

// Anything that is not a known option counts as positional, including an option left without its
// value. Exactly two positional arguments must remain: the text and the WAV path.
int main(int argc, char** argv) {
    std::string dic = mirelva::platform::programFolder() + "dic/";
    std::map<std::string, double> params;
    bool phones = false;
    std::string wave = "mirelva22f_20140114b";
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--dic" && i + 1 < argc) {
            dic = std::string(argv[++i]) + "/";
        } else if (a == "--param" && i + 1 < argc) {
            std::string p = argv[++i];
            size_t eq = p.find('=');
            if (eq == std::string::npos) {
                return usage();
            }
            // Repeating a name keeps the last value, and atof reads a non-number as 0.
            params[p.substr(0, eq)] = std::atof(p.c_str() + eq + 1);
        } else if (a == "--wave" && i + 1 < argc) {
            wave = argv[++i];
        } else if (a == "--phones") {
            phones = true;
        } else {
            rest.push_back(a);
        }
    }
    if (rest.size() != 2) {
        return usage();
    }
    static const std::map<std::string, int32_t> ids = {
        {"speed", SABREL3_PARAM_SPEED},           {"rate", SABREL3_PARAM_SPEED_RATE},
        {"pitch", SABREL3_PARAM_PITCH},           {"volume", SABREL3_PARAM_VOLUME},
        {"intonation", SABREL3_PARAM_INTONATION}, {"tone", SABREL3_PARAM_TONE},
        {"filter", SABREL3_PARAM_FILTER}};

    SABREL3_HANDLE h = nullptr;
    int32_t s = Sabrel3_create(&h);
    if (s != SABREL3_OK) {
        return fail("create", s);
    }
    // waveFile must outlive dics, which keeps its c_str() pointer.
    const std::string waveFile = wave + ".vsd";
    struct Dic {
        int32_t kind;
        const char* name;
    } dics[] = {{SABREL3_DIC_LANGUAGE, "wd2k07-20131212.DIC"},
                {SABREL3_DIC_WAVE, waveFile.c_str()},
                {SABREL3_DIC_PROSODY, "prdbdic3_normal.bin"},
                {SABREL3_DIC_VOICE_DB, "mirelva_f.db"}};
    // The language, wave, prosody and voice database dictionaries load in this order, and the
    // first failure ends the run.
    for (const auto& d : dics) {
        if ((s = Sabrel3_loadDictionaryW(h, d.kind, w(u16(dic + d.name)), 0)) != SABREL3_OK) {
            return fail((dic + d.name).c_str(), s);
        }
    }
    // Parameters are applied in the map's name order. An unknown name is reported as an argument
    // error, since s holds no status for it.
    for (const auto& [name, value] : params) {
        auto it = ids.find(name);
        if (it == ids.end() || (s = Sabrel3_setParam(h, it->second, value)) != SABREL3_OK) {
            return fail(("parameter " + name).c_str(), it == ids.end() ? SABREL3_E_ARGUMENT : s);
        }
    }

    const std::u16string text = u16(rest[0]);
    uint16_t* analysed = nullptr;
    int32_t bytes = 0;
    if ((s = Sabrel3_analyzeTextW(h, w(text), int32_t(text.size() * 2), &analysed, &bytes, 0)) !=
        SABREL3_OK) {
        return fail("analyzeText", s);
    }
    PhoneNode* list = nullptr;
    // If a phone list comes back, it is printed on request and passed to prepare. Otherwise
    // prepare gets the analysed text directly.
    s = Sabrel3_makePhoneW(h, 2, analysed, bytes, &list, 0, 0);
    if (s == SABREL3_OK && list) {
        if (phones) {
            printPhones(list);
        }
        s = Sabrel3_prepareW(h, 3, list, int32_t(sizeof(PhoneNode)), 0);
    } else {
        s = Sabrel3_prepareW(h, 2, analysed, bytes, 0);
    }
    Sabrel3_freeString(analysed);
    Sabrel3_freePhoneList(list);
    if (s != SABREL3_OK) {
        return fail("prepare", s);
    }
    Sabrel3DictionaryInfo info{};
    int32_t count = 1;
    // The wave dictionary's rate becomes the WAV's rate. 22050 is used when that rate is not
    // positive, including when the call leaves info zeroed.
    Sabrel3_getDictionaryInfo(h, SABREL3_DIC_WAVE, &info, &count);
    mirelva::audio::WaveWriter out;
    if (!out.create(rest[1], 1, uint32_t(info.sampleRate > 0 ? info.sampleRate : 22050))) {
        std::fprintf(stderr, "sabrel3-say: cannot write %s\n", rest[1].c_str());
        return 1;
    }
    // Each call asks for 512 samples. The size and the returned count are in bytes, hence the
    // halving.
    std::vector<int16_t> block(512);
    // SABREL3_MORE asks for another call, and the final call's samples are appended before the
    // loop ends.
    do {
        int32_t got = 0;
        s = Sabrel3_generate(h, block.data(), int32_t(block.size() * 2), &got, 0);
        if (s != SABREL3_OK && s != SABREL3_MORE) {
            return fail("generate", s);
        }
        out.appendFrames(block.data(), size_t(got / 2));
    } while (s == SABREL3_MORE);
    Sabrel3_stop(h);
    Sabrel3_destroy(h);
    if (!out.close()) {
        std::fprintf(stderr, "sabrel3-say: cannot write %s\n", rest[1].c_str());
        return 1;
    }
    return 0;
}
