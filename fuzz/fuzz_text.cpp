// Reads arbitrary bytes as a text file for the import and the renderer: a decoded text must
// give the same bytes back, a refusal must name a line inside the file, and neither may read
// past the input.
#include "document/TextImport.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const mirelva::document::TextFileDecoding decoded = mirelva::document::decodeTextFile(bytes);
    if (!decoded.ok()) {
        if (!decoded.text.empty() || decoded.faultLine < 1 ||
            std::size_t(decoded.faultLine) > size + 1)
            std::abort();
        return 0;
    }
    // Every character came from at least one byte.
    if (decoded.text.size() > size)
        std::abort();
    if (decoded.encoding == mirelva::document::TextEncoding::Utf8 &&
        bytes.substr(0, 3) != "\xEF\xBB\xBF" &&
        mirelva::platform::utf16ToUtf8(decoded.text) != bytes)
        std::abort();
    return 0;
}
