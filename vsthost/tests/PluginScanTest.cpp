// The plug-in folder scan: check-loads in a child process, groups, shells, skipped and failed
// files, and the list file between scans.
//
// The same source, compiled with SCAN_TEST_PLUGIN_SHELL or SCAN_TEST_PLUGIN_HANG, gives the
// two plug-ins only these tests need (see vsthost/Scan.cmake).
#if defined(SCAN_TEST_PLUGIN_SHELL) || defined(SCAN_TEST_PLUGIN_HANG)

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "vsthost/VstAbi.h"

using namespace mirelva::vsthost;

namespace {

#ifdef SCAN_TEST_PLUGIN_SHELL
// Number of sub-plug-ins handed out so far; the entry point resets it, so each load of the shell
// lists them again from the first.
int gNextSubPlugin = 0;

// Only the opcodes a scan asks of a shell are answered; every other one returns 0.
VstIntPtr dispatcher(AEffect*, std::int32_t opcode, std::int32_t, VstIntPtr, void* ptr, float) {
    switch (opcode) {
        case effGetPlugCategory:
            return kPlugCategShell;
        case effGetVendorString:
            std::strcpy(static_cast<char*>(ptr), "Scan Vendor");
            return 1;
        case effShellGetNextPlugin:
            // The macro's value is the number of sub-plug-ins to give, 45 for tp_scan_shell45;
            // returning 0 ends the listing.
            if (gNextSubPlugin >= SCAN_TEST_PLUGIN_SHELL)
                return 0;
            ++gNextSubPlugin;
            std::snprintf(static_cast<char*>(ptr), 64, "Sub %02d", gNextSubPlugin);
            // Ids run 0x53620000 + 1, + 2 and so on, and names "Sub 01", "Sub 02", so the shell
            // test can predict each subPluginId and subPluginName.
            return 0x53620000 + gNextSubPlugin;
        default:
            return 0;
    }
}
#endif

}  // namespace

// The asm label gives scanTestEntry the symbol name VSTPluginMain, and default visibility keeps
// that symbol exported for the dynamic loader.
extern "C" __attribute__((visibility("default"))) AEffect* scanTestEntry(HostCallback host) __asm__(
    "VSTPluginMain");

AEffect* scanTestEntry(HostCallback) {
#ifdef SCAN_TEST_PLUGIN_HANG
    // The entry point never returns; pause only sleeps until a signal, so only the checker's time
    // limit ends the child.
    for (;;)
        ::pause();
#else
    // Static, so the returned pointer stays valid after the call; zeroed once, with these fields
    // set again on every call.
    static AEffect effect{};
    gNextSubPlugin = 0;
    effect.magic = kEffectMagic;
    effect.dispatcher = &dispatcher;
    effect.numInputs = 2;
    effect.numOutputs = 2;
    // The shell test expects this uniqueID and initialDelay on every one of the 45 sub-plug-in
    // entries.
    effect.uniqueID = 0x5368656C;
    effect.initialDelay = 7;
    return &effect;
#endif
}

#else  // the tests

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Profile.h"
#include "platform/testing/TestFolder.h"
#include "vsthost/PluginInstance.h"
#include "vsthost/PluginScan.h"

