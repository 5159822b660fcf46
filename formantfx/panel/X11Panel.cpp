/*
 * Runs the plug-in's panel as a child X window on its own Xlib connection. The pop-up program menu
 * and the save and about dialogs are further windows on that same connection. Every window is
 * drawn by cairo into an image buffer and then copied to the window whole. State holds all of this
 * under one mutex. The host's idle drains X events, routes them by window, reads the meters and
 * repaints when the host's values differ from what was last painted; a timer thread covers
 * exposures and meters when idle comes late. open must run first, and close stops and joins the
 * timer before the connection is closed.
 */
#include "formantfx/panel/X11Panel.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "formantfx/FormantParameters.h"
#include "formantfx/panel/PanelLayout.h"
#include "formantfx/panel/PanelPainter.h"

namespace mirelva::formantfx::panel {
namespace {

// X errors on our own connections (a parent the host destroyed first, say) are ours to ignore;
// the rest go to the handler that was there before.
std::mutex gDisplaysMutex;
// The connections of this panel, whose X errors onXError drops; guarded by gDisplaysMutex.
std::set<Display*> gDisplays;
XErrorHandler gPreviousHandler = nullptr;

int onXError(Display* display, XErrorEvent* event) {
    {
        std::lock_guard<std::mutex> lock(gDisplaysMutex);
        if (gDisplays.count(display) != 0) {
            // Returning 0 tells Xlib the error has been dealt with.
            return 0;
        }
    }
    return gPreviousHandler ? gPreviousHandler(display, event) : 0;
}

// cairo and Xlib (and the libraries they load) keep process-wide state, made as they load and as
// they draw, that must not go away with this plug-in when the host unloads it: once the effect
// exists they stay loaded for the rest of the process, as they would in any program that uses
// them.
void keepDrawingLibrariesLoaded() {
    // RTLD_NOLOAD only finds a library that is already loaded, and adding RTLD_NODELETE to it
    // keeps it mapped after its last dlclose. The returned handles are left open.
    for (const char* library : {"libcairo.so.2", "libX11.so.6"}) {
        ::dlopen(library, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

void registerDisplay(Display* display) {
    std::lock_guard<std::mutex> lock(gDisplaysMutex);
    if (gDisplays.empty()) {
        // Only the first connection installs the handler, so gPreviousHandler holds what was there
        // before any panel, never onXError itself.
        gPreviousHandler = XSetErrorHandler(onXError);
    }
    gDisplays.insert(display);
}

void unregisterDisplay(Display* display) {
    std::lock_guard<std::mutex> lock(gDisplaysMutex);
    gDisplays.erase(display);
    if (gDisplays.empty()) {
        // Put the old handler back unless someone replaced ours meanwhile.
        XErrorHandler current = XSetErrorHandler(gPreviousHandler);
        if (current != onXError) {
            XSetErrorHandler(current);
        }
        gPreviousHandler = nullptr;
    }
}

// Counted in characters by characterCount and checked before each append, so the 6-character
// "1200.0" takes exactly one more.
constexpr std::size_t kEditLimit = 7;   // characters in a value box
constexpr std::size_t kNameLimit = 24;  // characters a preset name may have
// 4 x 16 cells: up to 64 program names, filled column by column.
constexpr int kMenuColumns = 4, kMenuRows = 16;
constexpr int kMenuCellWidth = 132, kMenuCellHeight = 18;
constexpr int kSaveWidth = 330, kSaveHeight = 150;
constexpr int kAboutWidth = 300, kAboutHeight = 110;
constexpr auto kMessageTime = std::chrono::seconds(4);
// The timer thread wakes at this period.
constexpr auto kTimerPeriod = std::chrono::milliseconds(50);
// When the host's idle is later than this, the panel's timer paints exposures and meters.
constexpr auto kIdleOverdue = std::chrono::milliseconds(150);

void rgb(cairo_t* cr, std::uint32_t colour) {
    cairo_set_source_rgb(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                         (colour & 0xFF) / 255.0);
}

void label(cairo_t* cr, const std::string& text, double x, double y, double size,
           std::uint32_t colour, bool bold = false) {
    cairo_select_font_face(cr, kPanelFont, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    rgb(cr, colour);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
}

void button(cairo_t* cr, const Rect& r, const char* text, bool isDefault) {
    cairo_rectangle(cr, r.left + 0.5, r.top + 0.5, r.width() - 1, r.height() - 1);
    rgb(cr, 0xE4E4E4);
    cairo_fill_preserve(cr);
    rgb(cr, isDefault ? 0x2F6FD0 : 0x7A7A7A);
    cairo_set_line_width(cr, isDefault ? 2 : 1);
    cairo_stroke(cr);
    cairo_select_font_face(cr, kPanelFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text, &e);
    rgb(cr, 0x000000);
    cairo_move_to(cr, r.left + (r.width() - e.width) / 2 - e.x_bearing,
                  r.top + (r.height() - e.height) / 2 - e.y_bearing);
    cairo_show_text(cr, text);
}

std::size_t characterCount(const std::string& utf8) {
    return std::size_t(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so each code point
        // counts once: the two-byte "é" counts 1.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The save dialog's parts, in its own pixels.
constexpr Rect kDestinationBox{110, 16, 310, 38};
constexpr Rect kNameBox{110, 50, 310, 72};
constexpr Rect kOkButton{70, 108, 160, 134};
constexpr Rect kCancelButton{180, 108, 270, 134};
constexpr Rect kAboutOk{105, 72, 195, 98};

}  // namespace

// One window of ours. It is painted with cairo into an image of its size, which is then put
// on the window whole: the window never shows a half-drawn state, and cairo keeps no state
// for the display connection (its xlib backend's per-connection caches outlive the panel).
struct DrawnWindow {
    Display* display = nullptr;
    Window id = 0;
    GC gc = nullptr;
    cairo_surface_t* image = nullptr;
    int width = 0, height = 0;

    bool shown() const { return id != 0; }
    void create(Display* d, Window parent, int x, int y, int w, int h, bool overrideRedirect,
                long events) {
        XSetWindowAttributes a{};
        a.override_redirect = overrideRedirect ? True : False;
        a.event_mask = events;
        // Black shows until the first image is put.
        a.background_pixel = BlackPixel(d, DefaultScreen(d));
        display = d;
        id =
            XCreateWindow(d, parent, x, y, unsigned(w), unsigned(h), 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWOverrideRedirect | CWEventMask | CWBackPixel, &a);
        gc = XCreateGC(d, id, 0, nullptr);
        width = w;
        height = h;
        // RGB24 stores 32 bits per pixel, which matches the XImage made in paint.
        image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    }
    // destroy(false) is for a window X already destroyed along with its parent: the image and GC
    // are freed, but no XDestroyWindow is sent for the dead id. id is zeroed either way, so
    // shown() turns false.
    void destroy(bool windowAlive = true) {
        if (image) {
            cairo_surface_destroy(image);
            image = nullptr;
        }
        if (gc) {
            XFreeGC(display, gc);
            gc = nullptr;
        }
        if (id && windowAlive) {
            XDestroyWindow(display, id);
        }
        id = 0;
    }
    template <typename Paint>
    void paint(Paint&& body) {
        if (!image) {
            return;
        }
        cairo_t* cr = cairo_create(image);
        body(cr);
        cairo_destroy(cr);
        // The flush makes cairo's drawing visible in the buffer before Xlib reads it.
        cairo_surface_flush(image);
        // 32 bits a pixel, 0x00RRGGBB in host order: what a 24-bit TrueColor visual takes.
        const int screen = DefaultScreen(display);
        // XCreateImage wraps cairo's buffer without copying it, and the stride is cairo's, so each
        // row lines up.
        XImage* x = XCreateImage(
            display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
            ZPixmap, 0, reinterpret_cast<char*>(cairo_image_surface_get_data(image)),
            unsigned(width), unsigned(height), 32, cairo_image_surface_get_stride(image));
        if (!x) {
            return;
        }
        XPutImage(display, id, gc, x, 0, 0, 0, 0, unsigned(width), unsigned(height));
        // Cleared so that XDestroyImage frees only the XImage header, not the buffer cairo owns.
        x->data = nullptr;  // cairo's memory
        XDestroyImage(x);
    }
};

enum class MenuPurpose { kPrograms, kDestination };

struct X11Panel::State {
    explicit State(PanelHost& h) : host(h) {}

    PanelHost& host;
    Display* display = nullptr;
    Window parent = 0;
    DrawnWindow panel, menu, save, about;
    bool parentGone = false;
    Atom deleteWindow = 0;

    // What the panel shows, as last painted.
    PanelView shown;
    // Asks the next idle to repaint even when the values match shown.
    bool dirty = true;
    // Set back to -1 by each open; newMeters updates it.
    std::int32_t meterCounter = -1;
    float metersDb[4] = {kMeterFloorDb, kMeterFloorDb, kMeterFloorDb, kMeterFloorDb};

    // A value box being typed into (-1: none) and a fader being dragged (null: none).
    std::int32_t editing = -1;
    std::string editText;
    const Fader* dragging = nullptr;
    bool presetLit = false;
    MenuPurpose menuPurpose = MenuPurpose::kPrograms;

    // The save dialog.
    std::int32_t saveSlot = 0;
    std::string saveName;
    std::string saveWarning;

    std::string message;
    std::chrono::steady_clock::time_point messageUntil;

    // Everything above is used under this lock, by the host's calls and by the timer thread.
    std::mutex lock;
    std::chrono::steady_clock::time_point lastIdle;
    std::thread timer;
    std::condition_variable wake;
    bool stopTimer = false;

    bool open(Window parentWindow);
    void close();
    void idle();
    void handle(XEvent& event);
    void handlePanel(XEvent& event);
    void handleMenu(XEvent& event);
    void handleSave(XEvent& event);
    void handleAbout(XEvent& event);

    PanelView view() const;
    void paintPanel();
    // Paints `shown` again, reading nothing of the effect but what it holds.
    void paintShown();
    // The timer's work while the host calls idle rarely: exposures and meters only, which need
    // nothing of the effect but its atomics.
    void tick();
    void paintMenu();
    void paintSave();
    void paintAbout();

    void press(int x, int y, bool shift);
    void dragTo(int y);
    void release(int x, int y);
    void beginEdit(std::int32_t parameter);
    void commitEdit();
    void cancelEdit();
    bool typeInto(std::string& text, XKeyEvent& key, std::size_t limit, bool (*accepts)(char));

    void showMenu(MenuPurpose purpose, int x, int y, Window relativeTo);
    void closeMenu();
    void showSave();
    void confirmSave();
    void showAbout();
    void showMessage(const std::string& text);
    // A dialog window of the host's top-level window, fixed in size, mapped.
    void openDialog(DrawnWindow& w, int width, int height, const char* title);
};

bool X11Panel::State::open(Window parentWindow) {
    display = XOpenDisplay(nullptr);
    if (!display) {
        return false;
    }
    // Registered before the parent is checked, so the BadWindow error a missing parent raises goes
    // to onXError and is dropped.
    registerDisplay(display);
    // A parent that does not exist cannot hold the panel.
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, parentWindow, &attributes)) {
        unregisterDisplay(display);
        XCloseDisplay(display);
        display = nullptr;
        return false;
    }
    parent = parentWindow;
    parentGone = false;
    // Each dialog lists this atom in WM_PROTOCOLS, so the window manager's close button arrives as
    // a ClientMessage that the dialog handles.
    deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // StructureNotifyMask delivers the DestroyNotify that tells the panel its parent took it down.
    panel.create(display, parent, 0, 0, kPanelWidth, kPanelHeight, false,
                 ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     KeyPressMask | StructureNotifyMask);
    // With no cursor of its own, the panel shows the parent's cursor.
    XDefineCursor(display, panel.id, None);
    XMapWindow(display, panel.id);
    XFlush(display);
    dirty = true;
    // Each open starts with fresh meter state.
    meterCounter = -1;
    std::fill(std::begin(metersDb), std::end(metersDb), kMeterFloorDb);
    return true;
}

void X11Panel::State::close() {
    if (!display) {
        return;
    }
    // A parent destroyed first took the panel with it: its DestroyNotify is waiting.
    XSync(display, False);
    // Drains and drops every queued event; only the panel's DestroyNotify is looked for.
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == DestroyNotify && event.xdestroywindow.window == panel.id) {
            parentGone = true;
        }
    }
    closeMenu();
    save.destroy();
    about.destroy();
    // XDestroyWindow is skipped when the window is already gone.
    panel.destroy(!parentGone);
    XSync(display, False);
    unregisterDisplay(display);
    XCloseDisplay(display);
    display = nullptr;
    // A drag or edit cut off by close leaves no state behind for the next open.
    editing = -1;
    dragging = nullptr;
}

void X11Panel::State::openDialog(DrawnWindow& w, int width, int height, const char* title) {
    w.create(display, DefaultRootWindow(display), 0, 0, width, height, false,
             ExposureMask | ButtonPressMask | KeyPressMask | StructureNotifyMask);
    XStoreName(display, w.id, title);
    XSetWMProtocols(display, w.id, &deleteWindow, 1);
    // A dialog of the host's window, fixed in size.
    Window root = 0, parentOfParent = 0, top = parent;
    // Walks up from the host's window to the ancestor whose parent is the root, and makes the
    // dialog transient for that ancestor.
    for (;;) {
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, top, &root, &parentOfParent, &children, &count)) {
            break;
        }
        if (children) {
            XFree(children);
        }
        if (parentOfParent == root || parentOfParent == 0) {
            break;
        }
        top = parentOfParent;
    }
    XSetTransientForHint(display, w.id, top);
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PMinSize | PMaxSize;
    // Equal minimum and maximum sizes ask the window manager for a fixed size.
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    XSetWMNormalHints(display, w.id, hints);
    XFree(hints);
    XMapRaised(display, w.id);
    // After the sync the dialog exists on the server before the caller focuses or paints it.
    XSync(display, False);
}

void X11Panel::State::idle() {
    if (!display) {
        return;
    }
    // Handlers may set dirty; the single repaint below covers them all.
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        handle(event);
    }
    // Once the parent has destroyed the panel there is nothing to paint, but events are still
    // drained.
    if (!panel.shown()) {
        return;
    }
    float peaks[4];
    if (host.newMeters(&meterCounter, peaks)) {
        for (int k = 0; k < 4; ++k) {
            const float db = meterDb(peaks[k]);
            // Only a changed dB reading forces a repaint, so a steady signal costs no painting.
            if (db != metersDb[k]) {
                metersDb[k] = db;
                dirty = true;
            }
        }
    }
    if (!message.empty() && std::chrono::steady_clock::now() >= messageUntil) {
        message.clear();
        dirty = true;
    }
    // Changes made by the host (automation, programs) show without any event of ours.
    const PanelView now = view();
    // Compares only what the host can change unasked. Meter, edit, menu and message changes set
    // dirty themselves.
    if (dirty || now.modified != shown.modified ||
        !std::equal(std::begin(now.values), std::end(now.values), std::begin(shown.values)) ||
        !std::equal(std::begin(now.texts), std::end(now.texts), std::begin(shown.texts))) {
        paintPanel();
    }
    XFlush(display);
}

