#include "document/TextImport.h"

#include "document/ProjectFile.h"

#include <algorithm>
#include <cstdint>

#include "platform/Prompter.h"
#include "platform/Text.h"
#include "session/EditorSession.h"
#include "synthesis/RowLimits.h"

namespace mirelva::document {

namespace {

constexpr std::string_view kUtf16leMark = "\xFF\xFE";
constexpr std::string_view kUtf16beMark = "\xFE\xFF";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::size_t kNone = std::string_view::npos;

bool startsWith(std::string_view bytes, std::string_view mark) {
    return bytes.substr(0, mark.size()) == mark;
}

bool inRange(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// The length of the well-formed UTF-8 sequence at `at` (no overlong forms, surrogates or
// values past U+10FFFF), or 0 when there is none.
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t at) {
    auto byte = [&](std::size_t i) {
        return at + i < bytes.size() ? static_cast<unsigned char>(bytes[at + i]) : 0;
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    // The allowed range of the second byte; the later ones are always 80-BF.
    unsigned char low = 0x80, high = 0xBF;
    std::size_t length = 0;
    if (inRange(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (inRange(lead, 0xE0, 0xEF)) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (inRange(lead, 0xF0, 0xF4)) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (!inRange(byte(1), low, high))
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!inRange(byte(i), 0x80, 0xBF))
            return 0;
    }
    return length;
}

struct Utf8Scan {
    std::size_t firstInvalid = kNone;
    std::size_t longSequences = 0;  // valid three- and four-byte sequences
    std::size_t brokenPlaces = 0;   // runs of bytes that are not UTF-8
};

Utf8Scan scanUtf8(std::string_view bytes) {
    Utf8Scan scan;
    bool inBrokenRun = false;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = utf8SequenceLength(bytes, at);
        if (length == 0) {
            if (scan.firstInvalid == kNone)
                scan.firstInvalid = at;
            if (!inBrokenRun)
                ++scan.brokenPlaces;
            inBrokenRun = true;
            ++at;
            continue;
        }
        inBrokenRun = false;
        if (length >= 3)
            ++scan.longSequences;
        at += length;
    }
    return scan;
}

// Where two byte strings first differ; kNone when they are equal.
std::size_t firstDifference(std::string_view a, std::string_view b) {
    const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (mismatch.first == a.end() && mismatch.second == b.end())
        return kNone;
    return std::size_t(mismatch.first - a.begin());
}

int lineAt(std::string_view bytes, std::size_t offset) {
    return 1 + int(std::count(bytes.begin(), bytes.begin() + std::ptrdiff_t(offset), '\n'));
}

int lineAt(std::u16string_view units, std::size_t index) {
    return 1 + int(std::count(units.begin(), units.begin() + std::ptrdiff_t(index), u'\n'));
}

void refuse(TextFileDecoding& decoding, TextFault fault, int line) {
    decoding.text.clear();
    decoding.fault = fault;
    decoding.faultLine = line;
}

// A byte-oriented encoding (UTF-8, CP932): the first byte that does not come back from the
// decoded text, or a NUL, whichever comes first. In both encodings a line feed byte is always a
// line feed, never part of another character.
void checkBytes(TextFileDecoding& decoding, std::string_view body, std::size_t undecodableAt) {
    const std::size_t zeroAt = body.find('\0');
    if (zeroAt != kNone && zeroAt <= undecodableAt)
        refuse(decoding, TextFault::ZeroCharacter, lineAt(body, zeroAt));
    else if (undecodableAt != kNone)
        refuse(decoding, TextFault::Undecodable, lineAt(body, undecodableAt));
}

void decodeUtf8(TextFileDecoding& decoding, std::string_view body) {
    decoding.encoding = TextEncoding::Utf8;
    std::size_t undecodableAt = scanUtf8(body).firstInvalid;
    if (undecodableAt == kNone) {
        decoding.text = platform::utf8ToUtf16(body);
        undecodableAt = firstDifference(body, platform::utf16ToUtf8(decoding.text));
    }
    checkBytes(decoding, body, undecodableAt);
}

bool isCp932LeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The first byte of `body` that does not come back from its decoded text (`encodedAgain`), or
// kNone. The NEC-selected IBM extensions (lead bytes 0xED and 0xEE, as Windows writes 髙, 﨑 or
// ⅰ) decode to the characters of the IBM extensions (0xFA to 0xFC), which is how they encode
// again: such a character counts as coming back.
std::size_t firstCp932Loss(std::string_view body, std::string_view encodedAgain) {
    std::size_t at = 0;
    for (;;) {
        const std::size_t difference = firstDifference(body.substr(at), encodedAgain.substr(at));
        if (difference == kNone)
            return kNone;
        // The character that holds the difference: walk up to it from the last known start.
        std::size_t start = at;
        for (;;) {
            const std::size_t length =
                isCp932LeadByte(static_cast<unsigned char>(body[start])) ? 2 : 1;
            if (start + length > at + difference)
                break;
            start += length;
        }
        const auto lead = static_cast<unsigned char>(body[start]);
        const std::string_view pair = body.substr(start, 2);
        if ((lead != 0xED && lead != 0xEE) || pair.size() != 2 ||
            platform::cp932ToUtf16(pair).size() != 1 ||
            platform::cp932ToUtf16(pair)[0] == u'\uFFFD' ||
            platform::utf16ToCp932(platform::cp932ToUtf16(pair)).size() != 2 ||
            encodedAgain.size() < start + 2)
            return start;
        at = start + 2;
    }
}

void decodeCp932(TextFileDecoding& decoding, std::string_view body) {
    decoding.encoding = TextEncoding::Cp932;
    // Bytes that are no CP932 become U+FFFD, which encodes as '?', so they do not come back.
    decoding.text = platform::cp932ToUtf16(body);
    checkBytes(decoding, body, firstCp932Loss(body, platform::utf16ToCp932(decoding.text)));
}

void decodeUtf16(TextFileDecoding& decoding, std::string_view body, bool bigEndian) {
    decoding.encoding = bigEndian ? TextEncoding::Utf16be : TextEncoding::Utf16le;
    std::u16string& units = decoding.text;
    units.assign(body.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto first = static_cast<unsigned char>(body[2 * i]);
        const auto second = static_cast<unsigned char>(body[2 * i + 1]);
        units[i] = bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
    }
    auto isHigh = [](char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
    auto isLow = [](char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i] == u'\0') {
            refuse(decoding, TextFault::ZeroCharacter, lineAt(units, i));
            return;
        }
        if (isHigh(units[i]) && i + 1 < units.size() && isLow(units[i + 1])) {
            ++i;
            continue;
        }
        if (isHigh(units[i]) || isLow(units[i])) {
            refuse(decoding, TextFault::Undecodable, lineAt(units, i));
            return;
        }
    }
    // A last odd byte is half a character, on the last line.
    if (body.size() % 2 != 0)
        refuse(decoding, TextFault::Undecodable, lineAt(units, units.size()));
}

std::string encodingName(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf8:
            return "UTF-8";
        case TextEncoding::Utf16le:
        case TextEncoding::Utf16be:
            return "UTF-16";
        case TextEncoding::Cp932:
            break;
    }
    return "シフトJIS（CP932）";
}

}  // namespace

