/*
 * Reads and writes the binary plug-in list, plus a text file beside it that records file
 * identities keyed by path. parsePluginList walks the bytes through a bounds-checked Reader, one
 * entry at a time through readEntry. serializePluginList writes the same field order back at the
 * current version. readPluginListFile parses the list, then attaches identities from the companion
 * file to entries whose path matches exactly. writePluginListFile writes the list first and the
 * identities second, replacing each file whole.
 */
#include "vsthost/PluginList.h"

#include "platform/Profile.h"
#include "platform/Text.h"
#include "vsthost/BankFileBytes.h"

#include <sys/stat.h>

#include <map>
#include <optional>
#include <sstream>

namespace mirelva::vsthost {

namespace {

using bytes::Reader;

// Smallest stored entry: five texts of length 0 and six integers.
constexpr size_t kMinEntrySize = 5 * 4 + 6 * 4;

// Reads a big-endian count of UTF-16 code units, then twice that many bytes; a count of 3 takes 6
// bytes. A negative count, or one whose bytes exceed what is left, fails before anything is taken,
// and `out` stays untouched.
bool readText16(Reader& in, std::u16string& out) {
    int32_t count = 0;
    std::string_view raw;
    if (!in.i32be(count) || count < 0 || !bytes::fits(uint64_t(count), 2, in.remaining()) ||
        !in.bytes(size_t(count) * 2, raw)) {
        return false;
    }
    out = platform::utf16FromLeBytes(raw);
    return true;
}

// Fails exactly when readText16 fails; otherwise stores the text converted to UTF-8.
bool readText(Reader& in, std::string& out) {
    std::u16string text;
    if (!readText16(in, text)) {
        return false;
    }
    out = platform::utf16ToUtf8(text);
    return true;
}

// The count written is in UTF-16 code units, not bytes, matching what readText16 doubles back into
// a byte length.
void putText16(std::string& out, std::u16string_view text) {
    bytes::putI32be(out, int32_t(text.size()));
    out += platform::utf16ToLeBytes(text);
}

void putText(std::string& out, std::string_view utf8) {
    putText16(out, platform::utf8ToUtf16(utf8));
}

// Fields follow the file's order, which differs from the struct's: group comes after three
// integers, not with the other texts. On failure `e` may be half filled; the caller discards it.
bool readEntry(Reader& in, int32_t version, PluginListEntry& e) {
    if (!readText(in, e.name) || !readText(in, e.path) || !readText(in, e.subPluginName) ||
        !in.i32be(e.instrument) || !in.i32be(e.subPluginId) || !in.i32be(e.uniqueId) ||
        !readText(in, e.group) || !in.i32be(e.category) || !in.i32be(e.enabled) ||
        !in.i32be(e.initialDelay)) {
        return false;
    }
    // Any version above 205 carries the failed field, so a list of version 205 or lower leaves
    // failed at its default of 0.
    if (version > kPluginListVersionWithoutFailed && !in.i32be(e.failed)) {
        return false;
    }
    return true;
}

}  // namespace

// Compares every stored field and found, but not identity, so entries for the same file checked at
// different times still compare equal.
bool PluginListEntry::operator==(const PluginListEntry& o) const {
    return name == o.name && path == o.path && group == o.group &&
           subPluginName == o.subPluginName && subPluginId == o.subPluginId &&
           uniqueId == o.uniqueId && instrument == o.instrument && category == o.category &&
           found == o.found && enabled == o.enabled && initialDelay == o.initialDelay &&
           failed == o.failed;
}

PluginListContents parsePluginList(std::string_view data) {
    PluginListContents result;
    Reader in(data);
    std::u16string head;
    // Status is still Foreign here; only a readable head equal to kPluginListHead moves it on.
    if (!readText16(in, head) || head != kPluginListHead) {
        return result;
    }
    int32_t count = 0;
    // From here every early return reports Damaged, keeping only the entries already read whole.
    // The version itself is not checked against known values.
    result.status = PluginListStatus::Damaged;
    if (!in.i32be(result.version) || !in.i32be(count) || count < 0) {
        return result;
    }
    // The count is checked against the bytes left before anything is reserved for it.
    if (!bytes::fits(uint64_t(count), kMinEntrySize, in.remaining())) {
        return result;
    }
    result.entries.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        PluginListEntry entry;
        // A short entry ends the loop: with count 3 and the third entry cut off, two entries come
        // back with status Damaged.
        if (!readEntry(in, result.version, entry)) {
            return result;
        }
        result.entries.push_back(std::move(entry));
    }
    result.status = PluginListStatus::Ok;
    return result;
}

