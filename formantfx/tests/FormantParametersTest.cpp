// Parameter names, display texts, value mappings and the clamping of host values, read back
// through the effect's own VST answers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "formantfx/FormantParameters.h"
#include "formantfx/tests/QuellinTestSupport.h"

namespace mirelva::formantfx::test {
namespace {

using namespace vsthost;

// Checks the four parameters through the effect's VST dispatcher and get/set calls, and the free
// functions normalize, displayValue, gainFromDb and ratioFromCents. ON/OFF is a switch, Input and
// Output are gains shown in dB, and Formant is shown in cents. Formant runs linearly from -1200 at
// 0 to +1200 at 1, and its ratio is 2^(cents/1200). The dB scale is 6 dB per doubling of gain, so
// the bottom of either gain, -59.8 dB, is a gain of 2^(-59.8/6), about 0.001. Host values are
// clamped into [0, 1], and a NaN leaves the value unchanged.
class FormantParametersTest : public QuellinFixture {};

TEST_F(FormantParametersTest, NamesLabelsAndDefaults) {
    auto fx = makeEffect();
    // The defaults are unity and centre. Output 0.4997499 is the value shown as 0.0 dB, because
    // Output reaches +6 dB at 1. Input 1.0 is 0 dB, and Formant 0.5 is 0 cents. ON/OFF has an
    // empty label.
    const struct {
        std::int32_t index;
        const char* name;
        const char* label;
        float value;
        const char* display;
    } cases[] = {
        {kParamOnOff, "ON/OFF", "", 1.0f, "ON"},
        {kParamOutput, "Output", "dB", 0.4997499f, "0.0"},
        {kParamInput, "Input", "dB", 1.0f, "0.0"},
        {kParamFormant, "Formant", "Cent", 0.5f, "0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char name[256] = {}, label[256] = {};
        dispatch(*fx, effGetParamName, c.index, 0, name);
        dispatch(*fx, effGetParamLabel, c.index, 0, label);
        EXPECT_STREQ(name, c.name);
        EXPECT_STREQ(label, c.label);
        EXPECT_NEAR(getParameter(*fx, c.index), c.value, 1e-7);
        EXPECT_EQ(displayText(*fx, c.index), c.display);
    }
    // Reading index kParamCount does not fail; it reads as 0.
    EXPECT_EQ(getParameter(*fx, kParamCount), 0.0f);
    EXPECT_DOUBLE_EQ(fx->formantRatio(), 1.0);
}

TEST_F(FormantParametersTest, DisplayTextsFollowTheSixDbPerDoublingScale) {
    auto fx = makeEffect();
    // Output spans -59.8 to +6.0 dB and Input spans -59.8 to 0.0 dB. For the gains, values just
    // below 0 dB print as "0.0". Formant prints "-0.0" for 0.49999997, which is (0.49999997 - 0.5)
    // * 2400, about -0.00007 cents. ON/OFF shows "OFF" for every value tried below 1.
    const struct {
        std::int32_t index;
        float value;
        const char* display;
    } cases[] = {
        {kParamOutput, 1.0f, "6.0"},
        {kParamOutput, 0.0f, "-59.8"},
        {kParamOutput, 0.4997499f, "0.0"},  // about -0.00001 dB
        {kParamOutput, 0.4997f, "0.0"},     // about -0.0009 dB: "-0.0" is shown as "0.0"
        {kParamOutput, 0.2499f, "-6.0"},    // half the gain is -6 dB, not -6.02
        {kParamInput, 1.0f, "0.0"},
        {kParamInput, 0.0f, "-59.8"},
        {kParamInput, 0.99999f, "0.0"},
        {kParamInput, 0.4995f, "-6.0"},
        {kParamFormant, 0.0f, "-1200.0"},
        {kParamFormant, 1.0f, "1200.0"},
        {kParamFormant, 0.75f, "600.0"},
        {kParamFormant, 0.49999997f, "-0.0"},  // Formant keeps its "-0.0"
        {kParamOnOff, 0.5f, "OFF"},
        {kParamOnOff, 0.0f, "OFF"},
        {kParamOnOff, 0.9999f, "OFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "index " << c.index << " value " << c.value);
        setParameter(*fx, c.index, c.value);
        EXPECT_EQ(displayText(*fx, c.index), c.display);
        // The stored value is exactly the one set; it is not rounded to what the display shows.
        EXPECT_EQ(getParameter(*fx, c.index), c.value);
    }
}

// Value 0.75 gives (0.75 - 0.5) * 2400 = 600 cents and a ratio of 2^(600/1200) = sqrt 2.
TEST_F(FormantParametersTest, FormantGivesRatioAndCents) {
    auto fx = makeEffect();
    const struct {
        float value;
        double cents, ratio;
    } cases[] = {
        {0.0f, -1200.0, 0.5},
        {1.0f, 1200.0, 2.0},
        {0.5f, 0.0, 1.0},
        {0.75f, 600.0, std::sqrt(2.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        setParameter(*fx, kParamFormant, c.value);
        EXPECT_NEAR(fx->formantCents(), c.cents, 1e-3);
        EXPECT_NEAR(fx->formantRatio(), c.ratio, 1e-6);
    }
}

TEST_F(FormantParametersTest, GainsAndNormalizeMapBothWays) {
    // For Input and Output, normalize takes a linear gain (1.0 is unity), so it returns 0.4997499
    // for Output and 1.0 for Input. For Formant it takes cents and clamps values outside
    // -1200..1200. displayValue goes the other way and returns dB.
    EXPECT_NEAR(normalize(kParamOutput, 1.0), 0.4997499f, 1e-7);
    EXPECT_EQ(normalize(kParamInput, 1.0), 1.0f);
    EXPECT_EQ(normalize(kParamOnOff, 1.0), 1.0f);
    EXPECT_EQ(normalize(kParamFormant, -5000.0), 0.0f);  // clamped
    EXPECT_EQ(normalize(kParamFormant, 600.0), 0.75f);
    EXPECT_EQ(displayValue(kParamOutput, 1.0f), 6.0f);
    EXPECT_EQ(gainFromDb(6.0), 2.0f);
    EXPECT_EQ(gainFromDb(-6.0), 0.5f);
    // ratioFromCents also clamps, so 2400 cents gives 2, not 4.
    EXPECT_DOUBLE_EQ(ratioFromCents(2400.0), 2.0);  // clamped
    EXPECT_DOUBLE_EQ(ratioFromCents(-2400.0), 0.5);
    // The switch rounds to its nearest position, never above 1.
    EXPECT_EQ(displayValue(kParamOnOff, 0.4f), 0.0f);
    EXPECT_EQ(displayValue(kParamOnOff, 0.6f), 1.0f);
}

TEST_F(FormantParametersTest, HostValuesOutsideTheRangeAreClampedAndNaNIgnored) {
    auto fx = makeEffect();
    // Values above 1 are stored as 1 and values below 0 as 0, and the display shows the matching
    // end of the range.
    const struct {
        std::int32_t index;
        float value, stored;
        const char* display;
    } cases[] = {
        {kParamOutput, 1.5f, 1.0f, "6.0"},
        {kParamInput, -3.0f, 0.0f, "-59.8"},
        {kParamFormant, 7.0f, 1.0f, "1200.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        setParameter(*fx, c.index, c.value);
        EXPECT_EQ(getParameter(*fx, c.index), c.stored);
        EXPECT_EQ(displayText(*fx, c.index), c.display);
        // A NaN sent after the clamp leaves the clamped value in place.
        setParameter(*fx, c.index, std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ(getParameter(*fx, c.index), c.stored);
    }
    // The current record follows the clamped value.
    EXPECT_EQ(fx->workingBank()[0].output, 1.0f);
}

}  // namespace
}  // namespace mirelva::formantfx::test
