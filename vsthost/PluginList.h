#pragma once

// The plug-in list file "VSTList.dat": the head text "[VST List Ver2.03T]", the format version,
// the entry count and the entries. Integers are 32-bit signed big-endian; a text is a 32-bit
// character count followed by that many UTF-16LE characters, without terminator. Version 206
// adds the "failed" field to every entry; version 205 files are read without it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelva::vsthost {

inline constexpr std::u16string_view kPluginListHead = u"[VST List Ver2.03T]";
inline constexpr int32_t kPluginListVersion = 206;
inline constexpr int32_t kPluginListVersionWithoutFailed = 205;

// What a plug-in file was when it was checked: a check counts only for the same file, so one
// replaced since (an update, another package) is checked again before it is loaded.
struct PluginFileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;  // the inode's change time, which copying cannot set back

    bool operator==(const PluginFileIdentity& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modifiedNs == o.modifiedNs && changedNs == o.changedNs;
    }
    bool operator!=(const PluginFileIdentity& o) const { return !(*this == o); }
};

// The identity of the file at `path` (links followed); nothing when it cannot be looked at.
std::optional<PluginFileIdentity> pluginFileIdentity(const std::string& path);

// One loadable plug-in, or one sub-plug-in of a shell plug-in. Texts are UTF-8.
struct PluginListEntry {
    std::string name;           // display name
    std::string path;           // full path of the plug-in file
    std::string group;          // menu group; empty for files directly in a scanned folder
    std::string subPluginName;  // a shell's sub-plug-in: its name; else empty
    int32_t subPluginId = -1;   // a shell's sub-plug-in: the ID to request; else -1
    int32_t uniqueId = -1;      // -1 when unknown
    int32_t instrument = 0;     // 1 = instrument
    int32_t category = 0;       // effGetPlugCategory at check time
    int32_t found = 0;          // met by the current scan; never stored
    int32_t enabled = 1;
    int32_t initialDelay = 0;
    int32_t failed = 0;  // 1 = has an entry point but could not be opened
    // The file as it was checked; kept beside the list file, not in it. Nothing when unknown
    // (the file is then checked again) or when its check only timed out.
    std::optional<PluginFileIdentity> identity;

    bool operator==(const PluginListEntry& other) const;
    bool operator!=(const PluginListEntry& other) const { return !(*this == other); }
};

enum class PluginListStatus {
    Ok,
    Foreign,  // empty, or the first text is not the head
    Damaged,  // truncated or inconsistent after the head; `entries` holds the whole ones before
};

struct PluginListContents {
    PluginListStatus status = PluginListStatus::Foreign;
    int32_t version = 0;
    std::vector<PluginListEntry> entries;  // found = 0 in every entry read
};

// Reads the bytes of a list file. Nothing is read past the input; counts and text lengths
// larger than the remaining bytes make the list Damaged.
PluginListContents parsePluginList(std::string_view data);

// The bytes of a list file of version 206 with the given entries, in order (the caller picks
// which entries are stored).
std::string serializePluginList(const std::vector<PluginListEntry>& entries);

// The same on files; a file that cannot be read gives a Foreign list. Writing replaces the
// file as a whole and returns false on failure. The entries' identities go to a file of their
// own beside the list (pluginIdentityFile), so the list file keeps its format; reading takes
// them back for the paths whose identity it holds.
PluginListContents readPluginListFile(const std::string& path);
bool writePluginListFile(const std::string& path, const std::vector<PluginListEntry>& entries);

// "VSTList.ids" beside "VSTList.dat": a head line, then per checked file a line
// "<device> <inode> <size> <modified ns> <changed ns>" and a line with its path.
std::string pluginIdentityFile(const std::string& listFile);

}  // namespace mirelva::vsthost
