/*
 * Reads and writes dictionary descriptors: a fixed 128-byte little-endian header, handled by the
 * byte helpers, followed by "key=value" text lines kept in a map. readDescriptor checks the magic,
 * version and kind before it fills a Descriptor. writeDescriptor builds the same layout from one.
 * Descriptor::path resolves a stored value against the descriptor file's own folder.
 */
#include "engine/Descriptor.h"

#include "platform/Profile.h"
#include "platform/Text.h"

#include <cstring>

namespace mirelva::engine {
namespace {

// Builds the value least significant byte first; the caller must make four bytes readable at p.
uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const unsigned char* p) {
    return uint16_t(p[0] | p[1] << 8);
}
void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    }
}
void put16(std::string& s, size_t at, uint16_t v) {
    s[at] = char(v & 0xFF);
    s[at + 1] = char(v >> 8);
}

}  // namespace

// Values starting with '/' are returned unchanged; others get the descriptor's folder prefixed,
// e.g. "v.htsvoice" with "dic/a.DIC" gives "dic/v.htsvoice", and with "a.DIC" gives
// "./v.htsvoice".
std::string Descriptor::path(const std::string& key, const std::string& descriptorPath) const {
    auto it = values.find(key);
    if (it == values.end() || it->second.empty()) {
        return {};
    }
    if (it->second[0] == '/') {
        return it->second;
    }
    size_t slash = descriptorPath.rfind('/');
    std::string folder = slash == std::string::npos ? "./" : descriptorPath.substr(0, slash + 1);
    return folder + it->second;
}

std::optional<Descriptor> readDescriptor(const std::string& path, int expectedKind,
                                         std::string* error) {
    auto fail = [&](const std::string& what) -> std::optional<Descriptor> {
        if (error) {
            *error = path + ": " + what;
        }
        return std::nullopt;
    };
    auto bytes = platform::readWholeFile(path);
    if (!bytes) {
        return fail("cannot be read");
    }
    // The size check comes first, so every header read below, the last at offset 92, stays inside
    // the buffer.
    if (bytes->size() < Descriptor::kHeaderSize || bytes->compare(0, 4, "SB3D") != 0) {
        return fail("not a dictionary descriptor");
    }
    const auto* h = reinterpret_cast<const unsigned char*>(bytes->data());
    if (le16(h + 4) != 1) {
        return fail("unknown descriptor version");
    }
    Descriptor d;
    d.kind = le16(h + 6);
    if (expectedKind != 0 && d.kind != expectedKind) {
        return fail("a descriptor of another kind");
    }
    d.sampleRate = le32(h + 8);
    // Stops at 80 bytes, so a name that fills its field with no zero byte stays inside it.
    d.name.assign(reinterpret_cast<const char*>(h + 12),
                  strnlen(reinterpret_cast<const char*>(h + 12), 80));
    d.basePitch64 = le16(h + 92);
    // Only wave descriptors (kind 3) have their sample rate checked.
    if (d.kind == 3 && (d.sampleRate < 8000 || d.sampleRate > 192000)) {
        return fail("unusable sample rate");
    }
    for (std::string_view view :
         platform::splitLines(std::string_view(*bytes).substr(Descriptor::kHeaderSize))) {
        std::string line(view);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        size_t eq = line.find('=');
        // An entry with no '=', an empty key or a zero byte fails the whole read instead of being
        // skipped.
        if (eq == std::string::npos || eq == 0 || line.find('\0') != std::string::npos) {
            return fail("damaged entry \"" + line.substr(0, 40) + "\"");
        }
        // A repeated key keeps its last value.
        d.values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return d;
}

bool writeDescriptor(const std::string& path, const Descriptor& d) {
    std::string out(Descriptor::kHeaderSize, '\0');
    out.replace(0, 4, "SB3D");
    put16(out, 4, 1);
    put16(out, 6, uint16_t(d.kind));
    put32(out, 8, d.sampleRate);
    // At most 79 bytes are copied, so the 80-byte field always keeps a terminating zero.
    out.replace(12, std::min<size_t>(d.name.size(), 79), d.name.substr(0, 79));
    put16(out, 92, d.basePitch64);
    // Entries come out in the map's sorted key order, not the order the file was read in.
    for (const auto& [key, value] : d.values) {
        out += key + "=" + value + "\n";
    }
    return platform::writeFileAtomically(path, out);
}

}  // namespace mirelva::engine