namespace mirelva::vsthost {
namespace {

// The built test plug-ins come from a folder the build defines; kInstalled points to system
// plug-ins that the installed-folder tests name one by one.
const std::string kPlugins = VSTHOST_TEST_PLUGIN_DIR "/";
const std::string kInstalled = "/usr/lib/vst/";
// Enough for any real plug-in; the hanging one is killed when it runs out.
constexpr int kTimeLimitMs = 20000;
// Short, so that each hang test ends quickly; the checks that use it are given no more time than
// this.
constexpr int kHangLimitMs = 2000;

// Wraps checkPluginInChild as a PluginChecker. When calls is set, each check increments it, so a
// test can count how many files a build really checked; the pointer is captured, so the counter
// must outlive the scanner.
PluginChecker childChecker(int timeLimitMs, int* calls = nullptr) {
    return [timeLimitMs, calls](const std::string& path) {
        if (calls)
            ++*calls;
        return checkPluginInChild(path, timeLimitMs);
    };
}

// Links `name` in `folder` to a built test plug-in.
void link(const std::string& folder, const std::string& name, const std::string& plugin) {
    ASSERT_EQ(::symlink((kPlugins + plugin + ".so").c_str(), (folder + "/" + name).c_str()), 0)
        << name;
}

// Returns the first entry with exactly that path, or nullptr. All the sub-plug-ins of a shell
// share one path, so for a shell this finds only the first.
const PluginListEntry* find(const std::vector<PluginListEntry>& entries, const std::string& path) {
    for (const PluginListEntry& entry : entries) {
        if (entry.path == path)
            return &entry;
    }
    return nullptr;
}

// The paths span good plug-ins, a synth, the shell, one that throws, one without an entry point, a
// file that does not exist and installed plug-ins. That puts every result kind through the child
// process, and each must equal the in-process result.
TEST(PluginScanTest, ChildCheckRecordsWhatAnInProcessCheckRecords) {
    const std::vector<std::string> paths = {
        kPlugins + "tp_gain.so",
        kPlugins + "tp_synth.so",
        kPlugins + "tp_scan_shell45.so",
        kPlugins + "tp_throw.so",
        kPlugins + "tp_no_entry.so",
        kPlugins + "missing.so",
        kInstalled + "3BandEQ-vst.so",
        kInstalled + "lsp-plugins/compressor-mono.so",
        kInstalled + "lsp-plugins/lsp-plugins-vst2-1.2.5.so",
    };
    for (const std::string& path : paths) {
        const CheckedPlugin inProcess = checkPluginInProcess(path);
        const CheckedPlugin inChild = checkPluginInChild(path, kTimeLimitMs);
        EXPECT_EQ(inChild, inProcess) << path;
    }
    const CheckedPlugin shell = checkPluginInChild(kPlugins + "tp_scan_shell45.so", kTimeLimitMs);
    EXPECT_EQ(shell.result, kVstLoadOk);
    EXPECT_EQ(shell.vendor, "Scan Vendor");
    EXPECT_EQ(shell.subPlugins.size(), 45u);
}

// The check opens an effect fully and runs silence through it, so faults in effOpen and in the
// processing are caught as well as those in the entry point.
TEST(PluginScanTest, CrashAndHangInTheChildGiveTheFaultResult) {
    // Faults in the entry point, in effOpen and in processing all give kVstLoadBadEffect.
    for (const char* file : {"tp_crash.so", "tp_crash_open.so", "tp_crash_process.so"}) {
        EXPECT_EQ(checkPluginInChild(kPlugins + file, kTimeLimitMs).result, kVstLoadBadEffect)
            << file;
    }
    // timedOut is what tells a killed hang apart from a crash; the rebuild tests below depend on
    // that difference.
    const CheckedPlugin hang = checkPluginInChild(kPlugins + "tp_scan_hang.so", kHangLimitMs);
    EXPECT_EQ(hang.result, kVstLoadBadEffect);
    EXPECT_TRUE(hang.timedOut);
    // A good plug-in checked after the faults still loads, so no earlier crashed or killed child
    // affects later checks.
    EXPECT_EQ(checkPluginInChild(kPlugins + "tp_gain.so", kTimeLimitMs).result, kVstLoadOk);
    // Lies the host survives pass; pin counts it cannot take fail.
    for (const char* file : {"tp_chunk_huge.so", "tp_chunk_short.so"})
        EXPECT_EQ(checkPluginInChild(kPlugins + file, kTimeLimitMs).result, kVstLoadOk) << file;
    // Bad pins fail as a plain fault, not as a time-out.
    const CheckedPlugin pins = checkPluginInChild(kPlugins + "tp_bad_pins.so", kTimeLimitMs);
    EXPECT_EQ(pins.result, kVstLoadBadEffect);
    EXPECT_FALSE(pins.timedOut);
}

// Needs the listed plug-ins installed under /usr/lib/vst. The settings file is new and VSTPath3 is
// the only key written, so that is the only folder configured.
TEST(PluginScanTest, ScansTheInstalledPluginFolder) {
    testsupport::TestFolder settingsFolder;
    platform::Profile settings(settingsFolder.file("MirelvaTalk.ini"));
    ASSERT_TRUE(settings.writeString(platform::kVstSection, "VSTPath3", "/usr/lib/vst"));
    const std::string listFile = settingsFolder.file("VSTList.dat");

    PluginScanner scanner(childChecker(kTimeLimitMs));
    ASSERT_TRUE(scanner.build(true, settings, listFile, settingsFolder.file("VSTPlugins")));
    const auto& entries = scanner.entries();

    struct Expected {
        std::string path, name, group;
        std::int32_t category, instrument;
    };
    // The name is the file name without .so; the group is the subfolder below the scanned folder,
    // or empty at the top level.
    const Expected table[] = {
        {kInstalled + "3BandEQ-vst.so", "3BandEQ-vst", "", kPlugCategEffect, 0},
        {kInstalled + "MVerb-vst.so", "MVerb-vst", "", kPlugCategEffect, 0},
        {kInstalled + "Nekobi-vst.so", "Nekobi-vst", "", kPlugCategSynth, 1},
        {kInstalled + "lsp-plugins/compressor-mono.so", "compressor-mono", "lsp-plugins",
         kPlugCategMastering, 0},
        {kInstalled + "lsp-plugins/comp-delay-stereo.so", "comp-delay-stereo", "lsp-plugins",
         kPlugCategRoomFx, 0},
    };
    for (const Expected& expected : table) {
        const PluginListEntry* entry = find(entries, expected.path);
        ASSERT_NE(entry, nullptr) << expected.path;
        EXPECT_EQ(entry->name, expected.name);
        EXPECT_EQ(entry->group, expected.group) << expected.path;
        EXPECT_EQ(entry->category, expected.category) << expected.path;
        EXPECT_EQ(entry->instrument, expected.instrument) << expected.path;
        EXPECT_EQ(entry->failed, 0) << expected.path;
        EXPECT_EQ(entry->subPluginId, -1);
        EXPECT_EQ(entry->found, 1);
        EXPECT_EQ(entry->enabled, 1);
        PluginInstance instance;
        // The recorded uniqueId must match what a fresh in-process load reports.
        ASSERT_EQ(instance.check(expected.path), kVstLoadOk);
        EXPECT_EQ(entry->uniqueId, instance.uniqueId()) << expected.path;
    }
    // A plug-in inside a .vst folder takes that folder's name as its group.
    const PluginListEntry* inFolder = find(entries, kInstalled + "ProM.vst/ProM.so");
    ASSERT_NE(inFolder, nullptr);
    EXPECT_EQ(inFolder->group, "ProM.vst");
    // The LSP core library has no entry point: nothing is recorded for it.
    EXPECT_EQ(find(entries, kInstalled + "lsp-plugins/lsp-plugins-vst2-1.2.5.so"), nullptr);
    for (const PluginListEntry& entry : entries)
        EXPECT_EQ(entry.failed, 0) << entry.path;

    // The list file holds the same entries.
    const PluginListContents stored = readPluginListFile(listFile);
    ASSERT_EQ(stored.status, PluginListStatus::Ok);
    ASSERT_EQ(stored.entries.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // found is not stored in the list file and reads back as 0, so it is cleared before
        // comparing.
        PluginListEntry expected = entries[i];
        expected.found = 0;
        EXPECT_EQ(stored.entries[i], expected) << i;
    }
}

TEST(PluginScanTest, FaultingPluginsAreRecordedAsFailedAndNuendoFilesSkipped) {
    testsupport::TestFolder folder;
    link(folder.path(), "crash.so", "tp_crash");
    link(folder.path(), "gain.so", "tp_gain");
    link(folder.path(), "hang.so", "tp_scan_hang");
    link(folder.path(), "noentry.so", "tp_no_entry");
    link(folder.path(), "NuendoCrash.so", "tp_crash");
    link(folder.path(), "nUeNdOHang.so", "tp_scan_hang");
    link(folder.path(), "synth.so", "tp_synth");
    link(folder.path(), "throw.so", "tp_throw");
    link(folder.path(), "readme.txt", "tp_crash");

    // The short limit applies to every file here, so hang.so is killed after two seconds.
    PluginScanner scanner(childChecker(kHangLimitMs));
    scanner.scanFolder(folder.path());

    struct Expected {
        std::string name;
        std::int32_t failed, instrument, category;
    };
    const Expected table[] = {
        {"crash", 1, 0, 0}, {"gain", 0, 0, kPlugCategEffect},
        {"hang", 1, 0, 0},  {"synth", 0, 1, kPlugCategSynth},
        {"throw", 1, 0, 0},
    };
    const auto& entries = scanner.entries();
    ASSERT_EQ(entries.size(), std::size(table));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, table[i].name);
        EXPECT_EQ(entries[i].path, folder.path() + "/" + table[i].name + ".so");
        EXPECT_EQ(entries[i].failed, table[i].failed) << table[i].name;
        EXPECT_EQ(entries[i].instrument, table[i].instrument) << table[i].name;
        EXPECT_EQ(entries[i].category, table[i].category) << table[i].name;
        EXPECT_EQ(entries[i].found, 1);
        if (table[i].failed) {
            EXPECT_EQ(entries[i].uniqueId, -1) << table[i].name;
        }
    }
}

