// The six exported entry points of libVtPT.so. Each forwards to a PitchTimeCore and keeps
// every exception inside the library: a failed creation answers null, a failed process call
// answers 0 frames.
#include "formantfx/vtpt/VtPT.h"

#include "formantfx/vtpt/PitchTimeCore.h"

#define VTPT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

vtpt::PitchTimeCore* asCore(PitchTimeCoreHandle h) {
    return static_cast<vtpt::PitchTimeCore*>(h);
}

}  // namespace

// The creation values `a` and `b` (200 and 300 from the plug-in) are accepted and not used.
VTPT_EXPORT PitchTimeCoreHandle PitchTimeCoreCreate(int /*a*/, int /*b*/, int channels,
                                                    float sampleRate, PitchTimeReadCallback read,
                                                    void* user) {
    try {
        return vtpt::PitchTimeCore::create(channels, sampleRate, read, user).release();
    } catch (...) {
        return nullptr;
    }
}

VTPT_EXPORT void PitchTimeCoreDestroy(PitchTimeCoreHandle core) {
    delete asCore(core);
}

VTPT_EXPORT void PitchTimeCoreSetProperty(int id, double value, PitchTimeCoreHandle core) {
    if (core) {
        asCore(core)->setProperty(id, value);
    }
}

VTPT_EXPORT double PitchTimeCoreGetProperty(int id, PitchTimeCoreHandle core) {
    return core ? asCore(core)->property(id) : 0.0;
}

VTPT_EXPORT void PitchTimeCoreReset(int mode, PitchTimeCoreHandle core) {
    if (core && mode == 1) {
        try {
            asCore(core)->reset();
        } catch (...) {
        }
    }
}

VTPT_EXPORT int PitchTimeCoreProcess(float** channels, int frames, PitchTimeCoreHandle core) {
    if (!core) {
        return 0;
    }
    try {
        return asCore(core)->process(channels, frames);
    } catch (...) {
        return 0;
    }
}