void X11Panel::State::handle(XEvent& event) {
    const Window w = event.xany.window;
    // The panel's own DestroyNotify means the parent was destroyed and took the panel with it.
    if (event.type == DestroyNotify && w == panel.id) {
        parentGone = true;
        panel.destroy(false);
        return;
    }
    if (w == panel.id) {
        handlePanel(event);
    } else if (w == menu.id) {
        handleMenu(event);
    } else if (w == save.id) {
        handleSave(event);
    } else if (w == about.id) {
        handleAbout(event);
    }
}

PanelView X11Panel::State::view() const {
    PanelView v;
    for (std::int32_t i = 0; i < kParamCount; ++i) {
        v.values[i] = host.parameterValue(i);
        v.texts[i] = host.parameterText(i);
        // At most one box is in edit: the one `editing` names, or none when it is -1.
        v.editing[i] = i == editing;
    }
    v.editText = editText;
    std::copy(std::begin(metersDb), std::end(metersDb), std::begin(v.metersDb));
    v.modified = host.programModified();
    v.presetMenuLit = presetLit;
    return v;
}

void X11Panel::State::paintPanel() {
    // shown becomes the view actually painted, so the next idle compares against it.
    shown = view();
    dirty = false;
    paintShown();
}

void X11Panel::State::paintShown() {
    const std::string text = message;
    panel.paint([&](cairo_t* cr) {
        mirelva::formantfx::panel::paintPanel(cr, shown);
        if (!text.empty()) {
            // While a message lasts, a red banner covers the lower middle of the panel.
            cairo_rectangle(cr, 110, 200, 247, 18);
            cairo_set_source_rgba(cr, 0.55, 0.08, 0.06, 0.92);
            cairo_fill(cr);
            label(cr, text, 118, 213, 11, 0xFFFFFF, true);
        }
    });
}

