#include "formantfx/FactoryBank.h"

#include <cstdio>

#include "formantfx/FormantParameters.h"

namespace mirelva::formantfx {
namespace {

struct Preset {
    const char* name;
    double cents;
    double inputDb = 0.0;
    double outputDb = 0.0;
    bool on = true;
};

// A shift of c cents scales the formant frequencies by 2^(c/1200): +300 is 1.19 (a vocal tract
// about a sixth shorter, a child's), -500 is 0.75 (a large man's). Where a shift makes the
// voice sound louder or thinner, the output gain evens it out.
constexpr Preset kCharacters[] = {
    {"Child", 450},
    {"Little girl", 600},
    {"Young boy", 300},
    {"Teenager", 150},
    {"Older woman", -150},
    {"Young man", -400},
    {"Man", -600},
    {"Deep man", -800, 0.0, 1.0},
    {"Giant", -1000, -3.0, 3.0},
    {"Monster", -1200, -3.0, 4.0},
    {"Fairy", 900, 0.0, -1.0},
    {"Mouse", 1050, 0.0, -1.5},
    {"Chipmunk", 1200, 0.0, -2.0},
    {"Robot", -350, -6.0, 4.0},
    {"Telephone", 200, -3.0, 0.0},
    {"Cartoon", 750, 0.0, -1.0},
    {"Narrator", -250, 0.0, 0.5},
    {"Announcer", -100, 0.0, 1.0},
    {"Whisper", 100, -6.0, 3.0},
    {"Elder", -500, -2.0, 1.0},
};
constexpr Preset kGentle[] = {
    {"Gentle +25", 25},   {"Gentle -25", -25}, {"Bright +75", 75}, {"Dark -75", -75},
    {"Bright +100", 100}, {"Dark -100", -100}, {"Airy +125", 125}, {"Warm -125", -125},
};
constexpr Preset kLevels[] = {
    {"Quiet (-6 dB)", 0, 0.0, -6.0},
    {"Loud (+6 dB)", 0, 0.0, 6.0},
    {"Input pad -6 dB", 0, -6.0, 6.0},
    {"Off (bypass)", 0, 0.0, 0.0, false},
};
constexpr double kSteps[] = {-1200, -1000, -800, -700, -600, -500, -400, -300,
                             -200,  -150,  -100, -50,  50,   100,  150,  200,
                             300,   400,   500,  600,  700,  800,  1000, 1200};

FormantProgram programFor(const Preset& p) {
    FormantProgram program = emptyProgram();
    program.onOff = p.on ? 1.0f : 0.0f;
    program.output = normalize(kParamOutput, gainFromDb(p.outputDb));
    program.input = normalize(kParamInput, gainFromDb(p.inputDb));
    program.formant = normalize(kParamFormant, p.cents);
    setProgramRecordName(program, p.name);
    return program;
}

}  // namespace

FormantBank factoryPrograms() {
    FormantBank bank;
    fillEmpty(bank);
    std::size_t next = 0;
    // Exactly the defaults, so a first use sounds as the effect always did.
    setProgramRecordName(bank[next++], "Default");
    for (double cents : kSteps) {
        char name[kProgramNameBytes];
        std::snprintf(name, sizeof name, "Formant %+.0f cents", cents);
        bank[next++] = programFor({name, cents});
    }
    const auto add = [&](const auto& presets) {
        for (const Preset& p : presets) {
            bank[next++] = programFor(p);
        }
    };
    add(kCharacters);
    add(kGentle);
    add(kLevels);
    for (int user = 1; next < bank.size(); ++user) {
        char name[kProgramNameBytes];
        std::snprintf(name, sizeof name, "User %d", user);
        setProgramRecordName(bank[next++], name);
    }
    return bank;
}

}  // namespace mirelva::formantfx
