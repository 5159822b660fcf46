/*
 * Opens the pitch-time library with dlopen and fills the struct's function pointers by name.
 * unload closes the handle and clears every pointer, so loaded() and the null checks on the
 * pointers always agree.
 */
#include "formantfx/VtPTLibrary.h"

#include <dlfcn.h>

namespace mirelva::formantfx {

namespace {

template <typename Function>
void resolve(void* handle, const char* name, Function& out) {
    // The symbol's address is cast to the field's own pointer type; a missing symbol leaves the
    // field null.
    out = reinterpret_cast<Function>(::dlsym(handle, name));
}

}  // namespace

bool VtPTLibrary::load(const std::string& path, std::string& error) {
    // A second load first releases the library already held.
    unload();
    // RTLD_NOW binds all of the library's references at open, so a missing dependency fails here
    // rather than at a later call.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = ::dlerror();
        error = why ? why : "cannot be loaded";
        return false;
    }
    handle = library;
    // Each lookup of a missing symbol leaves error text pending in dlerror; it is cleared after
    // the six lookups, so a later dlerror reports only newer failures.
    resolve(handle, "PitchTimeCoreCreate", create);
    resolve(handle, "PitchTimeCoreDestroy", destroy);
    resolve(handle, "PitchTimeCoreSetProperty", setProperty);
    resolve(handle, "PitchTimeCoreGetProperty", getProperty);
    resolve(handle, "PitchTimeCoreReset", reset);
    resolve(handle, "PitchTimeCoreProcess", process);
    (void)::dlerror();
    if (!create || !destroy || !process) {
        error = "PitchTimeCoreCreate, PitchTimeCoreDestroy or PitchTimeCoreProcess is missing";
        unload();
        return false;
    }
    return true;
}

void VtPTLibrary::unload() {
    if (handle)
        ::dlclose(handle);
    handle = nullptr;
    create = nullptr;
    destroy = nullptr;
    setProperty = nullptr;
    getProperty = nullptr;
    reset = nullptr;
    process = nullptr;
}

}  // namespace mirelva::formantfx