// The scan is given a trailing slash and the shell sits one folder down, yet each path comes out
// as a single clean path. Each sub-plug-in gets an entry named vendor plus sub name, sharing the
// shell's path, uniqueId and initialDelay. A group takes at most 40 entries, so entries 41 to 45
// go to the vendor name with 1 appended; the folder name Shells is not used.
TEST(PluginScanTest, ShellWith45SubPluginsFillsGroupsOf40) {
    testsupport::TestFolder folder;
    ASSERT_EQ(::mkdir(folder.file("Shells").c_str(), 0700), 0);
    link(folder.file("Shells"), "shell.so", "tp_scan_shell45");

    PluginScanner scanner(childChecker(kTimeLimitMs));
    scanner.scanFolder(folder.path() + "/");
    const auto& entries = scanner.entries();
    ASSERT_EQ(entries.size(), 45u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        char sub[32];
        std::snprintf(sub, sizeof sub, "Sub %02zu", i + 1);
        EXPECT_EQ(entries[i].name, std::string("Scan Vendor ") + sub);
        EXPECT_EQ(entries[i].subPluginName, sub);
        EXPECT_EQ(entries[i].subPluginId, static_cast<std::int32_t>(0x53620000 + i + 1));
        EXPECT_EQ(entries[i].uniqueId, 0x5368656C);
        EXPECT_EQ(entries[i].initialDelay, 7);
        EXPECT_EQ(entries[i].path, folder.file("Shells/shell.so"));
        EXPECT_EQ(entries[i].group, i < 40 ? "Scan Vendor" : "Scan Vendor1") << i;
    }
}

