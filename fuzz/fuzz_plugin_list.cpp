// Reads arbitrary bytes as a plug-in list file; the entries read must be written and read
// back unchanged, and a written list must read back to the same bytes.
#include "vsthost/PluginList.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace mirelva::vsthost;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    PluginListContents read = parsePluginList(bytes);
    if (read.status == PluginListStatus::Foreign && !read.entries.empty()) {
        std::abort();
    }
    const std::string written = serializePluginList(read.entries);
    PluginListContents again = parsePluginList(written);
    if (again.status != PluginListStatus::Ok || again.version != kPluginListVersion ||
        again.entries.size() != read.entries.size()) {
        std::abort();
    }
    if (serializePluginList(again.entries) != written) {
        std::abort();
    }
    return 0;
}
