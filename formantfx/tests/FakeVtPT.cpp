// A stand-in for libVtPT.so used by the tests: the six entry points of VtPT.h, passing the input
// through unchanged (each process call pulls exactly the frames it writes), plus hooks that let
// the tests read what the plug-in called.
#include <map>

#include "formantfx/vtpt/VtPT.h"

namespace {

struct FakeCore {
    PitchTimeReadCallback read;
    void* user;
};

int gCreates = 0;
int gDestroys = 0;
int gResets = 0;
int gLastCreateChannels = 0;
float gLastCreateRate = 0.0f;
std::map<int, double> gProperties;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) PitchTimeCoreHandle PitchTimeCoreCreate(
    int a, int b, int channels, float sampleRate, PitchTimeReadCallback read, void* user) {
    if (a != 200 || b != 300 || !read)
        return nullptr;
    ++gCreates;
    gLastCreateChannels = channels;
    gLastCreateRate = sampleRate;
    return new FakeCore{read, user};
}

__attribute__((visibility("default"))) void PitchTimeCoreDestroy(PitchTimeCoreHandle core) {
    ++gDestroys;
    delete static_cast<FakeCore*>(core);
}

__attribute__((visibility("default"))) void PitchTimeCoreSetProperty(int id, double value,
                                                                     PitchTimeCoreHandle) {
    gProperties[id] = value;
}

__attribute__((visibility("default"))) double PitchTimeCoreGetProperty(int id,
                                                                       PitchTimeCoreHandle) {
    return gProperties.count(id) ? gProperties[id] : 0.0;
}

__attribute__((visibility("default"))) void PitchTimeCoreReset(int, PitchTimeCoreHandle) {
    ++gResets;
}

__attribute__((visibility("default"))) int PitchTimeCoreProcess(float** channels, int frames,
                                                                PitchTimeCoreHandle core) {
    auto* fake = static_cast<FakeCore*>(core);
    return fake->read(channels, frames, fake->user);
}

// Test hooks: counters and the last value of a property (0 when never set).
__attribute__((visibility("default"))) void FakeVtPTCounts(int* creates, int* destroys,
                                                           int* resets) {
    *creates = gCreates;
    *destroys = gDestroys;
    *resets = gResets;
}

__attribute__((visibility("default"))) double FakeVtPTProperty(int id) {
    return gProperties.count(id) ? gProperties[id] : 0.0;
}

__attribute__((visibility("default"))) float FakeVtPTLastRate() {
    return gLastCreateRate;
}

__attribute__((visibility("default"))) int FakeVtPTLastChannels() {
    return gLastCreateChannels;
}

}  // extern "C"