void X11Panel::State::tick() {
    if (!display || !panel.shown()) {
        return;
    }
    XEvent event;
    bool exposed = false;
    // Takes only the panel's Expose events and leaves the rest queued for idle; a whole series of
    // them gives one repaint.
    while (XCheckTypedWindowEvent(display, panel.id, Expose, &event)) {
        exposed = true;
    }
    float peaks[4];
    if (host.newMeters(&meterCounter, peaks)) {
        for (int k = 0; k < 4; ++k) {
            const float db = meterDb(peaks[k]);
            exposed = exposed || db != metersDb[k];
            metersDb[k] = db;
            // Both copies are updated, so the next idle sees no meter change and does not paint
            // again for it.
            shown.metersDb[k] = db;
        }
    }
    if (exposed) {
        paintShown();
        XFlush(display);
    }
}

void X11Panel::State::handlePanel(XEvent& event) {
    switch (event.type) {
        case Expose:
            // A count of 0 marks the last Expose of a series; the repaint waits for the next idle
            // or tick.
            if (event.xexpose.count == 0) {
                dirty = true;
            }
            break;
        case ButtonPress:
            if (event.xbutton.button == Button1) {
                press(event.xbutton.x, event.xbutton.y, (event.xbutton.state & ShiftMask) != 0);
            }
            break;
        case MotionNotify:
            if (dragging) {
                // Only the newest position matters.
                XEvent next;
                // Collapses queued motion, so a fast drag sets the parameter once per batch.
                while (XCheckTypedWindowEvent(display, panel.id, MotionNotify, &next)) {
                    event = next;
                }
                dragTo(event.xmotion.y);
            }
            break;
        case ButtonRelease:
            if (event.xbutton.button == Button1) {
                release(event.xbutton.x, event.xbutton.y);
            }
            break;
        case KeyPress: {
            if (editing < 0) {
                break;
            }
            // Index 0 gives the unshifted keysym, so Return and Escape match whatever modifiers
            // are held.
            const KeySym sym = XLookupKeysym(&event.xkey, 0);
            if (sym == XK_Return || sym == XK_KP_Enter) {
                commitEdit();
            } else if (sym == XK_Escape) {
                cancelEdit();
            } else if (typeInto(editText, event.xkey, kEditLimit, editAccepts)) {
                dirty = true;
            }
            break;
        }
        default:
            break;
    }
}

