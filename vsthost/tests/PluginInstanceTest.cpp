/*
 * Exercises PluginInstance against small test plug-ins in VSTHOST_TEST_PLUGIN_DIR, each with one
 * quirk such as a missing entry point, bad pin counts, lying chunk sizes or a shell entry. The
 * plug-ins answer effVendorSpecific: with kProbeQuery they report values they keep, such as opens,
 * idles, mains calls, starts, sample rate and block size, and with kProbeCallHost they pass a
 * request to the host callback. A test therefore sees the callback's answer as a plug-in would.
 * Fully loaded instances are compared with ones made by check(), which loads without opening the
 * plug-in.
 */
#include "vsthost/PluginInstance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vsthost/tests/plugins/TestPluginProbe.h"

namespace mirelva::vsthost {
namespace {

// Full library path from a base name; "tp_gain" gives VSTHOST_TEST_PLUGIN_DIR "/tp_gain.so".
std::string plugin(const char* name) {
    return std::string(VSTHOST_TEST_PLUGIN_DIR) + "/" + name + ".so";
}

// Index kProbeQuery with `which` as the value; the plug-in's reply comes back as the dispatch
// result.
VstIntPtr probe(PluginInstance& instance, Probe which) {
    return instance.dispatch(effVendorSpecific, kProbeQuery, which);
}

// Asks the host callback through the plug-in, as a plug-in would.
VstIntPtr callHost(PluginInstance& instance, std::int32_t opcode, std::int32_t index = 0,
                   void* ptr = nullptr) {
    // The plug-in hands opcode, index and pointer to the host callback it was given, and dispatch
    // returns that callback's answer; the third field stays 0.
    ProbeHostCall request{opcode, index, 0, ptr};
    return instance.dispatch(effVendorSpecific, kProbeCallHost, 0, &request);
}

TEST(PluginInstanceTest, FreshInstanceHasItsInitialState) {
    PluginInstance instance;
    EXPECT_EQ(instance.label(), u"Vst FX.");
    // Sample rate, block size and program all read -1 until a plug-in is loaded and a format is
    // set.
    EXPECT_EQ(instance.sampleRate(), -1);
    EXPECT_EQ(instance.blockSize(), -1);
    EXPECT_TRUE(instance.keepsState);
    EXPECT_FALSE(instance.bypass);
    EXPECT_FALSE(instance.isLoaded());
    EXPECT_EQ(instance.getProgram(), -1);
    EXPECT_EQ(instance.channelNumber(), PluginInstance::kNoChannel);
}

TEST(PluginInstanceTest, LoadReadsShapeOfEachTestPlugin) {
    // Each row gives the output count and the left pin of the stereo pair the instance picks; a
    // single output still gets left 0 and right 1.
    const struct {
        const char* name;
        std::int32_t outputs;
        std::int32_t left;
        bool instrument;
        std::int32_t category;
    } cases[] = {
        {"tp_gain", 2, 0, false, kPlugCategEffect},
        {"tp_main_entry", 2, 0, false, kPlugCategEffect},
        {"tp_no_outputs", 2, 0, false, kPlugCategEffect},
        {"tp_mono_in", 2, 0, false, kPlugCategEffect},
        {"tp_single_out", 1, 0, false, kPlugCategEffect},
        {"tp_second_pair", 4, 2, false, kPlugCategEffect},
        {"tp_synth", 4, 2, true, kPlugCategSynth},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PluginInstance instance;
        ASSERT_EQ(instance.load(plugin(c.name)), kVstLoadOk);
        EXPECT_TRUE(instance.isLoaded());
        EXPECT_TRUE(instance.isFullyOpened());
        EXPECT_EQ(instance.outputCount(), c.outputs);
        EXPECT_EQ(instance.stereoPinLeft(), c.left);
        EXPECT_EQ(instance.stereoPinRight(), c.left + 1);
        EXPECT_EQ(instance.isInstrument(), c.instrument);
        EXPECT_EQ(instance.plugCategory(), c.category);
        // Load opens the plug-in exactly once, as the plug-in's own open counter shows.
        EXPECT_EQ(probe(instance, kProbeOpens), 1);
        EXPECT_EQ(instance.effect()->user, &instance);
    }
}

TEST(PluginInstanceTest, LoadReadsNamesAndVersions) {
    PluginInstance instance;
    ASSERT_EQ(instance.load(plugin("tp_gain")), kVstLoadOk);
    EXPECT_EQ(instance.label(), u"tp_gain");
    EXPECT_EQ(instance.vendor(), u"Mirelva Tests");
    EXPECT_EQ(instance.vendorVersion(), 1000);
    EXPECT_EQ(instance.vstVersion(), 2400);
    EXPECT_EQ(instance.effectName(), u"Test Gain");
    EXPECT_EQ(instance.productString(), u"Mirelva Test Plug-in");
    EXPECT_EQ(instance.uniqueId(), 0x4D54706C);
    EXPECT_EQ(instance.path(), u"" VSTHOST_TEST_PLUGIN_DIR "/tp_gain.so");
    EXPECT_EQ(instance.folder(), u"" VSTHOST_TEST_PLUGIN_DIR "/");
    EXPECT_EQ(PluginInstance::currentPluginFolder(), instance.folder());
    // A loaded plug-in starts on program 0, while an empty instance reports -1.
    EXPECT_EQ(instance.getProgram(), 0);
}

TEST(PluginInstanceTest, FailuresGiveTheirCodes) {
    const struct {
        std::string path;
        int full;
        int checked;
    } cases[] = {
        {plugin("does_not_exist"), kVstLoadNoLibrary, kVstLoadNoLibrary},
        {plugin("tp_no_entry"), kVstLoadNoEntryPoint, kVstLoadNoEntryPoint},
        {plugin("tp_bad_magic"), kVstLoadBadEffect, kVstLoadBadEffect},
        {plugin("tp_throw"), kVstLoadBadEffect, kVstLoadBadEffect},
        // In -5, out 100000: no buffers are ever sized by such counts.
        {plugin("tp_bad_pins"), kVstLoadBadEffect, kVstLoadBadEffect},
    };
    // Each failing file gives the same code whether it goes through load() or check().
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        PluginInstance full;
        EXPECT_EQ(full.load(c.path), c.full);
        // A failed load leaves the instance unloaded with a null effect(), as if never loaded.
        EXPECT_FALSE(full.isLoaded());
        EXPECT_EQ(full.effect(), nullptr);
        PluginInstance checked;
        EXPECT_EQ(checked.check(c.path), c.checked);
        EXPECT_FALSE(checked.isLoaded());
    }
}

// A chunk is copied only when it is within the limit and all of its memory can be read: a
// plug-in that names 2 GB, or 64 KB behind 16 readable bytes, gives no chunk and no fault.
TEST(PluginInstanceTest, ChunksThatLieAboutTheirSizeAreRefused) {
    for (const char* name : {"tp_chunk_huge", "tp_chunk_short"}) {
        SCOPED_TRACE(name);
        PluginInstance instance;
        ASSERT_EQ(instance.load(plugin(name)), kVstLoadOk);
        ASSERT_TRUE(instance.hasProgramChunks());
        EXPECT_EQ(instance.chunk(true), std::nullopt);
        EXPECT_EQ(instance.chunk(false), std::nullopt);
        EXPECT_EQ(probe(instance, kProbeOpens), 1);  // the plug-in goes on working
    }
}

// The C++ guard cannot stop a fault: a crashing entry point takes the process with it, which is
// why the folder scan check-loads in a child process.
TEST(PluginInstanceDeathTest, CrashingEntryPointEndsTheProcess) {
    // The threadsafe style re-runs the test binary for the death statement, so the crash happens
    // in a fresh child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            PluginInstance instance;
            instance.check(plugin("tp_crash"));
        },
        "");
}