TextFileDecoding decodeTextFile(std::string_view bytes) {
    TextFileDecoding decoding;
    if (startsWith(bytes, kUtf16leMark)) {
        decodeUtf16(decoding, bytes.substr(kUtf16leMark.size()), false);
    } else if (startsWith(bytes, kUtf16beMark)) {
        decodeUtf16(decoding, bytes.substr(kUtf16beMark.size()), true);
    } else if (startsWith(bytes, kUtf8Mark)) {
        decodeUtf8(decoding, bytes.substr(kUtf8Mark.size()));
    } else {
        const Utf8Scan scan = scanUtf8(bytes);
        if (scan.firstInvalid == kNone || scan.longSequences > scan.brokenPlaces)
            decodeUtf8(decoding, bytes);
        else
            decodeCp932(decoding, bytes);
    }
    return decoding;
}

std::string textFaultMessage(const std::string& path, const TextFileDecoding& decoding) {
    const std::string where =
        "ファイル「" + path + "」の" + std::to_string(decoding.faultLine) + "行目";
    switch (decoding.fault) {
        case TextFault::None:
            break;
        case TextFault::ZeroCharacter:
            return where + "にNUL文字があるため、読み込めません。";
        case TextFault::Undecodable:
            // Without a byte-order mark CP932 is tried only for bytes that are not UTF-8.
            if (decoding.encoding == TextEncoding::Cp932)
                return where + "は、UTF-8としてもシフトJIS（CP932）としても読み取れません。";
            return where + "は、" + encodingName(decoding.encoding) + "として読み取れません。";
    }
    return {};
}

std::string fileReadMessage(const std::string& path, platform::FileReadError error) {
    switch (error) {
        case platform::FileReadError::TooLarge:
            return "ファイル「" + path + "」は" +
                   std::to_string(platform::kMaxFileReadBytes >> 20) +
                   "MBを超えているため、読み込めません。";
        case platform::FileReadError::NotRegularFile:
            return "「" + path + "」は通常のファイルではないため、読み込めません。";
        case platform::FileReadError::None:
        case platform::FileReadError::CannotOpen:
        case platform::FileReadError::CannotRead:
            break;
    }
    return {};
}

std::string overlongRowMessage(const std::string& path, const OverlongRow& overlong) {
    return "ファイル「" + path + "」の" + std::to_string(overlong.row + 1) + "行目は" +
           std::to_string(overlong.characters) + "文字あり、1行に入る" +
           std::to_string(synthesis::kMaxRowChars) +
           "文字を超えているため、読み込めません。";
}

std::string writeRefusalMessage(const std::string& path, platform::WriteRefusal refusal) {
    switch (refusal) {
        case platform::WriteRefusal::NotRegularFile:
            return "「" + path + "」は通常のファイルではないため、書き込みません。";
        case platform::WriteRefusal::UntrustedLink:
            return "「" + path +
                   "」は共有フォルダーにある他のユーザーのリンクのため、書き込みません。";
        case platform::WriteRefusal::BrokenLink:
            return "「" + path + "」のリンクをたどれないため、書き込めません。";
        case platform::WriteRefusal::None:
            break;
    }
    return {};
}

bool importText(const std::string& path, session::EditorSession& session,
                platform::Prompter& prompter) {
    const platform::FileRead read = platform::readRegularFile(path);
    if (!read.ok()) {
        const std::string message = fileReadMessage(path, read.error);
        if (!message.empty())
            prompter.message(message);
        return false;
    }

    session.clearRows();
    const TextFileDecoding decoding = decodeTextFile(read.bytes);
    if (!decoding.ok())
        prompter.message(textFaultMessage(path, decoding));
    else if (decoding.text.size() > synthesis::kMaxRowChars)
        prompter.message(kTextTooLongMessage);
    else
        session.setRowText(0, decoding.text);
    return true;
}

}  // namespace mirelva::document
