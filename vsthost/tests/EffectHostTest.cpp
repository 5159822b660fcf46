// The effect host with the test plug-ins: slot loading through the plug-in list, the chains'
// block processing, latency, the default voice effects and their commands.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Profile.h"
#include "platform/ScriptedPrompter.h"
#include "platform/Text.h"
#include "platform/testing/TestFolder.h"
#include "vsthost/EffectHost.h"
#include "vsthost/PluginScan.h"
#include "vsthost/tests/plugins/TestPluginProbe.h"

namespace mirelva::vsthost {
namespace {

// The folder of the test plug-ins, supplied by the build, with a trailing separator so file names
// can be appended.
const std::string kDir = VSTHOST_TEST_PLUGIN_DIR "/";

// A list entry as the plug-in list would hold it; the ID defaults to kAnyUniqueId.
PluginListEntry entry(const std::string& name, const std::string& file,
                      std::int32_t uniqueId = kAnyUniqueId) {
    PluginListEntry e;
    e.name = name;
    e.path = kDir + file;
    e.uniqueId = uniqueId;
    return e;
}

// Asks a test plug-in for one probed value through the vendor-specific opcode. The result is -1
// without an instance, which keeps that case apart from a count of 0.
VstIntPtr probe(PluginInstance* instance, Probe which) {
    return instance ? instance->dispatch(effVendorSpecific, kProbeQuery, which) : -1;
}

// Replaces editor windows: it records which instances were asked to open or close and sets their
// editorOpen flag to match.
class RecordingEditors : public PluginEditors {
  public:
    void openEditor(PluginInstance& instance) override {
        opened.push_back(&instance);
        instance.editorOpen = 1;
    }
    void closeEditor(PluginInstance& instance) override {
        closed.push_back(&instance);
        instance.editorOpen = 0;
    }
    std::vector<PluginInstance*> opened, closed;
};

class EffectHostTest : public ::testing::Test {
  protected:
    // The list builder records whether each build asked for the list file and returns `list` as it
    // is at that moment, so a test may change `list` before calling resetAll.
    EffectHostTest()
        : host(prompter, [this](bool readListFile) {
              builds.push_back(readListFile);
              return list;
          }) {}

    void SetUp() override {
        list = {entry("Gain A", "tp_gain.so", 0x4D54706C),
                entry("Gain B", "tp_gain.so", 0x4D54706C),
                entry("tp_gain", "tp_gain.so", 0x4D54706C),
                entry("tp_synth", "tp_synth.so"),
                entry("tp_mono_in", "tp_mono_in.so"),
                entry("tp_single_out", "tp_single_out.so"),
                entry("tp_second_pair", "tp_second_pair.so"),
                entry("tp_no_outputs", "tp_no_outputs.so"),
                entry("tp_accumulate", "tp_accumulate.so"),
                entry("tp_delay", "tp_delay.so"),
                entry("tp_bad_magic", "tp_bad_magic.so"),
                entry("tp_crash", "tp_crash.so"),
                entry("tp_delay10240", "tp_delay10240.so")};
        // tp_crash is marked failed and tp_delay10240 disabled; these are the two entries the
        // lookup test expects to be refused for those reasons.
        list[list.size() - 2].failed = 1;
        list.back().enabled = 0;
        // Empties the slots and rebuilds the plug-in list from `list` with the flags set above;
        // this build does not read the list file.
        host.resetAll();
        host.configure(kFloatStereo44100);
    }

    // One block with a constant left and right sample, processed; returns the first frame.
    std::pair<int, int> process(std::int16_t left, std::int16_t right, double volume = 1.0) {
        // Interleaved stereo: sample 2i is left and 2i + 1 is right, for kProcessFrames frames.
        std::vector<std::int16_t> block(2 * kProcessFrames);
        for (int i = 0; i < kProcessFrames; ++i) {
            block[2 * i] = left;
            block[2 * i + 1] = right;
        }
        host.processBlock(block.data(), volume);
        // Constant input through these plug-ins must give a constant block, so the first frame
        // stands for all of them.
        for (int i = 1; i < kProcessFrames; ++i) {
            EXPECT_EQ(block[2 * i], block[0]);
            EXPECT_EQ(block[2 * i + 1], block[1]);
        }
        return {block[0], block[1]};
    }

