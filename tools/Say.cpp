// sabrel3-say: speaks a text with the engine into a WAV file at the engine's rate, for checking
// the engine by ear and for benchmarks.
//   sabrel3-say [--dic DIR] [--wave NAME] [--param KEY=VALUE]... [--phones] TEXT OUT.wav
// --param takes the settings keys that the editor's settings file and mirelvatalk-render take,
// with the same ranges (the usage text lists them): modes and speech parameters go to the
// engine, the dictionary keys choose files of DIR (default: dic/ beside the program), and a
// pause key inserts the editor's pause marks. --wave NAME is --param WavDicKey=NAME. --phones
// prints the phone list (code, name, duration, mean pitch of the node's frames).
// Being a program and not part of the engine library, it may use the synthesis layer's table
// of settings.
#include "engine/include/sabrel3.h"
#include "phonelist/PhoneList.h"
#include "platform/Folders.h"
#include "platform/Text.h"
#include "synthesis/SynthesisSettings.h"
#include "text/PauseMarks.h"
#include "wave/WaveFile.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

using mirelva::synthesis::SettingSpec;

int usage(const std::string& message = {}) {
    if (!message.empty()) {
        std::fprintf(stderr, "sabrel3-say: %s\n", message.c_str());
    }
    std::fprintf(stderr,
                 "usage: sabrel3-say [--dic DIR] [--wave NAME] [--param KEY=VALUE]... [--phones] "
                 "TEXT OUT.wav\n\n--param keys (KEY  VALUE  meaning; an empty VALUE means the "
                 "default):\n%s",
                 mirelva::synthesis::settingsUsage().c_str());
    return 2;
}

