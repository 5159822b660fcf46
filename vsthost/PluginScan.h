#pragma once

// Building the plug-in list: the stored list file, a scan of the configured plug-in folders and
// of the program's "VSTPlugins" folder, and the check-load of every file met for the first time.
// The check-load runs in a child process by default, so a plug-in that crashes or hangs while
// it is being checked is recorded as failed and the program goes on.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Profile.h"
#include "vsthost/PluginList.h"

namespace mirelva::vsthost {

// Shell sub-plug-ins per menu group before the next numbered group is used.
inline constexpr std::size_t kShellGroupSize = 40;
// Settings keys "VSTPath0" .. "VSTPath31" in section "VST".
inline constexpr int kPluginFolderKeys = 32;

// What one check-load learns about a file.
struct CheckedPlugin {
    int result = -1;  // VstLoadResult
    std::int32_t uniqueId = -1;
    std::int32_t category = 0;
    std::int32_t initialDelay = 0;
    bool instrument = false;
    std::string vendor;  // UTF-8
    // A shell's sub-plug-ins in the order reported: name (UTF-8) and ID.
    std::vector<std::pair<std::string, std::int32_t>> subPlugins;
    // The child was killed at its time limit: the plug-in hung, or the machine was too busy.
    // Such a failure is not kept past this session: the next scan checks the file again.
    bool timedOut = false;

    bool operator==(const CheckedPlugin& other) const;
    bool operator!=(const CheckedPlugin& other) const { return !(*this == other); }
};

// Check-loads `path` in this process, asks the shell for its sub-plug-ins when the plug-in is
// a shell and no instrument, and unloads it. An effect is then opened fully, started and given a
// few blocks of silence to process, so that one faulting there is caught by the check too (its
// result is then kVstLoadBadEffect).
CheckedPlugin checkPluginInProcess(const std::string& path);

// The same in a forked child that reports over a pipe. A child that dies, hangs past
// `timeLimitMs` (it is then killed with its process group and `timedOut` is set) or reports
// garbage gives result kVstLoadBadEffect, the result of a plug-in that faults inside the check.
// When no child can be started the result is kVstLoadNoLibrary (nothing is recorded).
CheckedPlugin checkPluginInChild(const std::string& path, int timeLimitMs);

inline constexpr int kDefaultCheckTimeLimitMs = 30000;

using PluginChecker = std::function<CheckedPlugin(const std::string& path)>;

// Hooks for the caller's user interface (the wait window and the Shift key).
class PluginScanObserver {
  public:
    virtual ~PluginScanObserver() = default;
    // True skips the folder (the Shift key is held down).
    virtual bool skipFolder(const std::string& /*folder*/) { return false; }
    virtual void folderStarted(const std::string& /*folder*/) {}
    // Called before each file is looked at; the caller may run pending window messages.
    virtual void checkingFile(const std::string& /*fileName*/) {}
    virtual void folderFinished(const std::string& /*folder*/) {}
};

// The configured plug-in folders: the non-empty "VSTPath%d" values in key order, each with a
// trailing '/'.
std::vector<std::string> configuredPluginFolders(const platform::Profile& settings);
// Writes the folders (a slash ensured at the end) to the folder keys in order, and empties the
// keys after them; at most as many folders as there are keys are kept.
bool writePluginFolders(platform::Profile& settings, const std::vector<std::string>& folders);

class PluginScanner {
  public:
    // The checker defaults to checkPluginInChild with kDefaultCheckTimeLimitMs.
    PluginScanner();
    explicit PluginScanner(PluginChecker checker);

    void setObserver(PluginScanObserver* observer) { m_observer = observer; }

    const std::vector<PluginListEntry>& entries() const { return m_entries; }

    // Rebuilds the list: optionally the list file, the configured folders, `vstPluginsFolder`
    // when it exists, drops ordinary entries not met, and rewrites the list file.
    // Returns false when the list file could not be written (the list is built all the same).
    bool build(bool readListFile, const platform::Profile& settings, const std::string& listFile,
               const std::string& vstPluginsFolder);

    // Checks a file met outside the scanned folders (a project's plug-in from another
    // machine, a path added by hand), or one that changed since it was checked, as the scan
    // checks one, adds it to the list, rewrites the list file and returns the file's entries
    // (none when it is no plug-in).
    std::vector<PluginListEntry> learnFile(const std::string& path, const std::string& listFile);

    // The steps of build(), usable one by one.
    void clear() { m_entries.clear(); }
    void readListFile(const std::string& listFile);
    void scanFolder(const std::string& folder);
    void checkFile(const std::string& path, const std::string& fileName, const std::string& group);
    void dropEntriesNotFound();
    bool writeListFile(const std::string& listFile) const;

  private:
    std::string shellGroup(const std::string& vendor) const;

    PluginChecker m_checker;
    PluginScanObserver* m_observer = nullptr;
    std::vector<PluginListEntry> m_entries;
};

}  // namespace mirelva::vsthost
