// Importing a text file as the text of the document's one sentence row, and the one decoder of
// text files that the import and the renderer share.
#pragma once

#include <string>
#include <string_view>

#include "platform/Files.h"

namespace mirelva::platform {
class Prompter;
}
namespace mirelva::session {
class EditorSession;
}

namespace mirelva::document {

struct OverlongRow;

inline constexpr const char* kTextTooLongMessage = "1800文字以上の文章は取り扱えません。";

// How the bytes of a text file are taken.
enum class TextEncoding {
    Cp932,    // the program's code page, the usual Windows text file
    Utf8,     // starts with EF BB BF, or has no byte-order mark and looks like UTF-8
    Utf16le,  // starts with the byte-order mark FF FE
    Utf16be,  // starts with the byte-order mark FE FF
};

// Why the bytes of a text file were refused.
enum class TextFault {
    None,
    Undecodable,    // not text in the encoding, or text that would not give the same bytes back
    ZeroCharacter,  // a NUL, which no text holds
};

struct TextFileDecoding {
    TextEncoding encoding = TextEncoding::Utf8;
    std::u16string text;  // the whole text without its byte-order mark; empty on a fault
    TextFault fault = TextFault::None;
    // The line of the first fault, from 1: one more than the line feeds (U+000A characters of
    // the encoding, so in UTF-16 whole code units, never a byte of another character) before
    // the first byte or code unit that fails.
    int faultLine = 0;
    bool ok() const { return fault == TextFault::None; }
};

// Decodes a whole text file. A byte-order mark decides the encoding (FF FE UTF-16LE, FE FF
// UTF-16BE, EF BB BF UTF-8). Without one, valid UTF-8 is always read as UTF-8; bytes that are
// not valid UTF-8 are read as CP932, unless they are mostly UTF-8 (more valid three- and
// four-byte sequences, the form of Japanese text in UTF-8, than broken places), which makes
// them damaged UTF-8, refused rather than read as CP932 garbage. The text must give back
// exactly the file's bytes when encoded again (after the mark), so nothing is lost or replaced
// silently; CP932 codes that have a second, preferred code for the same character are refused
// too. A NUL anywhere is refused.
TextFileDecoding decodeTextFile(std::string_view bytes);

// The editor's message for a file refused by decodeTextFile, naming the file and the line.
std::string textFaultMessage(const std::string& path, const TextFileDecoding& decoding);

// The editor's message for a text or project file that could not be read, naming the file;
// empty when the failure is not reported (the file cannot be opened or read).
std::string fileReadMessage(const std::string& path, platform::FileReadError error);

// The editor's message for a project refused because a row is longer than a row takes.
std::string overlongRowMessage(const std::string& path, const OverlongRow& overlong);

// The editor's message for a file that is not written because of what is at its path (a
// device, FIFO or folder, or a link another user planted), naming the file; empty for None.
std::string writeRefusalMessage(const std::string& path, platform::WriteRefusal refusal);

// Clears the rows and the pitch editor and sets the file's text as the one row's text. Text
// that decodeTextFile refuses shows textFaultMessage; text of 1800 characters or more shows
// kTextTooLongMessage; either leaves the row empty and still counts as imported. False when
// the file cannot be read, nothing changed then; a file that is too large or not a regular
// file is reported with fileReadMessage first.
bool importText(const std::string& path, session::EditorSession& session,
                platform::Prompter& prompter);

}  // namespace mirelva::document
