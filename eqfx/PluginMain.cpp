// The two exported entry points of 2BandEQ.so; everything else in the object stays hidden.
#include "eqfx/TwoBandEq.h"

namespace {

mirelva::vsthost::AEffect* createEffect(mirelva::vsthost::HostCallback host) {
    try {
        auto* plugin = new mirelva::eqfx::TwoBandEq(host);
        return plugin->effect();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) mirelva::vsthost::AEffect* VSTPluginMain(
    mirelva::vsthost::HostCallback host) {
    return createEffect(host);
}

// The older entry name; declared under another C++ name because "main" is reserved there.
extern "C" __attribute__((visibility("default"))) mirelva::vsthost::AEffect* vstMainEntry(
    mirelva::vsthost::HostCallback host) __asm__("main");
extern "C" mirelva::vsthost::AEffect* vstMainEntry(mirelva::vsthost::HostCallback host) {
    return createEffect(host);
}