// Two keys name the same folder, one with a trailing slash. The first build checks crash, gain,
// noentry and shell once, then noentry again under the second key: 5 checks.
TEST(PluginScanTest, SecondBuildWithTheListFileChecksOnlyUnrecordedFiles) {
    testsupport::TestFolder folder;
    ASSERT_EQ(::mkdir(folder.file("plugins").c_str(), 0700), 0);
    const std::string plugins = folder.file("plugins");
    link(plugins, "crash.so", "tp_crash");
    link(plugins, "gain.so", "tp_gain");
    link(plugins, "noentry.so", "tp_no_entry");
    link(plugins, "shell.so", "tp_scan_shell45");
    platform::Profile settings(folder.file("MirelvaTalk.ini"));
    ASSERT_TRUE(settings.writeString(platform::kVstSection, "VSTPath0", plugins + "/"));
    ASSERT_TRUE(settings.writeString(platform::kVstSection, "VSTPath1", plugins));
    const std::string listFile = folder.file("VSTList.dat");

    int firstChecks = 0;
    PluginScanner first(childChecker(kTimeLimitMs, &firstChecks));
    ASSERT_TRUE(first.build(true, settings, listFile, folder.file("VSTPlugins")));
    // The second key names the same folder: its files are known by then, except the one
    // without an entry point, which is never recorded.
    EXPECT_EQ(firstChecks, 5);
    // Two plain files (crash, gain) plus 45 shell sub-plug-ins; noentry adds nothing.
    EXPECT_EQ(first.entries().size(), 2u + 45u);

    int secondChecks = 0;
    PluginScanner second(childChecker(kTimeLimitMs, &secondChecks));
    ASSERT_TRUE(second.build(true, settings, listFile, folder.file("VSTPlugins")));
    // Everything recorded is reused, including the failed crash entry; only noentry is checked
    // again, once per key: 2.
    EXPECT_EQ(secondChecks, 2);
    std::vector<std::string> firstPaths, secondPaths;
    for (const auto& entry : first.entries())
        firstPaths.push_back(entry.path + "|" + entry.name + "|" + entry.group);
    for (const auto& entry : second.entries())
        secondPaths.push_back(entry.path + "|" + entry.name + "|" + entry.group);
    std::sort(firstPaths.begin(), firstPaths.end());
    std::sort(secondPaths.begin(), secondPaths.end());
    EXPECT_EQ(secondPaths, firstPaths);

    // A removed file leaves the list at the next build; shell sub-plug-ins stay.
    ASSERT_EQ(::unlink((plugins + "/gain.so").c_str()), 0);
    PluginScanner third(childChecker(kTimeLimitMs));
    ASSERT_TRUE(third.build(true, settings, listFile, folder.file("VSTPlugins")));
    EXPECT_EQ(find(third.entries(), plugins + "/gain.so"), nullptr);
    // gain.so is gone, leaving crash plus the 45 shell sub-plug-ins.
    EXPECT_EQ(third.entries().size(), 1u + 45u);
}

