// A test effect with an X11 editor of its own, built in these shapes (compile definitions):
//   EP_SLOW_OPEN_MS    effEditOpen takes this long before it creates its view
//   EP_X_ERROR         effEditOpen also maps a window that does not exist, which raises an X
//                      error on the plug-in's own Xlib connection
//   EP_RESIZE          the first effEditIdle asks the host for a bigger view
// It passes audio through unchanged, has two parameters with names, labels and display texts,
// and two programs. Its view is a plain coloured window of 240 x 120 pixels. Closing the plug-in
// while its editor is still open aborts the process.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "vsthost/VstAbi.h"

using namespace mirelva::vsthost;

#ifndef EP_SLOW_OPEN_MS
#define EP_SLOW_OPEN_MS 0
#endif
#ifndef EP_X_ERROR
#define EP_X_ERROR 0
#endif
#ifndef EP_RESIZE
#define EP_RESIZE 0
#endif

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 120;

struct Plugin {
    AEffect effect{};
    HostCallback host = nullptr;
    float params[2] = {0.25f, 0.5f};
    int program = 0;
    char programNames[2][32] = {"First", "Second"};
    Display* display = nullptr;
    Window view = 0;
    ERect rect{0, 0, kHeight, kWidth};
    bool resized = false;
};

Plugin* self(AEffect* effect) {
    return static_cast<Plugin*>(effect->object);
}

void copyText(void* ptr, const char* text) {
    std::strcpy(static_cast<char*>(ptr), text);
}

bool openView(Plugin* plugin, Window parent) {
    if (EP_SLOW_OPEN_MS > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(EP_SLOW_OPEN_MS));
    plugin->display = XOpenDisplay(nullptr);
    if (!plugin->display)
        return false;
    plugin->view =
        XCreateSimpleWindow(plugin->display, parent, 0, 0, kWidth, kHeight, 0, 0, 0x3080c0);
    XMapWindow(plugin->display, plugin->view);
    if (EP_X_ERROR)
        XMapWindow(plugin->display, static_cast<Window>(0x7ffffff0));  // BadWindow
    XSync(plugin->display, False);
    return true;
}

void closeView(Plugin* plugin) {
    if (!plugin->display)
        return;
    XDestroyWindow(plugin->display, plugin->view);
    XCloseDisplay(plugin->display);
    plugin->display = nullptr;
    plugin->view = 0;
}

VstIntPtr dispatcher(AEffect* effect, std::int32_t opcode, std::int32_t index, VstIntPtr value,
                     void* ptr, float) {
    Plugin* plugin = self(effect);
    switch (opcode) {
        case effClose:
            // A host must close the editor before it closes the plug-in.
            if (plugin->display)
                std::abort();
            delete plugin;
            return 1;
        case effSetProgram:
            plugin->program = static_cast<int>(value);
            return 0;
        case effGetProgram:
            return plugin->program;
        case effGetProgramNameIndexed:
            if (index < 0 || index >= 2)
                return 0;
            copyText(ptr, plugin->programNames[index]);
            return 1;
        case effGetProgramName:
            copyText(ptr, plugin->programNames[plugin->program]);
            return 0;
        case effSetProgramName:
            std::snprintf(plugin->programNames[plugin->program], 32, "%s",
                          static_cast<const char*>(ptr));
            return 0;
        case effGetParamName:
            copyText(ptr, index == 0 ? "Colour" : "Size");
            return 0;
        case effGetParamLabel:
            copyText(ptr, index == 0 ? "%" : "px");
            return 0;
        case effGetParamDisplay:
            std::snprintf(static_cast<char*>(ptr), 8, "%d",
                          static_cast<int>(plugin->params[index == 0 ? 0 : 1] * 100));
            return 0;
        case effGetPlugCategory:
            return kPlugCategEffect;
        case effGetEffectName:
            copyText(ptr, "Editor Test");
            return 1;
        case effGetVendorString:
            copyText(ptr, "Mirelva tests");
            return 1;
        case effGetVstVersion:
            return 2400;
        case effEditGetRect:
            *static_cast<ERect**>(ptr) = &plugin->rect;
            return 1;
        case effEditOpen:
            return openView(plugin, reinterpret_cast<Window>(ptr)) ? 1 : 0;
        case effEditClose:
            closeView(plugin);
            return 1;
        case effEditIdle:
            if (EP_RESIZE && plugin->view && !plugin->resized) {
                plugin->resized = true;
                plugin->rect.right = kWidth * 2;
                plugin->rect.bottom = kHeight * 2;
                if (plugin->host(effect, audioMasterSizeWindow, kWidth * 2, kHeight * 2, nullptr,
                                 0.0f)) {
                    XResizeWindow(plugin->display, plugin->view, kWidth * 2, kHeight * 2);
                    XFlush(plugin->display);
                }
            }
            return 0;
        default:
            return 0;
    }
}

void processReplacing(AEffect*, float** inputs, float** outputs, std::int32_t frames) {
    for (int channel = 0; channel < 2; ++channel)
        std::memcpy(outputs[channel], inputs[channel], sizeof(float) * std::size_t(frames));
}

void setParameter(AEffect* effect, std::int32_t index, float value) {
    if (index >= 0 && index < 2)
        self(effect)->params[index] = value;
}

float getParameter(AEffect* effect, std::int32_t index) {
    return index >= 0 && index < 2 ? self(effect)->params[index] : 0.0f;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* editorPluginEntry(
    HostCallback host) __asm__("VSTPluginMain");

AEffect* editorPluginEntry(HostCallback host) {
    auto* plugin = new Plugin;
    plugin->host = host;
    AEffect& e = plugin->effect;
    e.magic = kEffectMagic;
    e.dispatcher = &dispatcher;
    e.setParameter = &setParameter;
    e.getParameter = &getParameter;
    e.numPrograms = 2;
    e.numParams = 2;
    e.numInputs = 2;
    e.numOutputs = 2;
    e.flags = effFlagsCanReplacing | effFlagsHasEditor;
    e.object = plugin;
    e.uniqueID = 0x4D544564;  // 'MTEd'
    e.version = 1;
    e.processReplacing = &processReplacing;
    return &e;
}
