// The panel's geometry and arithmetic: fader tapers and stops, meters, hit tests and the
// numeric edit's rounding and clamping.
#include "formantfx/panel/PanelLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mirelva::formantfx::panel {
namespace {

TEST(PanelLayoutTest, FadersStopAtTheirEndsAndKeepTheirTapers) {
    for (const Fader* f : kFaders) {
        // Beyond the stops the value is clamped; the thumb sits on a stop for 0 and 1.
        EXPECT_EQ(faderValueAt(*f, f->slot.top - 40), 1.0f) << f->parameter;
        EXPECT_EQ(faderValueAt(*f, f->slot.bottom + 40), 0.0f) << f->parameter;
        EXPECT_EQ(thumbCentreFor(*f, 1.0f), f->slot.top + 11) << f->parameter;
        EXPECT_EQ(thumbCentreFor(*f, 0.0f), f->slot.top + f->bottomStop()) << f->parameter;
        // Every row between the stops maps to a value that puts the thumb back on that row.
        for (int y = f->slot.top + f->topStop(); y <= f->slot.top + f->bottomStop(); ++y) {
            EXPECT_EQ(thumbCentreFor(*f, faderValueAt(*f, y)), y) << f->parameter << " " << y;
        }
    }
    EXPECT_EQ(kFormantFader.bottomStop(), 120);
    EXPECT_EQ(kInputFader.bottomStop(), 122);
    // Halfway along the travel: linear for Formant, (10^0.5 - 1) / 9 for the gains.
    const int formantMiddle = kFormantFader.slot.top + (11 + 120) / 2;
    EXPECT_NEAR(faderValueAt(kFormantFader, formantMiddle), 0.5, 0.01);
    const int gainMiddle = kOutputFader.slot.top + (11 + 122) / 2;
    EXPECT_NEAR(faderValueAt(kOutputFader, gainMiddle), (std::sqrt(10.0) - 1) / 9, 0.01);
}

TEST(PanelLayoutTest, MetersShowThreePixelsPerDecibel) {
    EXPECT_EQ(meterDb(0.0f), -38.0f);  // silence sits at the bottom
    EXPECT_EQ(meterDb(1.0f), 0.0f);
    EXPECT_EQ(meterDb(4.0f), 6.0f);
    EXPECT_EQ(meterDb(1e-9f), -38.0f);
    EXPECT_EQ(meterLitRow(0.0f), 19);
    EXPECT_EQ(meterLitRow(6.0f), 1);
    EXPECT_EQ(meterLitRow(-38.0f), 133);
}

TEST(PanelLayoutTest, PressesFindTheirTargetsInOrder) {
    const struct {
        int x, y;
        Target target;
    } cases[] = {
        {230, 190, Target::kFormantBox}, {20, 195, Target::kInputBox},
        {420, 195, Target::kOutputBox},  {230, 100, Target::kFormantFader},
        {55, 60, Target::kInputFader},   {410, 180, Target::kOutputFader},
        {30, 10, Target::kPowerSwitch},  {70, 20, Target::kPresetMenu},
        {400, 230, Target::kAbout},      {150, 120, Target::kNone},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pressTarget(c.x, c.y), c.target) << c.x << "," << c.y;
    }
    EXPECT_EQ(releaseTarget(280, 15), ReleaseTarget::kSave);
    EXPECT_EQ(releaseTarget(230, 15), ReleaseTarget::kModifiedLamp);
    EXPECT_EQ(releaseTarget(200, 15), ReleaseTarget::kNone);
}

TEST(PanelLayoutTest, TypedValuesKeepTenthsAndStayInRange) {
    const double lowest = 6.0 * std::log2(0.001);
    const struct {
        const char* text;
        std::int32_t parameter;
        std::optional<double> applied;
    } cases[] = {
        {"7.3", kParamOutput, 6.0},        // clamped to +6 dB
        {"12.34", kParamFormant, 12.305},  // 123 tenths, plus the offset
        {"-3.21", kParamInput, -3.205},    // the offset goes away from zero
        {"-100", kParamInput, lowest},     // the gains stop at 6 log2(0.001) dB
        {"5", kParamInput, 0.0},           // the input gain has no boost
        {"-2000", kParamFormant, -1200.0}, {"abc", kParamFormant, std::nullopt},
        {"", kParamOutput, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto value = committedValue(c.text, editRange(c.parameter));
        ASSERT_EQ(value.has_value(), c.applied.has_value()) << c.text;
        if (value) {
            EXPECT_NEAR(*value, *c.applied, 1e-9) << c.text;
        }
    }
    EXPECT_EQ(editText(12.34), "12.3");
    EXPECT_EQ(editText(-0.96), "-1.0");
    EXPECT_EQ(editText(-0.04), "0.0");
    EXPECT_TRUE(editAccepts('7') && editAccepts('-') && editAccepts('.'));
    EXPECT_FALSE(editAccepts('a') || editAccepts(' ') || editAccepts('\r'));
}

}  // namespace
}  // namespace mirelva::formantfx::panel
