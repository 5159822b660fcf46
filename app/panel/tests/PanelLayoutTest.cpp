// The panel's layout rules and fixed facts, without any widget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/panel/PanelLayout.h"

namespace mirelva::app::panel {
namespace {

// Each case packs red in the lowest byte and blue in the highest, so 0x0000FF reads as pure red
// and 0xFF0000 as pure blue; the bar colour constant must come out as {0x2E, 0x38, 0x41}.
TEST(PanelLayoutTest, BarColourIsReadWithRedInTheLowestByte) {
    struct Case {
        std::uint32_t colourRef;
        Rgb rgb;
    };
    const Case cases[] = {
        {0x41382E, {0x2E, 0x38, 0x41}},
        {0x0000FF, {0xFF, 0x00, 0x00}},
        {0x00FF00, {0x00, 0xFF, 0x00}},
        {0xFF0000, {0x00, 0x00, 0xFF}},
    };
    for (const Case& c : cases) {
        // std::hex makes a failure print the packed value in the same form as the table.
        EXPECT_EQ(colourRefToRgb(c.colourRef), c.rgb) << std::hex << c.colourRef;
    }
    EXPECT_EQ(colourRefToRgb(kBarColourRef), (Rgb{0x2E, 0x38, 0x41}));
}

// The commands are not in ascending order (1005 is third), so the table order is the on-screen
// order and not a sort.
TEST(PanelLayoutTest, ButtonsAreListedLeftToRightWithTheirTexts) {
    struct Expected {
        int command;
        std::string text;
    };
    const std::vector<Expected> expected = {
        {1000, "合成"},       {1001, "マイク合成"},   {1005, "先頭"},
        {1002, "再生"},       {1004, "ミキサー"},     {1003, "設定"},
        {1134, "イコライザ"}, {1135, "フォルマント"}, {1163, "ピッチエディット"},
    };
    ASSERT_EQ(kPanelButtons.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(kPanelButtons[i].command, expected[i].command) << i;
        EXPECT_EQ(std::string(kPanelButtons[i].text), expected[i].text) << i;
    }
    // The first four buttons stand left of the time display and the other five follow it.
    EXPECT_EQ(kButtonsBeforeTimeDisplay, 4u);
}

TEST(PanelLayoutTest, ButtonsAndTimeDisplayArePlacedByTheSpacingRules) {
    // Buttons start at x 15 and y 21 whatever their height; the fourth ends at 244+64 = 308, the
    // display starts at 308+14 = 322 and ends at 518, and the fifth button starts at 518+14 = 532.
    const std::vector<Size> sizes = {{64, 56}, {80, 56}, {64, 56}, {64, 56}, {70, 50},
                                     {64, 56}, {82, 56}, {94, 56}, {120, 56}};
    const PanelPlacement placement = placePanel(sizes, Size{196, 62});
    // Worked out by hand: 7 pixels between buttons, 14 on both sides of the time display.
    const std::vector<Rect> expectedButtons = {
        {15, 21, 64, 56},  {86, 21, 80, 56},  {173, 21, 64, 56},
        {244, 21, 64, 56}, {532, 21, 70, 50}, {609, 21, 64, 56},
        {680, 21, 82, 56}, {769, 21, 94, 56}, {870, 21, 120, 56},
    };
    ASSERT_EQ(placement.buttons.size(), expectedButtons.size());
    for (std::size_t i = 0; i < expectedButtons.size(); ++i) {
        EXPECT_EQ(placement.buttons[i], expectedButtons[i]) << "button " << i;
    }
    // The display's top is 14 while the buttons' is 21; contentRight is the right edge of the last
    // button, 870+120.
    EXPECT_EQ(placement.timeDisplay, (Rect{322, 14, 196, 62}));
    EXPECT_EQ(placement.contentRight, 990);
}

TEST(PanelLayoutTest, TimeDisplayFollowsAShortRowOfButtons) {
    const PanelPlacement twoButtons = placePanel({{64, 56}, {64, 56}}, Size{100, 40});
    EXPECT_EQ(twoButtons.timeDisplay, (Rect{15 + 64 + 7 + 64 + 14, 14, 100, 40}));
    EXPECT_EQ(twoButtons.contentRight, twoButtons.timeDisplay.right());

    // With no buttons the display takes the first button's left edge, 15, without the 14-pixel
    // gap.
    const PanelPlacement none = placePanel({}, Size{100, 40});
    EXPECT_EQ(none.timeDisplay, (Rect{15, 14, 100, 40}));
}

// The threshold is strict: a width of exactly 1250 still hides the logo.
TEST(PanelLayoutTest, LogoIsShownOnlyOnFramesWiderThan1250) {
    struct Case {
        int clientWidth;
        bool shown;
    };
    const Case cases[] = {{0, false},    {800, false}, {1249, false},
                          {1250, false}, {1251, true}, {1920, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(logoShown(c.clientWidth), c.shown) << c.clientWidth;
    }
}

TEST(PanelLayoutTest, LogoSitsTenPixelsFromTheRightEdge) {
    // The logo is 160 wide and sits 10 from the right, so its left is width − 170, e.g. 1251 − 170
    // = 1081; its top and size do not depend on the width.
    EXPECT_EQ(logoRect(1251), (Rect{1081, 7, 160, 78}));
    EXPECT_EQ(logoRect(1920), (Rect{1750, 7, 160, 78}));
}

// update returns true only when at least one flag differs from the previously stored pair; both
// start false, so an initial all-off update reports no change.
TEST(PanelLayoutTest, EffectStateWatchReportsOnlyChanges) {
    struct Step {
        bool equalizer;
        bool formant;
        bool changed;
    };
    const Step steps[] = {
        {false, false, false},  // both start off
        {false, true, true},   {false, true, false}, {true, true, true},
        {true, false, true},   {false, false, true}, {false, false, false},
    };
    EffectStateWatch watch;
    EXPECT_FALSE(watch.equalizerOn());
    EXPECT_FALSE(watch.formantOn());
    int index = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(watch.update(s.equalizer, s.formant), s.changed) << "step " << index;
        EXPECT_EQ(watch.equalizerOn(), s.equalizer) << "step " << index;
        EXPECT_EQ(watch.formantOn(), s.formant) << "step " << index;
        ++index;
    }
}

}  // namespace
}  // namespace mirelva::app::panel