// Always writes version 206 and the failed field, whatever version was read; found and identity
// are never part of these bytes.
std::string serializePluginList(const std::vector<PluginListEntry>& entries) {
    std::string out;
    putText16(out, kPluginListHead);
    bytes::putI32be(out, kPluginListVersion);
    bytes::putI32be(out, int32_t(entries.size()));
    for (const PluginListEntry& e : entries) {
        putText(out, e.name);
        putText(out, e.path);
        putText(out, e.subPluginName);
        bytes::putI32be(out, e.instrument);
        bytes::putI32be(out, e.subPluginId);
        bytes::putI32be(out, e.uniqueId);
        putText(out, e.group);
        bytes::putI32be(out, e.category);
        bytes::putI32be(out, e.enabled);
        bytes::putI32be(out, e.initialDelay);
        bytes::putI32be(out, e.failed);
    }
    return out;
}

// Follows links as stat does; any stat failure, such as a missing file, gives nothing.
std::optional<PluginFileIdentity> pluginFileIdentity(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    // Times become whole nanoseconds: 2 s and 5 ns give 2000000005.
    auto ns = [](const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return PluginFileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size),
                              ns(st.st_mtim), ns(st.st_ctim)};
}

// Replaces a trailing ".dat" (case-sensitive) with ".ids": "/p/VSTList.dat" gives
// "/p/VSTList.ids", while "list" and "list.DAT" just gain ".ids".
std::string pluginIdentityFile(const std::string& listFile) {
    const std::string dat = ".dat";
    const bool endsWithDat = listFile.size() >= dat.size() &&
                             listFile.compare(listFile.size() - dat.size(), dat.size(), dat) == 0;
    return (endsWithDat ? listFile.substr(0, listFile.size() - dat.size()) : listFile) + ".ids";
}

namespace {

constexpr std::string_view kIdentityHead = "MirelvaTalk plug-in files 1";

// A missing file or a wrong head gives an empty map. After the head, lines go in pairs of numbers
// then path. A pair whose numbers do not parse is skipped without shifting the pairing, a lone
// last line is ignored, and a path seen twice keeps its later identity.
std::map<std::string, PluginFileIdentity> readIdentities(const std::string& path) {
    std::map<std::string, PluginFileIdentity> identities;
    const std::optional<std::string> text = platform::readWholeFile(path);
    if (!text) {
        return identities;
    }
    const std::vector<std::string_view> lines = platform::splitLines(*text);
    if (lines.empty() || lines[0] != kIdentityHead) {
        return identities;
    }
    for (size_t i = 1; i + 1 < lines.size(); i += 2) {
        PluginFileIdentity id;
        std::istringstream numbers{std::string(lines[i])};
        if (numbers >> id.device >> id.inode >> id.size >> id.modifiedNs >> id.changedNs) {
            identities[std::string(lines[i + 1])] = id;
        }
    }
    return identities;
}

// The head line is always written, and entries without an identity are left out. Sub-plug-in
// entries of one shell share a path, so that path may appear several times with the same identity.
std::string identityText(const std::vector<PluginListEntry>& entries) {
    std::ostringstream out;
    out << kIdentityHead << "\n";
    for (const PluginListEntry& e : entries) {
        // A path with a line break cannot be told apart from the next line: it is checked again.
        if (e.identity && e.path.find_first_of("\r\n") == std::string::npos) {
            out << e.identity->device << ' ' << e.identity->inode << ' ' << e.identity->size << ' '
                << e.identity->modifiedNs << ' ' << e.identity->changedNs << "\n"
                << e.path << "\n";
        }
    }
    return out.str();
}

}  // namespace

// An unreadable file gives default contents with status Foreign. A Damaged list still gets
// identities for the entries it read. Matching uses the exact path string, so a path differing
// only in case gets no identity.
PluginListContents readPluginListFile(const std::string& path) {
    std::optional<std::string> data = platform::readWholeFile(path);
    PluginListContents contents = data ? parsePluginList(*data) : PluginListContents{};
    if (!contents.entries.empty()) {
        const std::map<std::string, PluginFileIdentity> identities =
            readIdentities(pluginIdentityFile(path));
        for (PluginListEntry& entry : contents.entries) {
            if (auto found = identities.find(entry.path); found != identities.end()) {
                entry.identity = found->second;
            }
        }
    }
    return contents;
}

// False when either write fails; if the list cannot be written, the identity file is left as it
// was.
bool writePluginListFile(const std::string& path, const std::vector<PluginListEntry>& entries) {
    // The list first: identities that no longer match it only cost a check of those files
    // again, while a list older than its identities would vouch for files it never saw.
    return platform::writeFileAtomically(path, serializePluginList(entries)) &&
           platform::writeFileAtomically(pluginIdentityFile(path), identityText(entries));
}

}  // namespace mirelva::vsthost
