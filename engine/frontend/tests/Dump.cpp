// Prints the analysis of each argument: the words, the analysed string and the labels.
// Usage: frontend_dump [-w] [-l] [-p] text...   (-w words, -l labels, -p phoneme line)

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/frontend/Analysis.h"
#include "engine/frontend/Frontend.h"
#include "engine/frontend/Labels.h"
#include "engine/frontend/Notation.h"
#include "platform/Text.h"

using namespace mirelva::engine;
using mirelva::platform::utf16ToUtf8;
using mirelva::platform::utf8ToUtf16;

// Options are read left to right and apply to the texts after them: "-w a b" prints words for
// both, "a -w b" only for b. -c also turns on text commands.
int main(int argc, char** argv) {
    // MIRELVA_FRONTEND_DIC is a build-time macro naming the dictionary. A failed load prints the
    // error and exits with 1.
    Frontend fe(MIRELVA_FRONTEND_DIC);
    if (!fe.ok()) {
        std::fprintf(stderr, "%s\n", fe.error().c_str());
        return 1;
    }
    bool words = false, labels = false, phonemes = false;
    FrontendModes modes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-w") == 0) {
            words = true;
            continue;
        }
        if (std::strcmp(argv[i], "-l") == 0) {
            labels = true;
            continue;
        }
        if (std::strcmp(argv[i], "-p") == 0) {
            phonemes = true;
            continue;
        }
        if (std::strcmp(argv[i], "-c") == 0) {
            modes.textCommands = true;
            continue;
        }
        std::u16string text = utf8ToUtf16(argv[i]);
        if (words) {
            // Each word prints as kind, surface, the six part-of-speech and conjugation fields,
            // reading, accent/moras, chain rule, chain flag and base.
            for (const Word& w : fe.words(text, modes)) {
                std::printf("%d %s %s,%s,%s,%s,%s,%s %s %d/%d %s %d %s\n", w.kind,
                            utf16ToUtf8(w.surface).c_str(), w.pos.c_str(), w.pos1.c_str(),
                            w.pos2.c_str(), w.pos3.c_str(), w.ctype.c_str(), w.cform.c_str(),
                            utf16ToUtf8(w.pron).c_str(), w.accent, w.moras, w.chainRule.c_str(),
                            w.chainFlag, utf16ToUtf8(w.base).c_str());
            }
        }
        // The analysed string is printed for every text whatever the options. The phoneme line and
        // the labels both come from this one label list.
        Utterance u = fe.analyze(text, modes);
        std::printf("%s\n", utf16ToUtf8(formatNotation(u)).c_str());
        std::vector<LabelPhone> l = makeLabels(u);
        if (phonemes) {
            for (const LabelPhone& p : l) {
                std::printf("%s ", p.phoneme.c_str());
            }
            std::printf("\n");
        }
        if (labels) {
            for (const LabelPhone& p : l) {
                std::printf("%s\n", p.label.c_str());
            }
        }
    }
    return 0;
}