    platform::ScriptedPrompter prompter;
    std::vector<PluginListEntry> list;
    std::vector<bool> builds;
    EffectHost host;
};

TEST_F(EffectHostTest, EmptyChainsScaleTruncateAndClamp) {
    // The table fixes the conversion at its edges. Values in range pass unchanged at volume 1, and
    // -32768 comes out as -32767. Values doubled past the range stop at 32767 and -32768, and
    // volume 0 silences.
    const struct {
        std::int16_t in;
        double volume;
        std::int16_t out;
    } cases[] = {
        {32767, 1.0, 32767}, {-32768, 1.0, -32767}, {0, 1.0, 0},     {12345, 1.0, 12345},
        {30000, 2.0, 32767}, {-30000, 2.0, -32768}, {20000, 0.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        SCOPED_TRACE(c.volume);
        EXPECT_EQ(process(c.in, c.in, c.volume), std::make_pair(int(c.out), int(c.out)));
    }
}

TEST_F(EffectHostTest, ListLookupExactModeThenNameMode) {
    const struct {
        const char* what;
        std::string path;
        std::string name;
        std::int32_t uniqueId;
        std::string loadedName;  // empty: the load fails
        // A failing case without its own problem expects NotFound; here that is only the moved
        // file with another ID.
        SlotLoadProblem problem = SlotLoadProblem::NotFound;
    } cases[] = {
        {"exact path and name", kDir + "tp_gain.so", "Gain B", -1, "Gain B"},
        {"name defaults to the file title", kDir + "tp_gain.so", "", -1, "tp_gain"},
        {"path case ignored", kDir + "TP_GAIN.so", "gain a", -1, "Gain A"},
        {"bare name", "tp_gain", "tp_gain", -1, "tp_gain"},
        {"moved file, same ID", "/gone/tp_gain.so", "tp_gain", 0x4D54706C, "tp_gain"},
        {"moved file, any ID", "/gone/tp_gain.so", "", -1, "tp_gain"},
        {"Windows path of an old project", "C:\\VST\\tp_gain.dll", "tp_gain", -1, "tp_gain"},
        {"moved file, other ID", "/gone/tp_gain.so", "tp_gain", 0x11111111, ""},
        {"not in the list", kDir + "tp_main_entry.so", "", -1, "", SlotLoadProblem::NotAPlugin},
        {"instrument", kDir + "tp_synth.so", "", -1, "", SlotLoadProblem::Instrument},
        {"not loadable", kDir + "tp_bad_magic.so", "", -1, "", SlotLoadProblem::OpenFailed},
        {"marked failed", kDir + "tp_crash.so", "", -1, "", SlotLoadProblem::MarkedFailed},
        {"disabled", kDir + "tp_delay10240.so", "", -1, "", SlotLoadProblem::Disabled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case counts only its own messages.
        prompter.clear();
        // Slot 2 of the mixer; a failed load posts exactly one message naming the slot, the path
        // and the problem.
        const int result = host.loadMixerSlot(2, c.path, c.name, c.uniqueId);
        PluginInstance* instance = host.mixerSlot(2);
        if (c.loadedName.empty()) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(instance, nullptr);
            EXPECT_EQ(host.mixerSlotName(2), "");
            EXPECT_EQ(prompter.texts(),
                      std::vector<std::string>{slotLoadMessage(true, 2, c.path, c.problem)});
        } else {
            EXPECT_EQ(result, 1);
            ASSERT_NE(instance, nullptr);
            // A loaded instance is fully opened, active and owned by this host. It is shown under
            // its list entry's name and set to the host's block size.
            EXPECT_TRUE(instance->isFullyOpened());
            EXPECT_TRUE(host.isActive(instance));
            EXPECT_EQ(instance->owner, &host);
            EXPECT_EQ(platform::utf16ToUtf8(instance->displayName), c.loadedName);
            EXPECT_EQ(host.mixerSlotName(2), c.loadedName);
            EXPECT_EQ(instance->blockSize(), kProcessFrames);
            EXPECT_TRUE(prompter.texts().empty());
        }
        // Empties the slot, so the next case starts with no instance to keep.
        host.unloadMixerSlot(2);
    }
}

TEST_F(EffectHostTest, KeepRulesOfVoiceAndMixerSlots) {
    ASSERT_EQ(host.loadVoiceSlot(0, kDir + "tp_gain.so", "Gain A", -1), 1);
    PluginInstance* voice = host.voiceSlot(0);
    // Program 2 marks this instance, so keeping it can be seen.
    host.voiceSlot(0)->setProgram(2);
    // A voice slot keeps the instance of the same path, whatever the name.
    EXPECT_EQ(host.loadVoiceSlot(0, kDir + "Tp_Gain.so", "Gain B", -1), 1);
    EXPECT_EQ(host.voiceSlot(0), voice);
    EXPECT_EQ(host.voiceSlot(0)->getProgram(), 2);

    // A mixer slot keeps it only under the same name as well.
    ASSERT_EQ(host.loadMixerSlot(1, kDir + "tp_gain.so", "Gain A", -1), 1);
    host.mixerSlot(1)->setProgram(3);
    // The name compares without case, so the instance stays, still on program 3.
    EXPECT_EQ(host.loadMixerSlot(1, kDir + "tp_gain.so", "gain a", -1), 1);
    EXPECT_EQ(host.mixerSlot(1)->getProgram(), 3);
    // Another name means a fresh instance, back on program 0.
    EXPECT_EQ(host.loadMixerSlot(1, kDir + "tp_gain.so", "Gain B", -1), 1);
    EXPECT_EQ(platform::utf16ToUtf8(host.mixerSlot(1)->displayName), "Gain B");
    EXPECT_EQ(host.mixerSlot(1)->getProgram(), 0);

    // "None" empties; slot numbers out of range are ignored.
    const PluginInstance* replaced = host.mixerSlot(1);
    // kNoPlugin empties the slot, and the replaced instance is no longer active.
    EXPECT_EQ(host.loadMixerSlot(1, kNoPlugin, "", -1), 1);
    EXPECT_EQ(host.mixerSlot(1), nullptr);
    EXPECT_FALSE(host.isActive(replaced));
    // Mixer slot 8 and voice slot -1 lie outside the slots; such loads return 0 and post no
    // message.
    EXPECT_EQ(host.loadMixerSlot(8, kDir + "tp_gain.so", "Gain A", -1), 0);
    EXPECT_EQ(host.loadVoiceSlot(-1, kDir + "tp_gain.so", "Gain A", -1), 0);
    EXPECT_EQ(host.voiceSlot(4), nullptr);
    EXPECT_TRUE(prompter.texts().empty());
}

TEST_F(EffectHostTest, PluginShapesInTheChains) {
    // Left 8000, right 4000; the test plug-ins halve what reaches their outputs.
    const struct {
        const char* file;
        int left, right;
    } cases[] = {
        {"tp_gain.so", 4000, 2000},
        {"tp_accumulate.so", 4000, 2000},   // outputs cleared before accumulating
        {"tp_mono_in.so", 3000, 0},         // gets (L + R) / 2 on its only input
        {"tp_single_out.so", 4000, 4000},   // its one output feeds both channels
        {"tp_second_pair.so", 4000, 2000},  // outputs 0 and 1, not the stereo pins
        {"tp_no_outputs.so", 8000, 4000},   // passed through
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The file stem is also the name of that file's list entry, so the lookup finds it.
        const std::string name = std::filesystem::path(c.file).stem().string();
        for (bool mixer : {false, true}) {
            SCOPED_TRACE(mixer ? "mixer" : "voice");
            // Each shape runs once in voice slot 3 and once in mixer slot 5, and resetAll empties
            // the slots between runs.
            const int loaded = mixer ? host.loadMixerSlot(5, kDir + c.file, name, -1)
                                     : host.loadVoiceSlot(3, kDir + c.file, name, -1);
            ASSERT_EQ(loaded, 1);
            // Take tp_mono_in: it gets (8000 + 4000) / 2 = 6000 on its input, halves it to 3000 on
            // the left, and gives nothing on the right.
            const auto [left, right] = process(8000, 4000);
            EXPECT_NEAR(left, c.left, 1);
            EXPECT_NEAR(right, c.right, 1);
            host.resetAll();
        }
    }
}

TEST_F(EffectHostTest, ChainsRunInOrderAndSkipBypassedSlots) {
    ASSERT_EQ(host.loadVoiceSlot(1, kDir + "tp_gain.so", "Gain A", -1), 1);
    ASSERT_EQ(host.loadVoiceSlot(2, kDir + "tp_gain.so", "Gain B", -1), 1);
    ASSERT_EQ(host.loadMixerSlot(0, kDir + "tp_mono_in.so", "", -1), 1);
    ASSERT_EQ(host.loadMixerSlot(7, kDir + "tp_single_out.so", "", -1), 1);
    // 16000 and 8000 quartered by the voice chain, then mono (3000), halved twice.
    auto [left, right] = process(16000, 8000);
    EXPECT_NEAR(left, 750, 1);
    EXPECT_NEAR(right, 750, 1);

    // Without the mono plug-in, the voice chain's 4000 reaches tp_single_out, whose halved left,
    // 2000, feeds both channels.
    host.mixerSlot(0)->bypass = true;
    std::tie(left, right) = process(16000, 8000);
    EXPECT_NEAR(left, 2000, 1);
    EXPECT_NEAR(right, 2000, 1);
}

TEST_F(EffectHostTest, LatencyFormatAndRestart) {
    EXPECT_EQ(host.totalLatency(), 0);
    ASSERT_EQ(host.loadVoiceSlot(0, kDir + "tp_delay.so", "", -1), 1);
    ASSERT_EQ(host.loadMixerSlot(4, kDir + "tp_delay.so", "", -1), 1);
    ASSERT_EQ(host.loadMixerSlot(5, kDir + "tp_gain.so", "", -1), 1);
    // 200 is 100 from each tp_delay, as setting one of them to 30 below gives 130; the gain
    // plug-in adds none.
    EXPECT_EQ(host.totalLatency(), 200);
    // A plug-in that changes its latency is read again on every request.
    host.mixerSlot(4)->effect()->initialDelay = 30;
    EXPECT_EQ(host.totalLatency(), 130);

    // A new format whose 48000 sample rate reaches the loaded plug-ins, while their block size
    // stays kProcessFrames.
    host.configure({3, 2, 48000, 384000, 8, 32, 0});
    EXPECT_EQ(host.streamFormat().samplesPerSecond, 48000u);
    for (PluginInstance* instance : {host.voiceSlot(0), host.mixerSlot(5)}) {
        EXPECT_EQ(probe(instance, kProbeSampleRate), 48000);
        EXPECT_EQ(probe(instance, kProbeBlockSize), kProcessFrames);
    }
    // Only voice slots restart, as the start counts of the two instances show.
    host.restartVoiceSlots();
    EXPECT_EQ(probe(host.voiceSlot(0), kProbeStarts), 1);
    EXPECT_EQ(probe(host.mixerSlot(5), kProbeStarts), 0);
    host.restartAllSlots();
    EXPECT_EQ(probe(host.voiceSlot(0), kProbeStarts), 2);
    EXPECT_EQ(probe(host.mixerSlot(5), kProbeStarts), 1);

    const VstIntPtr idles = probe(host.mixerSlot(5), kProbeIdles);
    // One idle call reaches the mixer plug-in once.
    host.idle();
    EXPECT_EQ(probe(host.mixerSlot(5), kProbeIdles), idles + 1);
    // Puts the host back on the format SetUp gave it.
    host.configure(kFloatStereo44100);
}

TEST_F(EffectHostTest, ResetAllEmptiesEverySlotAndRebuildsWithoutTheListFile) {
    // The first build read the list file; the resetAll in SetUp rebuilt the list without it.
    ASSERT_EQ(builds, (std::vector<bool>{true, false}));
    ASSERT_EQ(host.loadVoiceSlot(0, kDir + "tp_gain.so", "", -1), 1);
    ASSERT_EQ(host.loadMixerSlot(7, kDir + "tp_gain.so", "", -1), 1);
    // Drops the last entry, so the rebuilt list must follow the changed `list`.
    list.pop_back();
    host.resetAll();
    EXPECT_EQ(host.voiceSlot(0), nullptr);
    EXPECT_EQ(host.mixerSlot(7), nullptr);
    EXPECT_EQ(builds, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(host.pluginList().size(), list.size());
}

TEST_F(EffectHostTest, EditorsAreClosedWhenTheirSlotEmpties) {
    RecordingEditors editors;
    host.setEditors(&editors);
    ASSERT_EQ(host.loadMixerSlot(3, kDir + "tp_gain.so", "", -1), 1);
    PluginInstance* instance = host.mixerSlot(3);
    // Toggling a closed editor opens it through the recorder, and the plug-in's mains probe then
    // reads 1.
    host.toggleMixerSlotEditor(3);
    EXPECT_EQ(editors.opened, std::vector<PluginInstance*>{instance});
    EXPECT_EQ(probe(instance, kProbeMains), 1);
    // Unloading closes the instance's editor before the instance goes.
    host.unloadMixerSlot(3);
    EXPECT_EQ(editors.closed, std::vector<PluginInstance*>{instance});
    host.toggleMixerSlotEditor(3);  // empty: nothing to open
    EXPECT_EQ(editors.opened.size(), 1u);
    host.setEditors(nullptr);
}

// The default voice effects, from a "VSTPlugins" folder scanned as the editor scans it.
TEST(EffectHostDefaults, LoadFromTheProgramsPluginFolder) {
    testsupport::TestFolder folder;
    ASSERT_TRUE(folder.valid());
    const std::string plugins = folder.file("VSTPlugins");
    namespace fs = std::filesystem;
    fs::create_directories(plugins + "/EQ Filter");
    // Puts a copy of the equalizer plug-in where the default voice effects look for it.
    fs::copy_file(EQFX_PLUGIN_PATH, plugins + "/EQ Filter/2BandEQ.so");

    platform::ScriptedPrompter prompter;
    platform::Profile settings(folder.file("settings.ini"));
    // Files are checked in this process, and the host's list comes from scanning the plug-in
    // folder, with the list file kept in the test folder.
    PluginScanner scanner(&checkPluginInProcess);
    EffectHost host(prompter, [&](bool readListFile) {
        scanner.build(readListFile, settings, folder.file("VSTList.dat"), plugins);
        return scanner.entries();
    });
    RecordingEditors editors;
    host.setEditors(&editors);

    // No formant shifter in the folder: the equalizer alone loads.
    host.loadDefaultVoiceEffects(plugins);
    EXPECT_TRUE(host.equalizerLoaded());
    EXPECT_FALSE(host.formantLoaded());
    EXPECT_EQ(prompter.texts(), std::vector<std::string>{slotLoadMessage(
                                    false, kFormantSlot, plugins + "/PitchTime/Quellin.so",
                                    SlotLoadProblem::NotFound)});
    ASSERT_NE(host.voiceSlot(0), nullptr);
    EXPECT_EQ(host.voiceSlotName(0), "2BandEQ");
    EXPECT_FALSE(host.voiceEffectOn(0));
    EXPECT_FALSE(host.voiceEffectOn(1));

    AEffect* eq = host.voiceSlot(0)->effect();
    // Parameter 0 at 1.0 is what voiceEffectOn reads as on.
    eq->setParameter(eq, 0, 1.0f);
    EXPECT_TRUE(host.voiceEffectOn(0));

    prompter.clear();
    // The equalizer command opens its editor. The formant command is handled as well, but with no
    // plug-in it only posts a message. 1136 is not a command the host handles.
    EXPECT_TRUE(host.handleCommand(kCommandEqualizer));
    EXPECT_TRUE(host.handleCommand(kCommandFormant));
    EXPECT_FALSE(host.handleCommand(1136));
    EXPECT_EQ(editors.opened, std::vector<PluginInstance*>{host.voiceSlot(0)});
    EXPECT_EQ(prompter.texts(),
              std::vector<std::string>{"フォルマントシフトがロードされてません。"});

    // Any plug-in at the formant shifter's place loads; both are switched off again.
    fs::create_directories(plugins + "/PitchTime");
    // A copy of the equalizer at the formant shifter's path is enough for a plug-in to load there.
    fs::copy_file(EQFX_PLUGIN_PATH, plugins + "/PitchTime/Quellin.so");
    // resetAll empties the slots, so the reload creates fresh instances and the equalizer,
    // switched on before, is off again.
    host.resetAll();
    prompter.clear();
    host.loadDefaultVoiceEffects(plugins);
    EXPECT_TRUE(host.equalizerLoaded());
    EXPECT_TRUE(host.formantLoaded());
    EXPECT_TRUE(prompter.texts().empty());
    EXPECT_FALSE(host.voiceEffectOn(0));
    EXPECT_FALSE(host.voiceEffectOn(1));
    host.setEditors(nullptr);
}

}  // namespace
}  // namespace mirelva::vsthost

namespace mirelva::vsthost {
namespace {

// A host whose plug-ins the list does not know yet are learnt by checking them in a child
// process, as the editor's are.
class EffectHostLearnTest : public ::testing::Test {
  protected:
    // Every load in these tests runs against the default float stereo 44100 format.
    EffectHostLearnTest() { host.configure(kFloatStereo44100); }