void X11Panel::State::press(int x, int y, bool shift) {
    if (editing >= 0) {
        // A press anywhere while typing applies the text first, including a press on another value
        // box.
        commitEdit();
    }
    switch (pressTarget(x, y)) {
        case Target::kFormantBox:
            beginEdit(kParamFormant);
            break;
        case Target::kInputBox:
            beginEdit(kParamInput);
            break;
        case Target::kOutputBox:
            beginEdit(kParamOutput);
            break;
        case Target::kFormantFader:
        case Target::kInputFader:
        case Target::kOutputFader: {
            const Target t = pressTarget(x, y);
            // The pressed slot picks the fader. beginGesture comes before the first set, so the
            // jump to the pointer's row is part of the gesture.
            dragging = t == Target::kFormantFader ? &kFormantFader
                       : t == Target::kInputFader ? &kInputFader
                                                  : &kOutputFader;
            host.beginGesture(dragging->parameter);
            dragTo(y);
            break;
        }
        case Target::kPowerSwitch:
            // The switch turns on whenever it is not fully on; shift is passed along as the
            // factory restore.
            host.setPower(host.parameterValue(kParamOnOff) < 1.0f, shift);
            dirty = true;
            break;
        case Target::kPresetMenu:
            showMenu(MenuPurpose::kPrograms, kPresetMenuX, kPresetMenuY, panel.id);
            break;
        case Target::kAbout:
            showAbout();
            break;
        case Target::kNone:
            break;
    }
}

