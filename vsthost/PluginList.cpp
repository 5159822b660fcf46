#include "vsthost/PluginList.h"

#include "platform/Profile.h"
#include "platform/Text.h"
#include "vsthost/BankFileBytes.h"

#include <optional>

namespace mirelva::vsthost {

namespace {

using bytes::Reader;

// Smallest stored entry: five texts of length 0 and six integers.
constexpr size_t kMinEntrySize = 5 * 4 + 6 * 4;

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

bool readText(Reader& in, std::string& out) {
    std::u16string text;
    if (!readText16(in, text)) {
        return false;
    }
    out = platform::utf16ToUtf8(text);
    return true;
}

void putText16(std::string& out, std::u16string_view text) {
    bytes::putI32be(out, int32_t(text.size()));
    out += platform::utf16ToLeBytes(text);
}

void putText(std::string& out, std::string_view utf8) {
    putText16(out, platform::utf8ToUtf16(utf8));
}

bool readEntry(Reader& in, int32_t version, PluginListEntry& e) {
    if (!readText(in, e.name) || !readText(in, e.path) || !readText(in, e.subPluginName) ||
        !in.i32be(e.instrument) || !in.i32be(e.subPluginId) || !in.i32be(e.uniqueId) ||
        !readText(in, e.group) || !in.i32be(e.category) || !in.i32be(e.enabled) ||
        !in.i32be(e.initialDelay)) {
        return false;
    }
    if (version > kPluginListVersionWithoutFailed && !in.i32be(e.failed)) {
        return false;
    }
    return true;
}

}  // namespace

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
    if (!readText16(in, head) || head != kPluginListHead) {
        return result;
    }
    int32_t count = 0;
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
        if (!readEntry(in, result.version, entry)) {
            return result;
        }
        result.entries.push_back(std::move(entry));
    }
    result.status = PluginListStatus::Ok;
    return result;
}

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

PluginListContents readPluginListFile(const std::string& path) {
    std::optional<std::string> data = platform::readWholeFile(path);
    return data ? parsePluginList(*data) : PluginListContents{};
}

bool writePluginListFile(const std::string& path, const std::vector<PluginListEntry>& entries) {
    return platform::writeFileAtomically(path, serializePluginList(entries));
}

}  // namespace mirelva::vsthost
