/*
 * Drives the X server's pointer and keyboard from tests by sending fake events through the XTest
 * extension on this object's own display connection. Each call then waits with XSync until the
 * server has handled its events. Window-relative moves are first translated to root coordinates,
 * and keys go from a keysym name to the keycode of the current keyboard map.
 */
#include "vsthost/testing/XTestInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace mirelva::vsthost::testing {

// A null connection, when no server can be reached, is what ok() reports; the other methods need
// ok() to be true.
XTestInput::XTestInput() : m_display(XOpenDisplay(nullptr)) {}

XTestInput::~XTestInput() {
    if (m_display) {
        XCloseDisplay(m_display);
    }
}

void XTestInput::moveTo(int x, int y) {
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), x, y, CurrentTime);
    XSync(m_display, False);
}

void XTestInput::moveTo(unsigned long window, int x, int y) {
    int rootX = 0, rootY = 0;
    Window child = 0;
    // Converts the window point to root-window coordinates, because the fake motion event is given
    // on the screen; the child result is not used.
    XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), x, y, &rootX, &rootY,
                          &child);
    moveTo(rootX, rootY);
}

void XTestInput::button(bool down) {
    // Button 1; a click is a move, then a press, then a release.
    XTestFakeButtonEvent(m_display, 1, down ? True : False, CurrentTime);
    XSync(m_display, False);
}

void XTestInput::click(int x, int y) {
    moveTo(x, y);
    button(true);
    button(false);
}

void XTestInput::click(unsigned long window, int x, int y) {
    moveTo(window, x, y);
    button(true);
    button(false);
}

void XTestInput::key(const std::string& keysym) {
    const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(keysym.c_str()));
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    XSync(m_display, False);
}

void XTestInput::type(const std::string& text) {
    for (char c : text) {
        // Only '.', '-' and space need their keysym names spelled out, because a lower-case letter
        // or a digit is its own keysym name.
        key(c == '.' ? "period" : c == '-' ? "minus" : c == ' ' ? "space" : std::string(1, c));
    }
}

}  // namespace mirelva::vsthost::testing