// A check counts for the file it saw: a file replaced since (an update, another package) is
// checked again at the next scan, and a check that only timed out is tried again too.
TEST(PluginScanTest, ReplacedFilesAndTimedOutChecksAreCheckedAgain) {
    testsupport::TestFolder folder;
    const std::string plugins = folder.file("plugins");
    ASSERT_EQ(::mkdir(plugins.c_str(), 0700), 0);
    const std::string updated = plugins + "/updated.so";
    // A real copy, not a link, so it can be replaced later by renaming another file over it.
    std::filesystem::copy_file(kPlugins + "tp_gain.so", updated);
    link(plugins, "hang.so", "tp_scan_hang");
    platform::Profile settings(folder.file("MirelvaTalk.ini"));
    ASSERT_TRUE(settings.writeString(platform::kVstSection, "VSTPath0", plugins));
    const std::string listFile = folder.file("VSTList.dat");

    std::vector<std::string> checked;
    const PluginChecker checker = [&](const std::string& path) {
        checked.push_back(path);
        return checkPluginInChild(path, kHangLimitMs);
    };
    PluginScanner first(checker);
    ASSERT_TRUE(first.build(true, settings, listFile, folder.file("VSTPlugins")));
    EXPECT_EQ(find(first.entries(), updated)->failed, 0);
    EXPECT_EQ(find(first.entries(), plugins + "/hang.so")->failed, 1);

    // The same file: only the timed-out one is checked again.
    checked.clear();
    PluginScanner second(checker);
    ASSERT_TRUE(second.build(true, settings, listFile, folder.file("VSTPlugins")));
    // updated.so is unchanged and passed, so it is not checked; hang.so only timed out, so it is.
    EXPECT_EQ(checked, std::vector<std::string>{plugins + "/hang.so"});

    // The file replaced by one that crashes in its entry point: checked again, and failed.
    const std::string next = plugins + "/next.tmp";
    std::filesystem::copy_file(kPlugins + "tp_crash.so", next);
    // rename puts a different file at the same path, which the next scan must treat as unchecked.
    ASSERT_EQ(::rename(next.c_str(), updated.c_str()), 0);
    ::unlink((plugins + "/hang.so").c_str());
    checked.clear();
    PluginScanner third(checker);
    ASSERT_TRUE(third.build(true, settings, listFile, folder.file("VSTPlugins")));
    // hang.so was removed, so only the replaced file is checked, and it now fails because its
    // entry point crashes.
    EXPECT_EQ(checked, std::vector<std::string>{updated});
    EXPECT_EQ(find(third.entries(), updated)->failed, 1);
}

// The Shift key held down: no folder is scanned, so only shell sub-plug-ins survive the build.
TEST(PluginScanTest, SkippedFoldersLeaveOnlyShellSubPlugins) {
    // Returning true for every folder makes the scanner skip them all, as with Shift held down.
    struct HoldShift : PluginScanObserver {
        bool skipFolder(const std::string&) override { return true; }
    };
    testsupport::TestFolder folder;
    link(folder.path(), "gain.so", "tp_gain");
    link(folder.path(), "shell.so", "tp_scan_shell45");
    platform::Profile settings(folder.file("MirelvaTalk.ini"));
    ASSERT_TRUE(settings.writeString(platform::kVstSection, "VSTPath0", folder.path()));
    const std::string listFile = folder.file("VSTList.dat");
    PluginScanner first(childChecker(kTimeLimitMs));
    ASSERT_TRUE(first.build(true, settings, listFile, folder.file("VSTPlugins")));
    ASSERT_EQ(first.entries().size(), 1u + 45u);

    int checks = 0;
    HoldShift shift;
    PluginScanner second(childChecker(kTimeLimitMs, &checks));
    second.setObserver(&shift);
    ASSERT_TRUE(second.build(true, settings, listFile, folder.file("VSTPlugins")));
    // No folder is scanned, so nothing is checked; the 45 sub-plug-ins come from the list file of
    // the first build, and gain.so is dropped.
    EXPECT_EQ(checks, 0);
    EXPECT_EQ(second.entries().size(), 45u);
    EXPECT_EQ(find(second.entries(), folder.file("gain.so")), nullptr);
    // The list file is written again with only what survived the skipped build.
    EXPECT_EQ(readPluginListFile(listFile).entries.size(), 45u);
}

}  // namespace
}  // namespace mirelva::vsthost

#endif