TEST(PluginInstanceTest, CheckDoesNotOpenThePlugin) {
    PluginInstance instance;
    ASSERT_EQ(instance.check(plugin("tp_synth")), kVstLoadOk);
    EXPECT_TRUE(instance.isLoaded());
    // check() fills in identity without opening: the open counter stays 0, yet the instrument
    // flag, ID, label and vendor are read.
    EXPECT_FALSE(instance.isFullyOpened());
    EXPECT_EQ(probe(instance, kProbeOpens), 0);
    EXPECT_TRUE(instance.isInstrument());
    EXPECT_EQ(instance.uniqueId(), 0x4D545379);
    EXPECT_EQ(instance.label(), u"tp_synth");
    EXPECT_EQ(instance.vendor(), u"Mirelva Tests");
}

TEST(PluginInstanceTest, ShellSeesTheRequestedIdInsideItsEntryPoint) {
    PluginInstance requested;
    // The requested ID is in place while the entry point runs, so the shell sees it there, takes
    // it as its unique ID and gets it back from audioMasterCurrentId.
    ASSERT_EQ(requested.load(plugin("tp_shell"), 0x53686C31), kVstLoadOk);
    EXPECT_EQ(probe(requested, kProbeEntryId), 0x53686C31);
    EXPECT_EQ(requested.uniqueId(), 0x53686C31);
    EXPECT_EQ(callHost(requested, audioMasterCurrentId), 0x53686C31);

    PluginInstance plain;
    ASSERT_EQ(plain.load(plugin("tp_shell")), kVstLoadOk);
    // Without a requested ID, both the entry point and the callback see 0.
    EXPECT_EQ(probe(plain, kProbeEntryId), 0);
    EXPECT_EQ(callHost(plain, audioMasterCurrentId), 0);

    PluginInstance gain;
    ASSERT_EQ(gain.load(plugin("tp_gain")), kVstLoadOk);
    // For tp_gain the callback answers with the plug-in's own unique ID, the value checked in
    // LoadReadsNamesAndVersions.
    EXPECT_EQ(callHost(gain, audioMasterCurrentId), 0x4D54706C);
}