    testsupport::TestFolder folder;
    platform::ScriptedPrompter prompter;
    // Members are initialised in declaration order: the folder before the list file path built
    // from it, and the scanner before the host, whose learn callback uses both.
    const std::string listFile = folder.file("VSTList.dat");
    // Checks run in a child process, with a limit of 3000.
    PluginScanner scanner{[](const std::string& path) { return checkPluginInChild(path, 3000); }};
    // The plug-in list starts empty, so every file is unknown and goes through learnFile before a
    // slot takes it.
    EffectHost host{prompter, [](bool) { return std::vector<PluginListEntry>{}; },
                    [this](const std::string& path) { return scanner.learnFile(path, listFile); }};
};

// A plug-in file the list does not know (a project from another machine) is checked in a child
// process before a slot takes it: one that faults or hangs in its entry point, in effOpen or in
// its processing stays out of this process, and the list remembers it.
TEST_F(EffectHostLearnTest, PluginsTheListDoesNotKnowAreCheckedInAChildFirst) {
    const struct {
        const char* file;
        bool loads;
        SlotLoadProblem problem;
    } cases[] = {
        {"tp_gain.so", true, {}},
        {"tp_crash.so", false, SlotLoadProblem::MarkedFailed},
        {"tp_crash_open.so", false, SlotLoadProblem::MarkedFailed},
        {"tp_crash_process.so", false, SlotLoadProblem::MarkedFailed},
        {"tp_scan_hang.so", false, SlotLoadProblem::MarkedFailed},
        {"tp_no_entry.so", false, SlotLoadProblem::NotAPlugin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        prompter.clear();
        const std::string path = kDir + c.file;
        // Each case loads into mixer slot 0, and the slot holds an instance only when the load
        // succeeds.
        EXPECT_EQ(host.loadMixerSlot(0, path, "", kAnyUniqueId), c.loads ? 1 : 0);
        EXPECT_EQ(host.mixerSlot(0) != nullptr, c.loads);
        if (c.loads) {
            EXPECT_TRUE(prompter.texts().empty());
        } else {
            EXPECT_EQ(prompter.texts(),
                      std::vector<std::string>{slotLoadMessage(true, 0, path, c.problem)});
        }
    }
    // One failure for each case except tp_gain.
    EXPECT_EQ(host.failedLoads(), 5);
    // The list file keeps what was learnt: the effect, and the four that failed.
    const PluginListContents stored = readPluginListFile(listFile);
    ASSERT_EQ(stored.status, PluginListStatus::Ok);
    // tp_no_entry is not stored, so five of the six files remain in the list.
    ASSERT_EQ(stored.entries.size(), 5u);
    EXPECT_EQ(stored.entries[0].failed, 0);
    // Entries keep the order in which they were learnt, with tp_gain first.
    for (std::size_t i = 1; i < stored.entries.size(); ++i)
        EXPECT_EQ(stored.entries[i].failed, 1) << stored.entries[i].path;
}

// A plug-in file replaced after its check (an update, another package) is checked again before
// a slot loads it, so one that now crashes in its entry point stays out of this process; plug-ins
// that lie about their chunk's size or their pins never take the host down either.
TEST_F(EffectHostLearnTest, FilesReplacedSinceTheirCheckAndLyingPluginsStayHarmless) {
    const std::string plugin = folder.file("effect.so");
    // The first load checks this copy and adds it to the list.
    std::filesystem::copy_file(kDir + "tp_gain.so", plugin);
    ASSERT_EQ(host.loadMixerSlot(0, plugin, "", kAnyUniqueId), 1);
    host.unloadMixerSlot(0);
    const std::string next = folder.file("effect.new");
    std::filesystem::copy_file(kDir + "tp_crash.so", next);
    // rename replaces the file at the same path, so the list's entry for that path now refers to a
    // different file.
    ASSERT_EQ(::rename(next.c_str(), plugin.c_str()), 0);
    prompter.clear();
    // The replaced file is checked again and refused as failed.
    EXPECT_EQ(host.loadMixerSlot(0, plugin, "", kAnyUniqueId), 0);
    EXPECT_EQ(prompter.texts(), std::vector<std::string>{slotLoadMessage(
                                    true, 0, plugin, SlotLoadProblem::MarkedFailed)});

    prompter.clear();
    ASSERT_EQ(host.loadMixerSlot(1, kDir + "tp_chunk_huge.so", "", kAnyUniqueId), 1);
    // tp_chunk_huge loads, but its state is not kept.
    EXPECT_FALSE(host.mixerSlot(1)->keepsState);
    // tp_bad_pins is refused. A block processed afterwards still runs through the loaded slots,
    // and the only message is the one for tp_bad_pins.
    EXPECT_EQ(host.loadMixerSlot(2, kDir + "tp_bad_pins.so", "", kAnyUniqueId), 0);
    std::vector<std::int16_t> block(2 * kProcessFrames, 1000);
    host.processBlock(block.data(), 1.0);
    EXPECT_EQ(prompter.texts(),
              std::vector<std::string>{slotLoadMessage(true, 2, kDir + "tp_bad_pins.so",
                                                       SlotLoadProblem::MarkedFailed)});
}

}  // namespace
}  // namespace mirelva::vsthost
