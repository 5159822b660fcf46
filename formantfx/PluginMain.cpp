// The two exported entry points of Quellin.so; everything else in the object stays hidden.
#include "formantfx/FormantShifter.h"

namespace {

using mirelva::vsthost::AEffect;
using mirelva::vsthost::HostCallback;

// A host that answers 0 to audioMasterVersion gets no effect.
AEffect* createEffect(HostCallback host) {
    if (!host || host(nullptr, mirelva::vsthost::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    try {
        auto* plugin = new mirelva::formantfx::FormantShifter(host);
        return plugin->effect();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host) {
    return createEffect(host);
}

// The older entry name; declared under another C++ name because "main" is reserved there.
extern "C" __attribute__((visibility("default"))) AEffect* vstMainEntry(HostCallback host) __asm__(
    "main");
extern "C" AEffect* vstMainEntry(HostCallback host) {
    return createEffect(host);
}