TEST(PluginInstanceTest, HostCallbackAnswersBothVariants) {
    PluginInstance active;
    ASSERT_EQ(active.load(plugin("tp_gain")), kVstLoadOk);
    PluginInstance checked;
    ASSERT_EQ(checked.check(plugin("tp_gain")), kVstLoadOk);
    // Rows give the answer for the loaded and the check-loaded instance; the two differ only for
    // audioMasterProcessEvents and audioMasterTempoAt.
    const struct {
        std::int32_t opcode;
        VstIntPtr active;
        VstIntPtr checked;
    } cases[] = {
        {audioMasterVersion, 2400, 2400},
        {audioMasterIdle, 1, 1},
        {audioMasterProcessEvents, 0, 1},
        {audioMasterTempoAt, 1200000, 12000},
        {audioMasterGetNumAutomatableParameters, 16384, 16384},
        {audioMasterGetParameterQuantization, 1, 1},
        {audioMasterNeedIdle, 1, 1},
        {audioMasterGetSampleRate, 44100, 44100},
        {audioMasterGetAutomationState, 4, 4},
        {audioMasterGetVendorVersion, 7, 7},
        {audioMasterGetLanguage, 1, 1},
        {audioMasterUpdateDisplay, 1, 1},
        {audioMasterGetBlockSize, 0, 0},
        {audioMasterWantMidi, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opcode);
        EXPECT_EQ(callHost(active, c.opcode), c.active);
        EXPECT_EQ(callHost(checked, c.opcode), c.checked);
    }
    // The table's calls leave the loaded instance's change counter at exactly 1.
    EXPECT_EQ(active.changeCounter(), 1);
    EXPECT_EQ(probe(active, kProbeIdles), 1);  // audioMasterNeedIdle sends effIdle to an active one
    EXPECT_EQ(probe(checked, kProbeIdles), 0);
}

TEST(PluginInstanceTest, HostCallbackWritesStringsAndAnswersCanDo) {
    PluginInstance instance;
    ASSERT_EQ(instance.load(plugin("tp_gain")), kVstLoadOk);
    char text[256] = {};
    // String requests write into the caller's buffer and answer 1.
    EXPECT_EQ(callHost(instance, audioMasterGetVendorString, 0, text), 1);
    EXPECT_STREQ(text, "Veltaro");
    EXPECT_EQ(callHost(instance, audioMasterGetProductString, 0, text), 1);
    EXPECT_STREQ(text, "Pelmo7Pre");
    // A null buffer still gets the answer 1 and nothing is written.
    EXPECT_EQ(callHost(instance, audioMasterGetVendorString), 1);

    const struct {
        const char* text;
        VstIntPtr answer;
    } canDo[] = {
        {"sendVstEvents", 1}, {"sendVstMidiEvent", 1}, {"sendVstTimeInfo", 1}, {"supportShell", 1},
        {"shellCategory", 1}, {"receiveVstEvents", 0}, {"sendVstEvent", 0},    {"", 0}};
    // canDo matches whole strings: "sendVstEvent" without its trailing s, "receiveVstEvents", the
    // empty string and a null pointer all answer 0.
    for (const auto& c : canDo) {
        SCOPED_TRACE(c.text);
        std::string copy = c.text;
        EXPECT_EQ(callHost(instance, audioMasterCanDo, 0, copy.data()), c.answer);
    }
    EXPECT_EQ(callHost(instance, audioMasterCanDo), 0);

    // The folder comes back as a pointer to text, with its trailing slash, cast into the integer
    // result.
    auto* directory = reinterpret_cast<const char*>(callHost(instance, audioMasterGetDirectory));
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(std::string(directory), VSTHOST_TEST_PLUGIN_DIR "/");
}

