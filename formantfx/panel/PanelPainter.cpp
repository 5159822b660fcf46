/*
 * Paints the whole panel in one pass from a PanelView: a background made from a gradient and a
 * seeded line pattern, then each fader with its value box, the four meters and the buttons. Small
 * helpers share the colour, rounded-path and centred-text steps. The caller's cairo state is saved
 * before the pass and restored after it. Nothing is kept between calls, so the same view always
 * gives the same picture.
 */
#include "formantfx/panel/PanelPainter.h"

#include <cmath>
#include <cstdint>

#include "formantfx/panel/PanelLayout.h"

namespace mirelva::formantfx::panel {
namespace {

void rgb(cairo_t* cr, std::uint32_t colour, double alpha = 1.0) {
    // Colours are packed as 0xRRGGBB; alpha is passed separately.
    cairo_set_source_rgba(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                          (colour & 0xFF) / 255.0, alpha);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    // Four quarter arcs, clockwise in cairo's y-down space, starting at the top-right corner;
    // close_path joins the last arc to the first.
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// A rounded face with a one-pixel edge inside `r`.
void face(cairo_t* cr, const Rect& r, double radius, std::uint32_t fill, std::uint32_t edge) {
    // The half-pixel offset puts the one-pixel stroke on pixel centres, so the edge is crisp and
    // stays inside r.
    roundedRect(cr, r.left + 0.5, r.top + 0.5, r.width() - 1, r.height() - 1, radius);
    rgb(cr, fill);
    cairo_fill_preserve(cr);
    rgb(cr, edge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void text(cairo_t* cr, const std::string& s, double cx, double cy, double size,
          std::uint32_t colour, bool bold = false) {
    cairo_select_font_face(cr, kPanelFont, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    rgb(cr, colour);
    // Centres the ink box, not the advance, on (cx, cy); the bearings move the origin from the
    // box's corner to the text's baseline start.
    cairo_move_to(cr, cx - e.width / 2 - e.x_bearing, cy - e.height / 2 - e.y_bearing);
    cairo_show_text(cr, s.c_str());
}

// The face: a vertical sheen over dark grey and fine horizontal brush lines (a fixed pattern,
// so that every paint looks the same).
void paintBackground(cairo_t* cr) {
    cairo_pattern_t* sheen = cairo_pattern_create_linear(0, 0, 0, kPanelHeight);
    cairo_pattern_add_color_stop_rgb(sheen, 0.0, 0.22, 0.24, 0.27);
    cairo_pattern_add_color_stop_rgb(sheen, 0.5, 0.16, 0.17, 0.20);
    cairo_pattern_add_color_stop_rgb(sheen, 1.0, 0.12, 0.13, 0.15);
    cairo_set_source(cr, sheen);
    cairo_paint(cr);
    cairo_pattern_destroy(sheen);
    // A linear congruential generator restarted from the same seed on every paint gives each row
    // the same shade every time. Its top 8 bits set the line's alpha between 0.015 and 0.05.
    std::uint32_t seed = 0x2545F491u;
    cairo_set_line_width(cr, 1.0);
    for (int y = 0; y < kPanelHeight; ++y) {
        seed = seed * 1664525u + 1013904223u;
        const double shade = double(seed >> 24) / 255.0;
        cairo_set_source_rgba(cr, 1, 1, 1, 0.015 + 0.035 * shade);
        cairo_move_to(cr, 0, y + 0.5);
        cairo_line_to(cr, kPanelWidth, y + 0.5);
        cairo_stroke(cr);
    }
    // Sections: input, formant, output.
    rgb(cr, 0x000000, 0.35);
    // A dark line with a faint light line beside it reads as a groove between the sections.
    for (int x : {140, 326}) {
        cairo_rectangle(cr, x, 40, 1, 172);
        cairo_fill(cr);
    }
    rgb(cr, 0xFFFFFF, 0.06);
    for (int x : {141, 327}) {
        cairo_rectangle(cr, x, 40, 1, 172);
        cairo_fill(cr);
    }
    text(cr, "INPUT", 40, 218, 10, 0x9AA3AE, true);
    text(cr, "FORMANT", 231, 218, 10, 0x9AA3AE, true);
    text(cr, "OUTPUT", 421, 218, 10, 0x9AA3AE, true);
    text(cr, "Quellin", 170, 20, 15, 0xE8A33D, true);
    text(cr, "FORMANT SHIFTER", 390, 19, 9, 0x7F8893, true);
    text(cr, "Quellin 1.00.1  ⓘ", (kAboutArea.left + kAboutArea.right) / 2.0,
         (kAboutArea.top + kAboutArea.bottom) / 2.0 - 1, 9, 0x7F8893);
}

// Scale marks beside a fader: the stops and every tenth of the travel.
void paintScale(cairo_t* cr, const Fader& f) {
    rgb(cr, 0x7F8893);
    cairo_set_line_width(cr, 1.0);
    const int top = f.slot.top + f.topStop(), bottom = f.slot.top + f.bottomStop();
    for (int k = 0; k <= 10; ++k) {
        // Eleven marks run from the bottom stop to the top stop; k of 0, 5 and 10 are longer. On
        // the input fader the stops are rows 170 and 59, so k = 5 falls at 115.
        const double y = bottom - (bottom - top) * k / 10.0 + 0.5;
        const double length = k % 5 == 0 ? 6 : 3;
        cairo_move_to(cr, f.slot.right + 3, y);
        cairo_line_to(cr, f.slot.right + 3 + length, y);
        cairo_stroke(cr);
    }
}

void paintFader(cairo_t* cr, const Fader& f, float value) {
    const Rect& s = f.slot;
    // The slot: a dark groove with an inner shadow and a centre line.
    roundedRect(cr, s.left, s.top, s.width(), s.height(), 3);
    rgb(cr, 0x0B0C0E);
    cairo_fill_preserve(cr);
    rgb(cr, 0x000000);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    rgb(cr, 0x3A3F47);
    // The 2-pixel centre line runs only between the thumb's stops.
    cairo_rectangle(cr, s.left + s.width() / 2.0 - 1, s.top + f.topStop(), 2,
                    f.bottomStop() - f.topStop());
    cairo_fill(cr);
    paintScale(cr, f);
    // The cap: brushed light metal with a grip line.
    const double cy = thumbCentreFor(f, value);
    const double x = s.left + (s.width() - f.thumbWidth) / 2.0;
    const double y = cy - f.thumbHeight / 2.0;
    cairo_pattern_t* metal = cairo_pattern_create_linear(0, y, 0, y + f.thumbHeight);
    cairo_pattern_add_color_stop_rgb(metal, 0.0, 0.86, 0.88, 0.90);
    cairo_pattern_add_color_stop_rgb(metal, 0.45, 0.62, 0.65, 0.69);
    cairo_pattern_add_color_stop_rgb(metal, 1.0, 0.40, 0.42, 0.46);
    roundedRect(cr, x, y, f.thumbWidth, f.thumbHeight, 2);
    cairo_set_source(cr, metal);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(metal);
    rgb(cr, 0x1A1C20);
    cairo_stroke(cr);
    rgb(cr, 0xE8A33D);
    // The amber grip line, 2 pixels high, is centred on cy.
    cairo_rectangle(cr, x + 2, cy - 1, f.thumbWidth - 4, 2);
    cairo_fill(cr);
}

void paintMeter(cairo_t* cr, int x, float db) {
    const int lit = meterLitRow(db);
    rgb(cr, 0x08090B);
    // The full meter is cleared first, so segments that went dark are redrawn over black.
    cairo_rectangle(cr, x, kMeterY, kMeterWidth, kMeterHeight);
    cairo_fill(cr);
    // Rows 1, 4, ... 130 give 44 segments. A segment is lit when its row is at or below the first
    // lit row. The floor (row 133) lights none; 0 dB lights from row 19 downward.
    for (int row = 1; row < kMeterHeight - 1; row += 3) {
        // Segments of 2 pixels: red above 0 dB (row 19), amber to -6 dB, green below.
        const std::uint32_t colour = row < 19 ? 0xE5483D : row < 37 ? 0xE8A33D : 0x46C36A;
        const bool on = row >= lit;
        // Unlit segments stay faintly visible at 14 percent.
        rgb(cr, colour, on ? 1.0 : 0.14);
        cairo_rectangle(cr, x + 1, kMeterY + row, kMeterWidth - 2, 2);
        cairo_fill(cr);
    }
}

void paintPowerSwitch(cairo_t* cr, bool on) {
    const Rect& r = kPowerSwitch;
    face(cr, r, 4, on ? 0x2E3338 : 0x1C1F23, 0x000000);
    const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    if (on) {
        // A radial glow of radius 9 that fades to transparent at its edge.
        cairo_pattern_t* glow = cairo_pattern_create_radial(cx, cy, 0, cx, cy, 9);
        cairo_pattern_add_color_stop_rgba(glow, 0, 1.0, 0.72, 0.30, 0.9);
        cairo_pattern_add_color_stop_rgba(glow, 1, 1.0, 0.60, 0.20, 0.0);
        cairo_set_source(cr, glow);
        cairo_arc(cr, cx, cy, 9, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_pattern_destroy(glow);
    }
    // The power symbol: an open ring and a bar.
    rgb(cr, on ? 0xFFE2B0 : 0x59606A);
    cairo_set_line_width(cr, 1.6);
    // The ring leaves a 1.4-radian gap centred on the top, where the bar stands.
    cairo_arc(cr, cx, cy + 0.5, 5, -M_PI / 2 + 0.7, 3 * M_PI / 2 - 0.7);
    cairo_stroke(cr);
    cairo_move_to(cr, cx, cy - 5.5);
    cairo_line_to(cr, cx, cy);
    cairo_stroke(cr);
}

void paintPresetButton(cairo_t* cr, bool lit) {
    const Rect& r = kPresetButton;
    face(cr, r, 3, lit ? 0xE8A33D : 0x2E3338, 0x000000);
    // Three lines: a list of programs.
    rgb(cr, lit ? 0x1A1C20 : 0xC9CED5);
    for (int k = 0; k < 3; ++k) {
        cairo_rectangle(cr, r.left + 7, r.top + 5 + 4 * k, r.width() - 14, 1.6);
        cairo_fill(cr);
    }
}

void paintLabelButton(cairo_t* cr, const Rect& r, const char* label, bool lit) {
    face(cr, r, 3, lit ? 0xE8A33D : 0x2A2E33, lit ? 0xFFD08A : 0x000000);
    text(cr, label, (r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0, 9,
         lit ? 0x1A1C20 : 0xC9CED5, true);
}

void paintValueBox(cairo_t* cr, const Rect& r, const std::string& value, bool editing) {
    face(cr, r, 2, editing ? 0xE6E6E6 : 0x08090B, editing ? 0xE8A33D : 0x3A3F47);
    text(cr, value, (r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0, 11,
         editing ? 0x000000 : 0xFFFFFF);
}

}  // namespace

void paintPanel(cairo_t* cr, const PanelView& view) {
    cairo_save(cr);
    paintBackground(cr);
    for (const Fader* f : kFaders) {
        paintFader(cr, *f, view.values[f->parameter]);
        const bool editing = view.editing[f->parameter];
        // A box being typed into shows the typed text instead of the host's display text.
        paintValueBox(cr, f->valueBox, editing ? view.editText : view.texts[f->parameter], editing);
    }
    for (int k = 0; k < 4; ++k) {
        paintMeter(cr, kMeterX[k], view.metersDb[k]);
    }
    // Only a fully-on normalized value counts as on.
    paintPowerSwitch(cr, view.values[kParamOnOff] >= 1.0f);
    paintPresetButton(cr, view.presetMenuLit);
    paintLabelButton(cr, kModifiedLamp, "EDITED", view.modified);
    paintLabelButton(cr, kSaveButton, "SAVE", false);
    cairo_restore(cr);
}

}  // namespace mirelva::formantfx::panel
