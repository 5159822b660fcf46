// Draws Quellin's panel with cairo: a dark brushed face, fader slots and caps, peak meters, the
// power switch, the preset button, the modified lamp, SAVE and the value texts. The images are
// drawn in code in the sizes and states the layout gives them.
#pragma once

#include <cairo.h>

#include <string>

#include "formantfx/FormantParameters.h"

namespace mirelva::formantfx::panel {

// What the panel shows.
struct PanelView {
    float values[kParamCount] = {1.0f, 0.0f, 1.0f, 0.5f};  // normalized
    std::string texts[kParamCount];                        // the display texts
    float metersDb[4] = {-38.0f, -38.0f, -38.0f, -38.0f};
    bool modified = false;
    bool presetMenuLit = false;
    bool editing[kParamCount] = {};  // a value box whose text is being typed
    std::string editText;            // what has been typed so far
};

// The font of every text on the panel: a Japanese-capable sans face found through fontconfig.
constexpr const char* kPanelFont = "Noto Sans CJK JP";

// Paints the whole panel, 467 x 240, at the context's origin.
void paintPanel(cairo_t* cr, const PanelView& view);

}  // namespace mirelva::formantfx::panel