TEST(PluginInstanceTest, GetTimeGivesTheTempoRecordOrAZeroedOne) {
    PluginInstance active;
    ASSERT_EQ(active.load(plugin("tp_gain")), kVstLoadOk);
    // A loaded instance gets a filled time record: 44100 Hz, 120 BPM, 4/4, at position 0.
    auto* info = reinterpret_cast<const VstTimeInfo*>(callHost(active, audioMasterGetTime));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->sampleRate, 44100.0);
    EXPECT_EQ(info->tempo, 120.0);
    EXPECT_EQ(info->timeSigNumerator, 4);
    EXPECT_EQ(info->timeSigDenominator, 4);
    EXPECT_EQ(info->flags, 0x2400);
    EXPECT_EQ(info->samplePos, 0.0);
    EXPECT_EQ(info->ppqPos, 0.0);

    PluginInstance checked;
    ASSERT_EQ(checked.check(plugin("tp_gain")), kVstLoadOk);
    // A checked instance still gets a non-null record, but every byte of it is zero.
    auto* zero = reinterpret_cast<const VstTimeInfo*>(callHost(checked, audioMasterGetTime));
    ASSERT_NE(zero, nullptr);
    const VstTimeInfo empty{};
    EXPECT_EQ(std::memcmp(zero, &empty, sizeof empty), 0);
}

TEST(PluginInstanceTest, PinConnectedReportsOnlyTheStereoPairOfAnEffect) {
    PluginInstance effect;
    ASSERT_EQ(effect.load(plugin("tp_second_pair")), kVstLoadOk);
    PluginInstance synth;
    ASSERT_EQ(synth.load(plugin("tp_synth")), kVstLoadOk);
    PluginInstance checked;
    ASSERT_EQ(checked.check(plugin("tp_second_pair")), kVstLoadOk);
    // tp_second_pair's stereo pair is pins 2 and 3; the effect answers 1 for pins 0 and 1 and 0
    // for the pair, while the synth and the checked instance answer 0 for every pin.
    const VstIntPtr effectAnswers[] = {1, 1, 0, 0};
    for (std::int32_t pin = 0; pin < 4; ++pin) {
        SCOPED_TRACE(pin);
        EXPECT_EQ(callHost(effect, audioMasterPinConnected, pin), effectAnswers[pin]);
        EXPECT_EQ(callHost(synth, audioMasterPinConnected, pin), 0);
        EXPECT_EQ(callHost(checked, audioMasterPinConnected, pin), 0);
    }
}

TEST(PluginInstanceTest, StreamFormatIsSentOnlyWhenItChanges) {
    PluginInstance instance;
    ASSERT_EQ(instance.load(plugin("tp_gain")), kVstLoadOk);
    // Initial format: 44100 Hz, block 256, plug-in switched on, with two mains calls counted by
    // then.
    instance.setInitialFormat(256);
    EXPECT_EQ(probe(instance, kProbeSampleRate), 44100);
    EXPECT_EQ(probe(instance, kProbeBlockSize), 256);
    EXPECT_EQ(probe(instance, kProbeMains), 1);
    EXPECT_EQ(probe(instance, kProbeMainsCalls), 2);

    const struct {
        std::int32_t rate;
        VstIntPtr mainsCalls;
    } steps[] = {{44100, 4}, {44100, 4}, {48000, 6}, {48000, 6}};
    for (const auto& s : steps) {
        instance.setFormat(s.rate);
        EXPECT_EQ(probe(instance, kProbeMainsCalls), s.mainsCalls);
        EXPECT_EQ(probe(instance, kProbeSampleRate), s.rate);
        EXPECT_EQ(probe(instance, kProbeBlockSize), 512);
        EXPECT_EQ(instance.sampleRate(), s.rate);
        EXPECT_EQ(instance.blockSize(), 512);
    }
    // restart starts the plug-in once and keeps the last rate, 48000.
    instance.restart();
    EXPECT_EQ(probe(instance, kProbeStarts), 1);
    EXPECT_EQ(probe(instance, kProbeSampleRate), 48000);
}

