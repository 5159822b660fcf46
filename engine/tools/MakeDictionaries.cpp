// Writes the engine's dictionary descriptors into a dic/ folder (run by the build):
// the language dictionary, one wave dictionary per voice of tohoku-f01, the prosody
// dictionaries and the voice database. Usage: sabrel3-mkdic DIC_FOLDER
#include "engine/Descriptor.h"

#include <cstdio>
#include <string>

using mirelva::engine::Descriptor;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sabrel3-mkdic DIC_FOLDER\n");
        return 2;
    }
    const std::string dic = std::string(argv[1]) + "/";
    bool ok = true;
    auto write = [&](const std::string& name, Descriptor d) {
        if (!mirelva::engine::writeDescriptor(dic + name, d)) {
            std::fprintf(stderr, "sabrel3-mkdic: cannot write %s%s\n", dic.c_str(), name.c_str());
            ok = false;
        }
    };

    Descriptor language;
    language.kind = 1;
    language.name = "NAIST Japanese dictionary";
    language.values["mecab"] = "naist-jdic";
    write("wd2k07-20131212.DIC", language);

    // The voice's styles; the first keeps the default name. Base pitch: the 10th percentile of
    // each style's predicted pitch over three sentences (sabrel3-say --phones), in Hz.
    struct Style {
        const char* file;
        const char* voice;
        const char* name;
        double basePitch;
    } styles[] = {
        {"mirelva22f_20140114b.vsd", "tohoku-f01-neutral", "tohoku-f01 neutral", 206},
        {"mirelva22f_happy.vsd", "tohoku-f01-happy", "tohoku-f01 happy", 225},
        {"mirelva22f_sad.vsd", "tohoku-f01-sad", "tohoku-f01 sad", 191},
        {"mirelva22f_angry.vsd", "tohoku-f01-angry", "tohoku-f01 angry", 247},
    };
    for (const auto& s : styles) {
        Descriptor wave;
        wave.kind = 3;
        wave.sampleRate = 22050;
        wave.name = s.name;
        wave.basePitch64 = uint16_t(s.basePitch * 64);
        wave.values["voice"] = std::string("../voices/tohoku-f01/") + s.voice + ".htsvoice";
        wave.values["fragments"] = "../onpen";
        write(s.file, wave);
    }

    Descriptor prosody;
    prosody.kind = 5;
    prosody.name = "natural intonation";
    prosody.values["intonation"] = "1.0";
    write("prdbdic3_normal.bin", prosody);
    prosody.name = "lively intonation";
    prosody.values["intonation"] = "1.3";
    write("prdbdic3_lively.bin", prosody);

    Descriptor db;
    db.kind = 7;
    db.name = "tohoku-f01";
    db.values["voices"] = "../voices";
    write("mirelva_f.db", db);
    return ok ? 0 : 1;
}
