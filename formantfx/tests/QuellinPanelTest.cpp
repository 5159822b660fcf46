// Quellin's panel hosted by a small X11 host: the effect opens it in a window of ours, and real
// pointer and key events (XTest) drive it while the host calls effEditIdle.
#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "formantfx/FormantBankFile.h"
#include "formantfx/FormantParameters.h"
#include "formantfx/panel/PanelLayout.h"
#include "formantfx/tests/QuellinTestSupport.h"
#include "vsthost/testing/XTestInput.h"

// Last: Xlib defines macros (None, Status) that clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace mirelva::formantfx::test {
namespace {

using namespace vsthost;
using panel::Rect;

class QuellinPanelTest : public QuellinFixture {
  protected:
    void SetUp() override {
        QuellinFixture::SetUp();
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr) << "no X display";
        m_fx = makeEffect();
        ASSERT_NO_FATAL_FAILURE(openPanel());
    }
    void TearDown() override {
        if (m_fx) {
            dispatch(*m_fx, effEditClose);
            m_fx.reset();
        }
        if (m_parent) {
            XDestroyWindow(m_display, m_parent);
        }
        if (m_display) {
            XCloseDisplay(m_display);
        }
        QuellinFixture::TearDown();
    }

    // A host window of the panel's size, and the panel in it.
    void openPanel() {
        ERect* rect = nullptr;
        ASSERT_EQ(dispatch(*m_fx, effEditGetRect, 0, 0, &rect), 1);
        m_parent = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0,
                                       unsigned(rect->right - rect->left),
                                       unsigned(rect->bottom - rect->top), 0, 0, 0);
        XMapWindow(m_display, m_parent);
        XSync(m_display, False);
        ASSERT_EQ(dispatch(*m_fx, effEditOpen, 0, 0, reinterpret_cast<void*>(m_parent)), 1);
        settle();
    }

    // Lets the panel see everything sent so far, as a host's idle timer would.
    void settle() {
        XSync(m_display, False);
        for (int k = 0; k < 8; ++k) {
            dispatch(*m_fx, effEditIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Events through XTest, each seen by the panel before the next.
    void moveTo(unsigned long window, int x, int y) {
        m_input.moveTo(window, x, y);
        settle();
    }
    void button(bool down) {
        m_input.button(down);
        settle();
    }
    void click(unsigned long window, int x, int y) {
        moveTo(window, x, y);
        button(true);
        button(false);
    }
    void click(const Rect& r) {
        click(panelWindow(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    void key(const char* keysym) {
        m_input.key(keysym);
        settle();
    }
    void type(const std::string& text) {
        for (char c : text) {
            m_input.type(std::string(1, c));
            settle();
        }
    }

    unsigned long panelWindow() const { return m_fx->editorPanel().window(); }
    float parameter(std::int32_t index) { return getParameter(*m_fx, index); }

    Display* m_display = nullptr;
    vsthost::testing::XTestInput m_input;
    Window m_parent = 0;
    std::unique_ptr<FormantShifter> m_fx;
};

TEST_F(QuellinPanelTest, DraggingTheFormantFaderAutomatesIt) {
    const panel::Fader& f = panel::kFormantFader;
    const int x = (f.slot.left + f.slot.right) / 2;
    moveTo(panelWindow(), x, f.slot.top + 60);
    button(true);
    const float pressed = parameter(kParamFormant);
    EXPECT_NEAR(pressed, panel::faderValueAt(f, f.slot.top + 60), 1e-6);
    for (int y = f.slot.top + 50; y >= f.slot.top - 20; y -= 10) {
        moveTo(panelWindow(), x, y);
    }
    button(false);
    EXPECT_EQ(parameter(kParamFormant), 1.0f);  // dragged past the top stop
    EXPECT_EQ(displayText(*m_fx, kParamFormant), "1200.0");

    // The host heard one gesture: begin, the changes, end.
    const auto& edits = TestHost::edits;
    ASSERT_GE(edits.size(), 3u);
    EXPECT_EQ(edits.front().opcode, audioMasterBeginEdit);
    EXPECT_EQ(edits.back().opcode, audioMasterEndEdit);
    for (std::size_t k = 1; k + 1 < edits.size(); ++k) {
        EXPECT_EQ(edits[k].opcode, audioMasterAutomate) << k;
        EXPECT_EQ(edits[k].index, kParamFormant) << k;
    }
    EXPECT_EQ(edits[edits.size() - 2].value, 1.0f);
}

TEST_F(QuellinPanelTest, TypedValuesAreTakenInTenthsAndClamped) {
    const struct {
        const Rect* box;
        std::int32_t parameter;
        const char* typed;
        const char* shown;
    } cases[] = {
        {&panel::kOutputFader.valueBox, kParamOutput, "7.3", "6.0"},
        {&panel::kFormantFader.valueBox, kParamFormant, "12.34", "12.3"},
        {&panel::kInputFader.valueBox, kParamInput, "-6", "-6.0"},
    };
    for (const auto& c : cases) {
        click(*c.box);
        for (int k = 0; k < 8; ++k) {
            key("BackSpace");
        }
        type(c.typed);
        key("Return");
        EXPECT_EQ(displayText(*m_fx, c.parameter), c.shown) << c.typed;
    }
    // Escape leaves the value as it was.
    click(panel::kFormantFader.valueBox);
    type("9");
    key("Escape");
    EXPECT_EQ(displayText(*m_fx, kParamFormant), "12.3");
}

TEST_F(QuellinPanelTest, TheLampRevertsTheProgram) {
    const float stored = parameter(kParamFormant);
    setParameter(*m_fx, kParamFormant, 0.8f);
    ASSERT_TRUE(m_fx->isProgramModified());
    click(panel::kModifiedLamp);
    EXPECT_FALSE(m_fx->isProgramModified());
    EXPECT_EQ(parameter(kParamFormant), stored);
}

TEST_F(QuellinPanelTest, SavePresetWritesTheNamedProgramAndTheMenuOffersIt) {
    setParameter(*m_fx, kParamFormant, 0.75f);
    click(panel::kSaveButton);
    const unsigned long dialog = m_fx->editorPanel().saveDialogWindow();
    ASSERT_NE(dialog, 0u);
    for (int k = 0; k < 30; ++k) {
        key("BackSpace");
    }
    type("bright voice");
    click(dialog, 115, 121);  // OK
    EXPECT_EQ(m_fx->editorPanel().saveDialogWindow(), 0u);

    const std::int32_t slot = m_fx->currentProgram();
    FormantBank bank;
    ASSERT_EQ(readBankFile(presetFile(), FormantShifter::kUniqueId, bank), BankReadResult::kOk);
    EXPECT_STREQ(bank[std::size_t(slot)].name, "bright voice");
    EXPECT_EQ(bank[std::size_t(slot)].formant, 0.75f);
    EXPECT_FALSE(m_fx->isProgramModified());

    // The preset menu lists it; choosing another program loads that one into the current slot.
    click(panel::kPresetButton);
    const unsigned long menu = m_fx->editorPanel().presetMenuWindow();
    ASSERT_NE(menu, 0u);
    EXPECT_STREQ(m_fx->workingBank()[std::size_t(slot)].name, "bright voice");
    click(menu, 132 + 40, 18 * 3 + 9);  // second column, fourth row: program 19
    EXPECT_EQ(m_fx->editorPanel().presetMenuWindow(), 0u);
    EXPECT_STREQ(m_fx->workingBank()[std::size_t(slot)].name, m_fx->workingBank()[19].name);
}

TEST_F(QuellinPanelTest, ANameTooLongIsRefusedAndAFailedSaveIsShown) {
    click(panel::kSaveButton);
    for (int k = 0; k < 30; ++k) {
        key("BackSpace");
    }
    type("abcdefghijklmnopqrstuvwxy");  // 25 characters
    key("Return");
    EXPECT_NE(m_fx->editorPanel().saveDialogWindow(), 0u);  // still open
    key("BackSpace");
    // A preset folder that has become a file: the bank cannot be written, and the panel says so.
    const std::string folder = m_fx->presetFolder();
    ASSERT_FALSE(folder.empty());
    std::filesystem::remove_all(folder);
    std::ofstream(folder.substr(0, folder.size() - 1)) << "not a folder";
    key("Return");
    EXPECT_EQ(m_fx->editorPanel().saveDialogWindow(), 0u);
    EXPECT_EQ(m_fx->editorPanel().message(), "Failed to save file");
}

TEST_F(QuellinPanelTest, SurvivesManyOpenAndCloseCyclesAndAParentDestroyedFirst) {
    for (int k = 0; k < 200; ++k) {
        dispatch(*m_fx, effEditClose);
        ASSERT_EQ(dispatch(*m_fx, effEditOpen, 0, 0, reinterpret_cast<void*>(m_parent)), 1) << k;
        dispatch(*m_fx, effEditIdle);
    }
    // The host destroys its window before it closes the editor.
    XDestroyWindow(m_display, m_parent);
    m_parent = 0;
    XSync(m_display, False);
    dispatch(*m_fx, effEditIdle);
    dispatch(*m_fx, effEditClose);
    // And a window that does not exist cannot hold the panel.
    EXPECT_EQ(dispatch(*m_fx, effEditOpen, 0, 0, reinterpret_cast<void*>(0x7FFFFF0)), 0);
}

// A host that calls effEditIdle seldom still sees the meters move: the panel's own timer paints
// them from the effect's atomics.
TEST_F(QuellinPanelTest, TheMetersMoveWithoutIdleCalls) {
    const int x = panel::kMeterX[0] + 3, y = panel::kMeterY + 61;  // on a segment
    const auto brightness = [&] {
        XImage* image = XGetImage(m_display, m_parent, x, y, 1, 1, AllPlanes, ZPixmap);
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return int((pixel >> 16 & 0xFF) + (pixel >> 8 & 0xFF) + (pixel & 0xFF));
    };
    const int silent = brightness();
    process(m_fx->effect(), constant(4096, 0.5f), 512);  // -6 dB at the input
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    XSync(m_display, False);
    EXPECT_GT(brightness(), silent + 150);
}

// The host window shows the whole panel: its pixels, read back from the X server, carry the
// panel's face everywhere (no part left black), and its value texts. With QUELLIN_PANEL_SHOT set
// the picture is written there as PNG (the screenshot in docs/ comes from here).
TEST_F(QuellinPanelTest, TheHostWindowShowsTheWholePanel) {
    setParameter(*m_fx, kParamFormant, 0.625f);  // +300 cents
    settle();
    XImage* image = XGetImage(m_display, m_parent, 0, 0, panel::kPanelWidth, panel::kPanelHeight,
                              AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    cairo_surface_t* picture =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, panel::kPanelWidth, panel::kPanelHeight);
    auto* data = cairo_image_surface_get_data(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    int black = 0;
    for (int y = 0; y < panel::kPanelHeight; ++y) {
        for (int x = 0; x < panel::kPanelWidth; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y) & 0xFFFFFF;
            reinterpret_cast<std::uint32_t*>(data + y * stride)[x] = std::uint32_t(pixel);
            black += pixel == 0;
        }
    }
    XDestroyImage(image);
    cairo_surface_mark_dirty(picture);
    if (const char* path = std::getenv("QUELLIN_PANEL_SHOT")) {
        cairo_surface_write_to_png(picture, path);
    }
    cairo_surface_destroy(picture);
    // The face is never pure black; the darkest parts (slots, meters) are a few per cent.
    EXPECT_LT(black, panel::kPanelWidth * panel::kPanelHeight / 20);
    EXPECT_EQ(displayText(*m_fx, kParamFormant), "300.0");
}

}  // namespace
}  // namespace mirelva::formantfx::test