TEST(PluginInstanceTest, ProgramOperations) {
    PluginInstance instance;
    ASSERT_EQ(instance.load(plugin("tp_gain")), kVstLoadOk);
    instance.setProgram(2);
    EXPECT_EQ(instance.getProgram(), 2);
    EXPECT_EQ(probe(instance, kProbeIdles), 1);
    EXPECT_EQ(instance.getProgramName(1), u"Soft");
    EXPECT_EQ(instance.getProgramName(9), u"");
    // Names pass as UTF-16 and come back unchanged, including non-Latin text.
    instance.setProgramName(2, u"ささやき");
    EXPECT_EQ(instance.getProgramName(2), u"ささやき");
    instance.idle();
    EXPECT_EQ(probe(instance, kProbeIdles), 3);

    // After unload, every call below is accepted without a plug-in: program -1, empty names, and
    // setProgram, idle and a second unload.
    instance.unload();
    EXPECT_FALSE(instance.isLoaded());
    EXPECT_EQ(instance.effect(), nullptr);
    EXPECT_EQ(instance.getProgram(), -1);
    EXPECT_EQ(instance.getProgramName(1), u"");
    instance.setProgram(1);
    instance.idle();
    instance.unload();
}

TEST(PluginInstanceTest, SameFileLoadsTwiceIndependently) {
    PluginInstance first;
    PluginInstance second;
    ASSERT_EQ(first.load(plugin("tp_gain")), kVstLoadOk);
    ASSERT_EQ(second.load(plugin("tp_gain")), kVstLoadOk);
    // One file loaded twice gives two separate AEffects, so program changes and unloading in one
    // do not reach the other, and the survivor's callback still answers.
    EXPECT_NE(first.effect(), second.effect());
    first.setProgram(3);
    EXPECT_EQ(first.getProgram(), 3);
    EXPECT_EQ(second.getProgram(), 0);
    first.unload();
    EXPECT_EQ(second.getProgram(), 0);
    EXPECT_EQ(callHost(second, audioMasterVersion), 2400);
}

TEST(PluginInstanceTest, ProcessReplacingAppliesTheGain) {
    PluginInstance instance;
    ASSERT_EQ(instance.load(plugin("tp_mono_in")), kVstLoadOk);
    // tp_mono_in has one input and two outputs; the first output gets half the input and the
    // second is checked to stay 0.
    float in[1][4] = {{1.0f, -1.0f, 0.5f, 0.0f}};
    float out[2][4] = {};
    float* inputs[] = {in[0]};
    float* outputs[] = {out[0], out[1]};
    instance.effect()->processReplacing(instance.effect(), inputs, outputs, 4);
    EXPECT_EQ(out[0][0], 0.5f);
    EXPECT_EQ(out[0][1], -0.5f);
    EXPECT_EQ(out[1][0], 0.0f);
}

TEST(PluginInstanceTest, CloseQuirksFollowTheLabel) {
    const struct {
        const char16_t* label;
        bool fullyOpened;
        bool sendsClose;
    } cases[] = {
        {u"Ivory VST", true, true},    {u"ivory vst", false, false},   {u"Ivory VST2", false, true},
        {u"Absynth", true, false},     {u"absynth 2 fx", true, false}, {u"Absynth 3", true, false},
        {u"Absynth 4", true, true},    {u"AbsynthFX", true, true},     {u"ProteusX2", true, false},
        {u"emulatorx3", true, false},  {u"SaxLab", true, false},       {u"SaxLab2", true, true},
        {u"DSK Strings", true, false}, {u"pantheon", true, false},     {u"Pantheon II", true, true},
        {u"tp_gain", false, true},
    };
    // The static sendsCloseFor decides from the label and the fully-opened flag alone; the table
    // fixes its answer for each listed pair, including case and suffix variants of one label.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label, c.label + std::char_traits<char16_t>::length(c.label)));
        EXPECT_EQ(PluginInstance::sendsCloseFor(c.label, c.fullyOpened), c.sendsClose);
    }
}

}  // namespace
}  // namespace mirelva::vsthost
