/*
 * Pins the host's own VST 2.x declarations to the binary interface: the sizes and field offsets of
 * the records shared with plug-ins, and the numeric values of opcodes, flags, categories and the
 * effect magic. A wrong value here would make loaded plug-ins read or write the wrong fields.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "vsthost/VstAbi.h"

namespace mirelva::vsthost {
namespace {

TEST(VstAbiTest, RecordSizesMatchTheBinaryInterface) {
    EXPECT_EQ(sizeof(AEffect), 192u);
    EXPECT_EQ(sizeof(VstTimeInfo), 88u);
    EXPECT_EQ(sizeof(ERect), 8u);
    EXPECT_EQ(offsetof(VstPinProperties, flags), 64u);
    EXPECT_EQ(offsetof(VstParameterProperties, label), 12u);
    EXPECT_EQ(offsetof(VstParameterProperties, categoryLabel), 112u);
    EXPECT_EQ(offsetof(VstTimeInfo, timeSigNumerator), 64u);
    EXPECT_EQ(offsetof(VstTimeInfo, flags), 84u);
}

TEST(VstAbiTest, OpcodesAndFlagsHaveTheirPublishedValues) {
    const struct {
        // Both sides widen to long, so enum and integer constants compare alike.
        long actual;
        long expected;
    } cases[] = {
        {effGetOutputProperties, 34},
        {effSetBypass, 44},
        {effGetVendorString, 47},
        {effCanDo, 51},
        {effIdle, 53},
        {effShellGetNextPlugin, 70},
        {effSetProcessPrecision, 77},
        {audioMasterGetTime, 7},
        {audioMasterCanDo, 37},
        {audioMasterGetDirectory, 41},
        {effFlagsIsSynth, 256},
        {effFlagsCanDoubleReplacing, 4096},
        {kVstTempoValid | kVstTimeSigValid, 0x2400},
        {kPlugCategShell, 10},
        {kEffectMagic, 0x56737450},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

}  // namespace
}  // namespace mirelva::vsthost
