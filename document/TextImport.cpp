#include "document/TextImport.h"

#include <algorithm>

#include "platform/Profile.h"
#include "platform/Prompter.h"
#include "platform/Text.h"
#include "synthesis/RowLimits.h"
#include "synthesis/session/EditorSession.h"

namespace mirelva::document {

namespace {

constexpr std::string_view kUtf16Mark = "\xFF\xFE";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool startsWith(std::string_view bytes, std::string_view mark) {
    return bytes.substr(0, mark.size()) == mark;
}

}  // namespace

TextEncoding detectTextEncoding(std::string_view bytes) {
    if (startsWith(bytes, kUtf16Mark))
        return TextEncoding::Utf16le;
    if (startsWith(bytes, kUtf8Mark))
        return TextEncoding::Utf8;
    // Malformed sequences come back as U+FFFD, which does not encode to the same bytes.
    return platform::utf16ToUtf8(platform::utf8ToUtf16(bytes)) == bytes ? TextEncoding::Utf8
                                                                        : TextEncoding::Cp932;
}

DecodedText decodeText(std::string_view bytes, TextEncoding encoding) {
    DecodedText decoded;
    switch (encoding) {
        case TextEncoding::Utf16le: {
            const std::string_view body = bytes.substr(kUtf16Mark.size());
            decoded.text = platform::utf16FromLeBytes(body);
            decoded.text.erase(std::min(decoded.text.find(u'\0'), decoded.text.size()));
            decoded.roundTrips = platform::utf16ToLeBytes(decoded.text) == body;
            break;
        }
        case TextEncoding::Utf8: {
            const std::string_view body =
                startsWith(bytes, kUtf8Mark) ? bytes.substr(kUtf8Mark.size()) : bytes;
            const std::string_view text = body.substr(0, body.find('\0'));
            decoded.text = platform::utf8ToUtf16(text);
            decoded.roundTrips = platform::utf16ToUtf8(decoded.text) == body;
            break;
        }
        case TextEncoding::Cp932: {
            const std::string_view text = bytes.substr(0, bytes.find('\0'));
            decoded.text = platform::cp932ToUtf16(text);
            decoded.roundTrips = platform::utf16ToCp932(decoded.text) == bytes;
            break;
        }
    }
    return decoded;
}

bool importText(const std::string& path, synthesis::EditorSession& session,
                platform::Prompter& prompter) {
    const std::optional<std::string> bytes = platform::readWholeFile(path);
    if (!bytes)
        return false;

    session.clearRows();
    const DecodedText decoded = decodeText(*bytes, detectTextEncoding(*bytes));
    if (decoded.text.size() <= synthesis::kMaxRowChars && decoded.roundTrips) {
        session.setRowText(0, decoded.text);
    } else {
        prompter.message(kTextTooLongMessage);
    }
    return true;
}

}  // namespace mirelva::document
