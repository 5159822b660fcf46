// Importing a text file as the text of the document's one sentence row.
#pragma once

#include <string>
#include <string_view>

namespace mirelva::platform {
class Prompter;
}
namespace mirelva::synthesis {
class EditorSession;
}

namespace mirelva::document {

inline constexpr const char* kTextTooLongMessage = "1800文字以上の文章は取り扱えません。";

// How the bytes of a text file are taken.
enum class TextEncoding {
    Cp932,    // the program's code page, the usual Windows text file
    Utf16le,  // starts with the byte-order mark FF FE
    Utf8,     // starts with EF BB BF, or is valid UTF-8 throughout
};

// UTF-16LE when the bytes start with FF FE; UTF-8 when they start with its byte-order mark or
// are valid UTF-8 throughout (plain ASCII reads the same either way); otherwise CP932.
TextEncoding detectTextEncoding(std::string_view bytes);

// The row text of the bytes in that encoding, up to the first zero character, and whether it
// gives the bytes back exactly when encoded again (after a byte-order mark, which it keeps).
struct DecodedText {
    std::u16string text;
    bool roundTrips = false;
};
DecodedText decodeText(std::string_view bytes, TextEncoding encoding);

// Clears the rows and the pitch editor and sets the text as the one row's text. Text of 1800
// characters or more, or text that does not come back byte for byte, shows
// kTextTooLongMessage and leaves the row empty; that still counts as imported. False only when
// the file cannot be read (nothing is changed then).
bool importText(const std::string& path, synthesis::EditorSession& session,
                platform::Prompter& prompter);

}  // namespace mirelva::document