void X11Panel::State::dragTo(int y) {
    const float value = faderValueAt(*dragging, y);
    // Unchanged values are not sent, so holding the pointer still sends no automation.
    if (value != host.parameterValue(dragging->parameter)) {
        host.setFromControl(dragging->parameter, value);
        dirty = true;
    }
}

void X11Panel::State::release(int x, int y) {
    if (dragging) {
        // The release row is applied before the gesture ends. A drag's release never reaches SAVE
        // or the lamp, even when the pointer is over them.
        dragTo(y);
        host.endGesture(dragging->parameter);
        dragging = nullptr;
        return;
    }
    switch (releaseTarget(x, y)) {
        case ReleaseTarget::kSave:
            showSave();
            break;
        case ReleaseTarget::kModifiedLamp:
            host.revertProgram();
            dirty = true;
            break;
        case ReleaseTarget::kNone:
            break;
    }
}

void X11Panel::State::beginEdit(std::int32_t parameter) {
    editing = parameter;
    // The edit opens with the current display value in tenths.
    editText = mirelva::formantfx::panel::editText(host.parameterDisplayValue(parameter));
    // Focus goes to the panel so that its KeyPress events carry the typing.
    XSetInputFocus(display, panel.id, RevertToParent, CurrentTime);
    dirty = true;
}

void X11Panel::State::commitEdit() {
    const std::int32_t parameter = editing;
    // The edit ends before the value is applied; text without a number ends it and leaves the
    // parameter unchanged.
    editing = -1;
    dirty = true;
    if (const auto value = committedValue(editText, editRange(parameter))) {
        host.setFromDisplayValue(parameter, *value);
    }
}

void X11Panel::State::cancelEdit() {
    editing = -1;
    dirty = true;
}

