// libVtPT.so loaded at run time: the library handle and its six entry points, resolved by name.
#pragma once

#include <string>

#include "formantfx/vtpt/VtPT.h"

namespace mirelva::formantfx {

constexpr const char* kVtPTFileName = "libVtPT.so";

struct VtPTLibrary {
    void* handle = nullptr;
    decltype(&PitchTimeCoreCreate) create = nullptr;
    decltype(&PitchTimeCoreDestroy) destroy = nullptr;
    decltype(&PitchTimeCoreSetProperty) setProperty = nullptr;
    decltype(&PitchTimeCoreGetProperty) getProperty = nullptr;  // resolved, never called
    decltype(&PitchTimeCoreReset) reset = nullptr;
    decltype(&PitchTimeCoreProcess) process = nullptr;

    VtPTLibrary() = default;
    ~VtPTLibrary() { unload(); }
    VtPTLibrary(const VtPTLibrary&) = delete;
    VtPTLibrary& operator=(const VtPTLibrary&) = delete;

    // Loads the file and resolves the entry points. A library without create, destroy or
    // process cannot give a working core and is refused; set-property and reset are optional
    // (their calls are skipped). On failure `error` says why and nothing stays loaded.
    bool load(const std::string& path, std::string& error);
    void unload();
    bool loaded() const { return handle != nullptr; }
};

}  // namespace mirelva::formantfx
