// Kept apart from the Qt code: Xlib's headers define macros that collide with Qt's names.
#include <X11/Xlib.h>

#include <cstdio>
#include <mutex>

#include "vsthost/ui/XErrors.h"

namespace mirelva::vsthost::ui {

namespace {

int reportXError(Display* display, XErrorEvent* error) {
    char text[128] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "mirelvatalk: X error from a plug-in ignored: %s (request %d)\n", text,
                 int(error->request_code));
    return 0;
}

}  // namespace

void installNonFatalXErrorHandler() {
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(&reportXError); });
}

}  // namespace mirelva::vsthost::ui
