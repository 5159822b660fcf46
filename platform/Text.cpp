/*
 * Converts text between UTF-8, UTF-16, little-endian byte pairs and CP932, widens half-width
 * characters, splits lines and compares ASCII case-insensitively. UTF-8 and UTF-16 are decoded by
 * hand, and each malformed sequence becomes U+FFFD. CP932 goes through iconv in convert, which
 * fills a 1024-byte buffer per call and asks a callback for each direction what to emit and how
 * far to skip on bad input. cp932ToUtf16 produces UTF-16LE bytes, and utf16FromLeBytes then joins
 * them into code units; no function keeps state between calls.
 */
#include "platform/Text.h"

#include <iconv.h>

#include <cerrno>

namespace mirelva::platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// A code point at or above 0x10000 becomes a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
// giving 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
void appendUtf16(std::u16string& out, char32_t c) {
    if (c >= 0x10000) {
        c -= 0x10000;
        out += char16_t(0xD800 + (c >> 10));
        out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
        out += char16_t(c);
    }
}

// Converts with iconv, calling `onInvalid` for input it cannot take: it appends a replacement
// to the output and returns how many input bytes to skip.
template <typename OnInvalid>
std::string convert(const char* to, const char* from, const char* in, size_t inLeft,
                    OnInvalid onInvalid) {
    std::string out;
    iconv_t cd = ::iconv_open(to, from);
    // If the converter cannot be opened, the result is empty, the same as for empty input.
    if (cd == iconv_t(-1)) {
        return out;
    }
    char buf[1024];
    while (inLeft > 0) {
        char* inPtr = const_cast<char*>(in);
        char* outPtr = buf;
        size_t outLeft = sizeof buf;
        size_t r = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        // errno is saved at once because the append below may allocate and change it.
        int err = errno;
        out.append(buf, size_t(outPtr - buf));
        in = inPtr;
        // E2BIG only means the buffer was full; its bytes are already appended, so the call is
        // repeated on the rest.
        if (r != size_t(-1) || err == E2BIG) {
            continue;
        }
        // EILSEQ or EINVAL (a truncated sequence at the end): replace and go on.
        size_t skip = onInvalid(out, in, inLeft);
        in += skip;
        // Each callback returns at least one byte while input is left, so the loop always
        // advances. The iconv reset that follows clears any half-read state before going on.
        inLeft -= skip;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    ::iconv_close(cd);
    return out;
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += char16_t(b);
            ++i;
            continue;
        }
        // Lead bytes 0xC2-0xDF start two bytes, 0xE0-0xEF three and 0xF0-0xF4 four. Continuation
        // bytes and the overlong leads 0xC0/0xC1 get 0, and 0xF5 and above fall into the 3 case,
        // which the next test undoes.
        int len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
        if (b >= 0xF5) {
            len = 0;
        }
        char32_t c = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        int got = 1;
        // got counts the lead byte plus the continuation bytes read, stopping at a foreign byte or
        // the end of input.
        while (len > 0 && got < len && i + size_t(got) < s.size()) {
            unsigned char t = static_cast<unsigned char>(s[i + size_t(got)]);
            if ((t & 0xC0) != 0x80) {
                break;
            }
            c = (c << 6) | (t & 0x3F);
            ++got;
        }
        bool ok = len > 0 && got == len;
        // Overlong forms, surrogates and values past U+10FFFF are malformed.
        if (ok && ((len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
                   (len == 4 && (c < 0x10000 || c > 0x10FFFF)))) {
            ok = false;
        }
        if (ok) {
            appendUtf16(out, c);
            i += size_t(len);
        } else {
            out += kReplacement;
            // Only the examined bytes are skipped, so the byte that broke a sequence is decoded
            // afresh: E3 81 41 gives U+FFFD then 'A'.
            i += size_t(got);
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size() * 3);
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A high surrogate without a following low one, or a lone low one, is replaced.
            c = kReplacement;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string utf16ToCp932(std::u16string_view s) {
    auto onInvalid = [](std::string& out, const char* in, size_t left) -> size_t {
        out += '?';
        // Skip the whole surrogate pair, if that is what failed.
        char16_t unit = char16_t(static_cast<unsigned char>(in[0]) |
                                 (left > 1 ? static_cast<unsigned char>(in[1]) << 8 : 0));
        bool pair = unit >= 0xD800 && unit <= 0xDBFF && left >= 4;
        // Skip 4 bytes for a failed pair, so one emoji gives one '?', or 2 for a single unit. A
        // truncated byte at the end is skipped with whatever is left.
        return left < 2 ? left : pair ? 4 : 2;
    };
    // The input length in bytes is twice the number of UTF-16 units.
    return convert("CP932", "UTF-16LE", reinterpret_cast<const char*>(s.data()), s.size() * 2,
                   onInvalid);
}

std::u16string cp932ToUtf16(std::string_view s) {
    auto onInvalid = [](std::string& out, const char*, size_t) -> size_t {
        out += "\xFD\xFF";  // U+FFFD, little-endian
        // Skipping one byte lets the next byte be tried as a lead, so each bad byte gives one
        // U+FFFD.
        return 1;
    };
    return utf16FromLeBytes(convert("UTF-16LE", "CP932", s.data(), s.size(), onInvalid));
}

std::string utf16ToLeBytes(std::u16string_view text) {
    std::string out;
    out.reserve(2 * text.size());
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

std::u16string utf16FromLeBytes(std::string_view bytes) {
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = char16_t(static_cast<unsigned char>(bytes[2 * i]) |
                          static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    return out;
}

namespace {

// Full-width forms of U+FF61..U+FF9F.
constexpr char16_t kHalfKana[] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB,
    0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1,
    0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5,
    0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9,
    0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C};
// The table must hold exactly one entry for each of the 63 code points from U+FF61 to U+FF9F.
static_assert(sizeof kHalfKana / sizeof kHalfKana[0] == 0xFF9F - 0xFF61 + 1);

// The kana with the voiced mark (U+FF9E) or semi-voiced mark (U+FF9F) joined, or 0.
char16_t joinMark(char16_t kana, char16_t mark) {
    // カ..チ sit on even offsets from カ; ツ, テ, ト follow the small ッ; ハ..ホ step by three.
    bool kaToTo = (kana >= 0x30AB && kana <= 0x30C1 && (kana - 0x30AB) % 2 == 0) ||
                  kana == 0x30C4 || kana == 0x30C6 || kana == 0x30C8;
    // ハ, ヒ, フ, ヘ and ホ sit at 0x30CF, 0x30D2, 0x30D5, 0x30D8 and 0x30DB.
    bool ha = kana >= 0x30CF && kana <= 0x30DB && (kana - 0x30CF) % 3 == 0;
    if (mark == 0xFF9E) {
        if (kaToTo || ha) {
            // The voiced form is the next code point, e.g. カ 0x30AB becomes ガ 0x30AC.
            return char16_t(kana + 1);
        }
        if (kana == 0x30A6)
            return 0x30F4;  // ヴ
        if (kana == 0x30EF)
            return 0x30F7;  // ヷ
        if (kana == 0x30F2)
            return 0x30FA;  // ヺ
    } else if (mark == 0xFF9F && ha) {
        // The semi-voiced form is two code points on, e.g. ハ 0x30CF becomes パ 0x30D1.
        return char16_t(kana + 2);
    }
    return 0;
}

}  // namespace

std::u16string toFullWidth(std::u16string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        // 'A' (0x41) becomes 0x41 - 0x21 + 0xFF01 = 0xFF21.
        if (c >= 0x21 && c <= 0x7E) {
            out += char16_t(c - 0x21 + 0xFF01);
        } else if (c == 0x20) {
            out += char16_t(0x3000);
        } else if (c >= 0xFF61 && c <= 0xFF9F) {
            // ｶ U+FF76 is index 0x15, which holds カ 0x30AB. A mark that joins nothing maps through
            // the table to 0x309B or 0x309C.
            char16_t full = kHalfKana[c - 0xFF61];
            char16_t joined = i + 1 < s.size() ? joinMark(full, s[i + 1]) : 0;
            if (joined) {
                out += joined;
                // The mark was joined into the kana, so it is consumed: ｶﾞ gives the single ガ.
                ++i;
            } else {
                out += full;
            }
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        // Only a carriage return right before the newline, or at the very end, is removed.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        // After a final '\n', pos equals the size and the loop ends. Empty input gives no lines,
        // and "a\n\nb" gives "a", "", "b".
        pos = end + 1;
    }
    return lines;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Lowering never changes the length, so different sizes can be rejected before comparing.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

}  // namespace mirelva::platform
