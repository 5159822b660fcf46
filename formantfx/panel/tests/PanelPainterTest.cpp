// The painted panel shows its state: thumbs where the values put them, meters lit up to their
// level, the modified lamp and the power switch lit when they are on.
#include "formantfx/panel/PanelPainter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "formantfx/panel/PanelLayout.h"

namespace mirelva::formantfx::panel {
namespace {

class Painted {
  public:
    explicit Painted(const PanelView& view)
        : m_surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPanelWidth, kPanelHeight)) {
        cairo_t* cr = cairo_create(m_surface);
        paintPanel(cr, view);
        cairo_destroy(cr);
        cairo_surface_flush(m_surface);
    }
    ~Painted() { cairo_surface_destroy(m_surface); }
    Painted(const Painted&) = delete;
    Painted& operator=(const Painted&) = delete;

    std::uint32_t at(int x, int y) const {
        const auto* row =
            cairo_image_surface_get_data(m_surface) + y * cairo_image_surface_get_stride(m_surface);
        return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
    }
    // Amber-ish: strong red, middling green, little blue.
    bool amber(int x, int y) const {
        const std::uint32_t c = at(x, y);
        return (c >> 16 & 0xFF) > 180 && (c >> 8 & 0xFF) > 100 && (c & 0xFF) < 120;
    }
    int brightness(int x, int y) const {
        const std::uint32_t c = at(x, y);
        return int((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF));
    }
    void save(const std::string& path) const {
        cairo_surface_write_to_png(m_surface, path.c_str());
    }

  private:
    cairo_surface_t* m_surface;
};

TEST(PanelPainterTest, ShowsValuesMetersAndLamps) {
    PanelView view;
    view.values[kParamFormant] = 0.25f;
    view.values[kParamOutput] = 1.0f;
    view.values[kParamOnOff] = 1.0f;
    view.metersDb[0] = 0.0f;  // input left at 0 dB, the others silent
    view.modified = true;
    view.texts[kParamFormant] = "-600.0";
    const Painted painted(view);
    if (const char* folder = std::getenv("TMPDIR")) {
        painted.save(std::string(folder) + "/quellin-panel.png");
    }
    // The grip line of each cap is on the row its value gives.
    for (const Fader* f : kFaders) {
        const int row = thumbCentreFor(*f, view.values[f->parameter]);
        const int x = (f->slot.left + f->slot.right) / 2;
        EXPECT_TRUE(painted.amber(x, row)) << f->parameter << " at row " << row;
        EXPECT_FALSE(painted.amber(x, row + 8)) << f->parameter;
    }
    // Input left lit from 0 dB down, input right dark all the way.
    const int lit = kMeterY + meterLitRow(0.0f) + 6;
    EXPECT_GT(painted.brightness(kMeterX[0] + 3, lit), 250);
    EXPECT_LT(painted.brightness(kMeterX[1] + 3, lit), 150);
    EXPECT_LT(painted.brightness(kMeterX[0] + 3, kMeterY + 10), 150);  // above 0 dB: unlit
    // The lamp lit, SAVE not.
    EXPECT_TRUE(painted.amber(kModifiedLamp.left + 3, kModifiedLamp.top + 3));
    EXPECT_FALSE(painted.amber(kSaveButton.left + 3, kSaveButton.top + 3));

    view.modified = false;
    view.values[kParamOnOff] = 0.0f;
    const Painted plain(view);
    EXPECT_FALSE(plain.amber(kModifiedLamp.left + 3, kModifiedLamp.top + 3));
    const int cx = (kPowerSwitch.left + kPowerSwitch.right) / 2;
    const int cy = (kPowerSwitch.top + kPowerSwitch.bottom) / 2;
    EXPECT_GT(painted.brightness(cx + 3, cy + 3), plain.brightness(cx + 3, cy + 3) + 60);
}

}  // namespace
}  // namespace mirelva::formantfx::panel