bool X11Panel::State::typeInto(std::string& text, XKeyEvent& key, std::size_t limit,
                               bool (*accepts)(char)) {
    char typed[16] = {};
    KeySym sym = 0;
    // Unlike XLookupKeysym with index 0, XLookupString applies Shift and the keyboard layout. It
    // returns at most 15 bytes, leaving the trailing zero.
    const int n = XLookupString(&key, typed, sizeof typed - 1, &sym, nullptr);
    if (sym == XK_BackSpace) {
        if (!text.empty()) {
            // Removes one byte; both callers accept only ASCII.
            text.pop_back();
            return true;
        }
        return false;
    }
    bool changed = false;
    for (int i = 0; i < n; ++i) {
        // The limit is checked for each character, so a multi-character lookup is cut off at the
        // limit.
        if (accepts(typed[i]) && characterCount(text) < limit) {
            text += typed[i];
            changed = true;
        }
    }
    return changed;
}

// The preset menu: the 64 program names in columns; the current one is checked and cannot be
// chosen. As the save dialog's destination list, every slot can be chosen.
void X11Panel::State::showMenu(MenuPurpose purpose, int x, int y, Window relativeTo) {
    closeMenu();
    menuPurpose = purpose;
    int rootX = 0, rootY = 0;
    Window child = 0;
    // The menu is a child of the root, so the anchor point is converted to root coordinates.
    XTranslateCoordinates(display, relativeTo, DefaultRootWindow(display), x, y, &rootX, &rootY,
                          &child);
    // override_redirect keeps the window manager from placing or framing the menu.
    menu.create(display, DefaultRootWindow(display), rootX, rootY, kMenuColumns * kMenuCellWidth,
                kMenuRows * kMenuCellHeight, true,
                ExposureMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask);
    XMapRaised(display, menu.id);
    XSync(display, False);
    // Clicks anywhere come here, so that one outside the menu closes it.
    XGrabPointer(display, menu.id, True, ButtonPressMask | ButtonReleaseMask, GrabModeAsync,
                 GrabModeAsync, None, None, CurrentTime);
    // Both grabs use owner_events True: presses in our own windows reach them as usual, and all
    // others go to the menu with coordinates outside it, which handleMenu treats as a dismissal.
    XGrabKeyboard(display, menu.id, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (purpose == MenuPurpose::kPrograms) {
        // The preset button stays lit while its menu is open.
        presetLit = true;
        dirty = true;
    }
    paintMenu();
}

void X11Panel::State::closeMenu() {
    if (!menu.shown()) {
        return;
    }
    // The grabs are released before the window goes.
    XUngrabPointer(display, CurrentTime);
    XUngrabKeyboard(display, CurrentTime);
    menu.destroy();
    if (menuPurpose == MenuPurpose::kPrograms) {
        presetLit = false;
        dirty = true;
    }
}

void X11Panel::State::paintMenu() {
    // The check mark goes to the current program in the program menu, and to the chosen
    // destination in the save dialog's list.
    const std::int32_t marked =
        menuPurpose == MenuPurpose::kPrograms ? host.currentProgram() : saveSlot;
    menu.paint([&](cairo_t* cr) {
        rgb(cr, 0xF2F2F2);
        cairo_paint(cr);
        for (std::int32_t k = 0; k < host.programCount() && k < kMenuColumns * kMenuRows; ++k) {
            // Column-major layout: index 17 goes to column 1, row 1, at (132, 18).
            const int x = (k / kMenuRows) * kMenuCellWidth;
            const int y = (k % kMenuRows) * kMenuCellHeight;
            // Only the program menu greys its current entry; handleMenu ignores choosing it.
            const bool grey = menuPurpose == MenuPurpose::kPrograms && k == marked;
            label(cr, k == marked ? "✓" : "", x + 4, y + 13, 11, 0x202020);
            label(cr, host.programName(k), x + 18, y + 13, 11, grey ? 0x9A9A9A : 0x101010);
        }
        rgb(cr, 0x8A8A8A);
        cairo_set_line_width(cr, 1);
        cairo_rectangle(cr, 0.5, 0.5, menu.width - 1, menu.height - 1);
        cairo_stroke(cr);
    });
}

void X11Panel::State::handleMenu(XEvent& event) {
    if (event.type == Expose) {
        paintMenu();
        return;
    }
    if (event.type == KeyPress && XLookupKeysym(&event.xkey, 0) == XK_Escape) {
        closeMenu();
        return;
    }
    if (event.type != ButtonPress) {
        return;
    }
    const int x = event.xbutton.x, y = event.xbutton.y;
    const bool inside = x >= 0 && y >= 0 && x < menu.width && y < menu.height;
    // A press at (140, 40) picks 1 * 16 + 2 = 18; a press outside the window gives -1.
    const std::int32_t k = inside ? (x / kMenuCellWidth) * kMenuRows + y / kMenuCellHeight : -1;
    const MenuPurpose purpose = menuPurpose;
    // Any press closes the menu, whether or not it is on an entry.
    closeMenu();
    // Cells past the last program do nothing.
    if (k < 0 || k >= host.programCount()) {
        return;
    }
    if (purpose == MenuPurpose::kPrograms) {
        if (k != host.currentProgram()) {
            host.loadProgramIntoCurrent(k);
            dirty = true;
        }
    } else {
        saveSlot = k;
        // The name starts as the destination's current name, and any warning from the previous
        // attempt is dropped.
        saveName = host.programName(k);
        saveWarning.clear();
        paintSave();
    }
}

void X11Panel::State::showSave() {
    if (save.shown()) {
        return;
    }
    // The dialog opens on the current program's slot and name; a second SAVE while it is open does
    // nothing.
    saveSlot = host.currentProgram();
    saveName = host.programName(saveSlot);
    saveWarning.clear();
    openDialog(save, kSaveWidth, kSaveHeight, "Save Preset");
    // Typing goes to the name at once. Under a window manager the window may not be mapped yet;
    // the error is ignored and the manager focuses the new dialog itself.
    XSetInputFocus(display, save.id, RevertToParent, CurrentTime);
    paintSave();
}

void X11Panel::State::paintSave() {
    save.paint([&](cairo_t* cr) {
        rgb(cr, 0xCCCCCC);
        cairo_paint(cr);
        label(cr, "Destination", 20, 31, 12, 0x000000);
        label(cr, "Preset Name", 20, 65, 12, 0x000000);
        for (const Rect* r : {&kDestinationBox, &kNameBox}) {
            cairo_rectangle(cr, r->left + 0.5, r->top + 0.5, r->width() - 1, r->height() - 1);
            rgb(cr, 0xFFFFFF);
            cairo_fill_preserve(cr);
            rgb(cr, 0x7A7A7A);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
        // Slots are shown 1-based.
        label(cr, std::to_string(saveSlot + 1) + ": " + host.programName(saveSlot),
              kDestinationBox.left + 6, kDestinationBox.top + 16, 12, 0x000000);
        // The drop-down arrow.
        rgb(cr, 0x404040);
        const double ax = kDestinationBox.right - 14, ay = kDestinationBox.top + 9;
        cairo_move_to(cr, ax, ay);
        cairo_line_to(cr, ax + 8, ay);
        cairo_line_to(cr, ax + 4, ay + 5);
        cairo_close_path(cr);
        cairo_fill(cr);
        // The bar stands in for a caret at the end of the name.
        label(cr, saveName + "|", kNameBox.left + 6, kNameBox.top + 16, 12, 0x000000);
        if (!saveWarning.empty()) {
            label(cr, saveWarning, 20, 95, 11, 0xB00000);
        }
        button(cr, kOkButton, "OK", true);
        button(cr, kCancelButton, "Cancel", false);
    });
}

void X11Panel::State::confirmSave() {
    // Typing allows up to 64 characters; a name longer than 24 keeps the dialog open with the
    // warning.
    if (characterCount(saveName) > kNameLimit) {
        saveWarning = "Please set Preset Name within 24 character";
        paintSave();
        return;
    }
    const std::int32_t slot = saveSlot;
    const std::string name = saveName;
    // The dialog closes before the write; a failure shows on the panel's banner for kMessageTime.
    save.destroy();
    if (!host.savePreset(slot, name)) {
        showMessage("Failed to save file");
    }
    dirty = true;
}

void X11Panel::State::handleSave(XEvent& event) {
    switch (event.type) {
        case Expose:
            if (event.xexpose.count == 0) {
                paintSave();
            }
            break;
        case ClientMessage:
            // The window manager's close button.
            if (Atom(event.xclient.data.l[0]) == deleteWindow) {
                save.destroy();
            }
            break;
        case ButtonPress: {
            const int x = event.xbutton.x, y = event.xbutton.y;
            if (kOkButton.contains(x, y)) {
                confirmSave();
            } else if (kCancelButton.contains(x, y)) {
                save.destroy();
            } else if (kDestinationBox.contains(x, y)) {
                showMenu(MenuPurpose::kDestination, kDestinationBox.left, kDestinationBox.bottom,
                         save.id);
            } else if (kNameBox.contains(x, y)) {
                // The name box has no caret position of its own; a click there only gives the
                // dialog focus.
                XSetInputFocus(display, save.id, RevertToParent, CurrentTime);
            }
            break;
        }
        case KeyPress: {
            const KeySym sym = XLookupKeysym(&event.xkey, 0);
            if (sym == XK_Return || sym == XK_KP_Enter) {
                confirmSave();
            } else if (sym == XK_Escape) {
                save.destroy();
            } else if (typeInto(saveName, event.xkey, 64,
                                [](char c) { return c >= 0x20 && c < 0x7F; })) {
                // Typing takes printable ASCII, up to 64 characters; any change clears the
                // warning.
                saveWarning.clear();
                paintSave();
            }
            break;
        }
        default:
            break;
    }
}

void X11Panel::State::showAbout() {
    if (about.shown()) {
        return;
    }
    openDialog(about, kAboutWidth, kAboutHeight, "About Quellin");
    paintAbout();
}

void X11Panel::State::paintAbout() {
    about.paint([&](cairo_t* cr) {
        rgb(cr, 0xCCCCCC);
        cairo_paint(cr);
        label(cr, "Quellin", 24, 32, 15, 0x000000, true);
        label(cr, "Version 1.00.1", 24, 54, 12, 0x000000);
        button(cr, kAboutOk, "OK", true);
    });
}

void X11Panel::State::handleAbout(XEvent& event) {
    if (event.type == Expose && event.xexpose.count == 0) {
        paintAbout();
    } else if (event.type == ClientMessage && Atom(event.xclient.data.l[0]) == deleteWindow) {
        about.destroy();
    } else if (event.type == ButtonPress && kAboutOk.contains(event.xbutton.x, event.xbutton.y)) {
        about.destroy();
    } else if (event.type == KeyPress) {
        const KeySym sym = XLookupKeysym(&event.xkey, 0);
        if (sym == XK_Return || sym == XK_Escape || sym == XK_KP_Enter) {
            about.destroy();
        }
    }
}

void X11Panel::State::showMessage(const std::string& text) {
    message = text;
    // idle clears the message once this time has passed.
    messageUntil = std::chrono::steady_clock::now() + kMessageTime;
    dirty = true;
}

X11Panel::X11Panel(PanelHost& host) : m_state(std::make_unique<State>(host)) {
    // Done at construction, so the drawing libraries stay loaded from the effect's first instance
    // on.
    keepDrawingLibrariesLoaded();
}

X11Panel::~X11Panel() {
    close();
}

bool X11Panel::open(unsigned long parent) {
    State& st = *m_state;
    {
        std::lock_guard<std::mutex> guard(st.lock);
        // Already open: no second connection or timer is made.
        if (st.panel.shown()) {
            return true;
        }
        if (!st.open(Window(parent))) {
            return false;
        }
        st.lastIdle = std::chrono::steady_clock::now();
        st.stopTimer = false;
    }
    // Some hosts call idle seldom: the meters and exposures are kept up from here then.
    st.timer = std::thread([&st] {
        std::unique_lock<std::mutex> guard(st.lock);
        // The wait releases the lock and returns true once stopTimer is set, which ends the
        // thread. Otherwise, every 50 ms it calls tick, but only when idle last ran more than 150
        // ms ago.
        while (!st.wake.wait_for(guard, kTimerPeriod, [&st] { return st.stopTimer; })) {
            if (std::chrono::steady_clock::now() - st.lastIdle > kIdleOverdue) {
                st.tick();
            }
        }
    });
    return true;
}

void X11Panel::close() {
    State& st = *m_state;
    {
        std::lock_guard<std::mutex> guard(st.lock);
        // Set under the lock so that the wait's predicate cannot miss it.
        st.stopTimer = true;
    }
    st.wake.notify_all();
    if (st.timer.joinable()) {
        // Joined without the lock, because the thread needs the lock to leave its wait.
        st.timer.join();
    }
    std::lock_guard<std::mutex> guard(st.lock);
    // This also works when the panel was never opened: there is nothing to join, and st.close
    // returns at once without a display.
    st.close();
}

void X11Panel::idle() {
    std::lock_guard<std::mutex> guard(m_state->lock);
    // Stamped first, so the timer stays quiet while the host keeps calling idle.
    m_state->lastIdle = std::chrono::steady_clock::now();
    m_state->idle();
}

bool X11Panel::hostKey(bool isReturn, bool isEscape) {
    std::lock_guard<std::mutex> guard(m_state->lock);
    // Only Return and Escape during an edit are taken; false lets the host handle the key.
    if (m_state->editing < 0 || !(isReturn || isEscape)) {
        return false;
    }
    if (isReturn) {
        m_state->commitEdit();
    } else {
        m_state->cancelEdit();
    }
    return true;
}

unsigned long X11Panel::window() const {
    // Returns 0 while the panel is not shown.
    return m_state->panel.id;
}
unsigned long X11Panel::presetMenuWindow() const {
    return m_state->menu.id;
}
unsigned long X11Panel::saveDialogWindow() const {
    return m_state->save.id;
}
const std::string& X11Panel::message() const {
    return m_state->message;
}

}  // namespace mirelva::formantfx::panel
