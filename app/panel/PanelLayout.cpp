/*
 * Lays the panel out in one left-to-right pass: placePanel moves a single x cursor across the
 * buttons and slips the time display in before button kButtonsBeforeTimeDisplay. logoRect anchors
 * the logo to the bar's right edge. EffectStateWatch reports whether either effect state changed
 * since its last update.
 */
#include "app/panel/PanelLayout.h"

namespace mirelva::app::panel {

PanelPlacement placePanel(const std::vector<Size>& buttonSizes, Size timeDisplaySize) {
    PanelPlacement placement;
    int x = kFirstButtonLeft;
    bool timePlaced = false;
    // Used both inside the loop and after it, so that with four or fewer buttons the display still
    // goes last.
    auto placeTimeDisplay = [&] {
        // The gap already left after the previous button grows to the display's own space.
        if (!placement.buttons.empty()) {
            // The gap already left after the previous button grows to the display's own space.
            // Example with four 64-wide buttons: the fourth ends at 292 and x is 299; this step
            // makes it 306, the display spans 306..502, and the fifth button starts at 516, 14
            // past it.
            x += kTimeDisplaySpace - kButtonGap;
        }
        placement.timeDisplay =
            Rect{x, kTimeDisplayTop, timeDisplaySize.width, timeDisplaySize.height};
        x += timeDisplaySize.width + kTimeDisplaySpace;
        timePlaced = true;
    };
    for (std::size_t i = 0; i < buttonSizes.size(); ++i) {
        if (i == kButtonsBeforeTimeDisplay) {
            placeTimeDisplay();
        }
        const Size& size = buttonSizes[i];
        placement.buttons.push_back(Rect{x, kButtonTop, size.width, size.height});
        x += size.width + kButtonGap;
    }
    // With at least five buttons, buttons.back() is past the display; otherwise the display is the
    // last item.
    if (!timePlaced) {
        placeTimeDisplay();
        placement.contentRight = placement.timeDisplay.right();
    } else {
        placement.contentRight = placement.buttons.back().right();
    }
    return placement;
}

Rect logoRect(int barWidth) {
    // On a 1300-wide bar the logo starts at x = 1300 - 10 - 160 = 1130.
    return Rect{barWidth - kLogoRightMargin - kLogoWidth, kLogoTop, kLogoWidth, kLogoHeight};
}

bool EffectStateWatch::update(bool equalizerOn, bool formantOn) {
    // Computed before the members are overwritten, since it compares against the previous call's
    // values.
    const bool changed = equalizerOn != m_equalizerOn || formantOn != m_formantOn;
    m_equalizerOn = equalizerOn;
    m_formantOn = formantOn;
    return changed;
}

}  // namespace mirelva::app::panel