double numberOf(const std::string& text) {
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

int fail(const char* what, int32_t status) {
    std::fprintf(stderr, "sabrel3-say: %s: %s (%d)\n", what, Sabrel3_statusText(status), status);
    return 1;
}

std::u16string u16(const std::string& s) {
    return mirelva::platform::utf8ToUtf16(s);
}
const uint16_t* w(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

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
            size_t k = size_t((x - blockStart) / 8);
            if (k < blockFrames && block[k] > 0) {
                sum += block[k];
                ++count;
            }
        }
        std::printf("%3d %-4s %5u ms %6.1f Hz\n", code, mirelva::phonelist::phoneCodeName(code),
                    unsigned(n->durationMs), count ? sum / count : 0.0);
        if (timed) {
            t += d;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    namespace keys = mirelva::synthesis::keys;
    std::string dic = mirelva::platform::runningProgramFolders().dicFolder();
    std::map<std::string_view, std::string> settings;  // by the table's spelling of the key
    bool phones = false;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--dic" && i + 1 < argc) {
            dic = std::string(argv[++i]) + "/";
        } else if (a == "--param" && i + 1 < argc) {
            std::string p = argv[++i];
            size_t eq = p.find('=');
            if (eq == std::string::npos || eq == 0) {
                return usage("--param takes KEY=VALUE, not \"" + p + "\"");
            }
            const SettingSpec* spec = mirelva::synthesis::findSetting(p.substr(0, eq));
            if (!spec) {
                return usage("unknown --param key " + p.substr(0, eq));
            }
            settings[spec->key] = p.substr(eq + 1);
        } else if (a == "--wave" && i + 1 < argc) {
            settings[keys::kWaveDictionary] = argv[++i];
        } else if (a == "--phones") {
            phones = true;
        } else {
            rest.push_back(a);
        }
    }
    if (rest.size() != 2) {
        return usage();
    }
    // Checked once every option is read: the dictionary names against the folder of --dic.
    for (const auto& [key, value] : settings) {
        const std::string problem = mirelva::synthesis::settingValueProblem(
            *mirelva::synthesis::findSetting(key), value, dic);
        if (!problem.empty()) {
            return usage("--param " + std::string(key) + "=" + value + ": " + problem);
        }
    }
    // The key's value, or nothing when it was not given or given empty (the default).
    auto given = [&](std::string_view key) -> const std::string* {
        auto it = settings.find(key);
        return it == settings.end() || it->second.empty() ? nullptr : &it->second;
    };
    auto dictionary = [&](std::string_view key) {
        const SettingSpec& spec = *mirelva::synthesis::findSetting(key);
        const std::string* name = given(key);
        return (name ? *name : std::string(spec.defaultName)) + std::string(spec.extension);
    };

    SABREL3_HANDLE h = nullptr;
    int32_t s = Sabrel3_create(&h);
    if (s != SABREL3_OK) {
        return fail("create", s);
    }
    const std::string languageFile = dictionary(keys::kLanguageDictionary);
    const std::string waveFile = dictionary(keys::kWaveDictionary);
    const std::string prosodyFile = dictionary(keys::kProsodyDictionary);
    struct Dic {
        int32_t kind;
        const char* name;
    } dics[] = {{SABREL3_DIC_LANGUAGE, languageFile.c_str()},
                {SABREL3_DIC_WAVE, waveFile.c_str()},
                {SABREL3_DIC_PROSODY, prosodyFile.c_str()},
                {SABREL3_DIC_VOICE_DB, "mirelva_f.db"}};
    for (const auto& d : dics) {
        if ((s = Sabrel3_loadDictionaryW(h, d.kind, w(u16(dic + d.name)), 0)) != SABREL3_OK) {
            return fail((dic + d.name).c_str(), s);
        }
    }
    for (const auto& m : mirelva::synthesis::kModeKeys) {
        const std::string* value = given(m.key);
        if (value && (s = Sabrel3_setMode(h, m.mode, int32_t(numberOf(*value)))) != SABREL3_OK) {
            return fail(("mode " + std::string(m.key)).c_str(), s);
        }
    }
    for (const auto& p : mirelva::synthesis::kParamKeys) {
        const std::string* value = given(p.key);
        if (value && (s = Sabrel3_setParam(h, p.param, numberOf(*value))) != SABREL3_OK) {
            return fail(("parameter " + std::string(p.key)).c_str(), s);
        }
    }

    const std::u16string text = u16(rest[0]);
    uint16_t* analysed = nullptr;
    int32_t bytes = 0;
    if ((s = Sabrel3_analyzeTextW(h, w(text), int32_t(text.size() * 2), &analysed, &bytes, 0)) !=
        SABREL3_OK) {
        return fail("analyzeText", s);
    }
    // With a pause key the pauses are marked as the editor marks them, the other pause at its
    // default.
    std::u16string marked(reinterpret_cast<const char16_t*>(analysed), size_t(bytes / 2));
    Sabrel3_freeString(analysed);
    const std::string* kuten = given(keys::kPauseKuten);
    const std::string* touten = given(keys::kPauseTouten);
    if (kuten || touten) {
        const mirelva::synthesis::PauseLengths defaults;
        marked = mirelva::text::insertPauseMarks(
            marked, kuten ? int(numberOf(*kuten)) : defaults.kutenMs,
            touten ? int(numberOf(*touten)) : defaults.toutenMs);
    }
    const uint16_t* speech = w(marked);
    bytes = int32_t(marked.size() * 2);
    PhoneNode* list = nullptr;
    s = Sabrel3_makePhoneW(h, 2, speech, bytes, &list, 0, 0);
    if (s == SABREL3_OK && list) {
        if (phones) {
            printPhones(list);
        }
        s = Sabrel3_prepareW(h, 3, list, int32_t(sizeof(PhoneNode)), 0);
    } else {
        s = Sabrel3_prepareW(h, 2, speech, bytes, 0);
    }
    Sabrel3_freePhoneList(list);
    if (s != SABREL3_OK) {
        return fail("prepare", s);
    }
    Sabrel3DictionaryInfo info{};
    int32_t count = 1;
    Sabrel3_getDictionaryInfo(h, SABREL3_DIC_WAVE, &info, &count);
    mirelva::wave::WaveWriter out;
    if (!out.create(rest[1], 1, uint32_t(info.sampleRate > 0 ? info.sampleRate : 22050))) {
        std::fprintf(stderr, "sabrel3-say: cannot write %s\n", rest[1].c_str());
        return 1;
    }
    std::vector<int16_t> block(512);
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
