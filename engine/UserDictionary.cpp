/*
 * Reads, validates and rewrites a tab-separated list of user words. load reads the whole file,
 * skipping a byte-order mark and blank lines, checks the head line and parses the other lines
 * through parseWord, which ends in the same checkUserWord that add uses. The stored path and words
 * change only when every line parses. add and remove build a new list, save it whole to the loaded
 * path and adopt it only after the write succeeds.
 */
#include "engine/UserDictionary.h"

#include "platform/Files.h"
#include "platform/Text.h"

#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

namespace mirelva::engine {
namespace {

constexpr std::string_view kHead = "MirelvaTalk user dictionary ";
constexpr std::string_view kVersion = "1";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// An empty string passes here; checkUserWord refuses an empty reading before calling this.
bool isKatakanaReading(const std::u16string& s) {
    for (char16_t c : s) {
        if (!((c >= 0x30A1 && c <= 0x30F6) || c == 0x30FC)) {
            return false;
        }
    }
    return true;
}

bool hasBreak(const std::u16string& s) {
    return s.find_first_of(u"\t\r\n") != std::u16string::npos ||
           s.find(char16_t(0)) != std::u16string::npos;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// A field as UTF-16; nothing when its bytes are not UTF-8.
std::optional<std::u16string> utf8Field(std::string_view bytes) {
    std::u16string text = platform::utf8ToUtf16(bytes);
    if (platform::utf16ToUtf8(text) != bytes) {
        return std::nullopt;
    }
    return text;
}

// One word line (blanks around it already gone): the word, or why it is not one.
std::string parseWord(std::string_view line, UserWord* word) {
    // Exactly two tabs are required: none, one or a third tab all fail, so no field can hold a
    // tab.
    const size_t t1 = line.find('\t');
    const size_t t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string_view::npos || line.find('\t', t2 + 1) != std::string_view::npos) {
        return "not three fields separated by tabs";
    }
    const std::optional<std::u16string> surface = utf8Field(trimmed(line.substr(0, t1)));
    const std::optional<std::u16string> reading =
        utf8Field(trimmed(line.substr(t1 + 1, t2 - t1 - 1)));
    if (!surface || !reading) {
        return "not UTF-8 text";
    }
    const std::string_view code = trimmed(line.substr(t2 + 1));
    int partOfSpeech = 0;
    // The whole trimmed code must parse as an int. An empty field, "3x" or a value beyond int's
    // range fails; "-2" parses and checkUserWord refuses it.
    const auto parsed = std::from_chars(code.data(), code.data() + code.size(), partOfSpeech);
    if (parsed.ec != std::errc() || parsed.ptr != code.data() + code.size()) {
        return "the part of speech is not a number";
    }
    // `word` is filled before the check, so a refused line still writes it; load then discards it
    // with the error.
    word->surface = *surface;
    word->reading = *reading;
    word->partOfSpeech = partOfSpeech;
    return checkUserWord(*word);
}

}  // namespace

std::string checkUserWord(const UserWord& w) {
    // The checks run in this order, so a word with several faults gets the first message. Lengths
    // count UTF-16 code units.
    if (w.surface.empty() || w.reading.empty()) {
        return "the surface and the reading must not be empty";
    }
    if (w.surface.size() > kMaxUserWordLength || w.reading.size() > kMaxUserWordLength) {
        return "the surface or the reading is too long";
    }
    if (hasBreak(w.surface)) {
        return "the surface holds a tab or a line break";
    }
    if (!isKatakanaReading(w.reading)) {
        return "the reading must be full-width katakana";
    }
    if (w.partOfSpeech < 1 || w.partOfSpeech > 16) {
        return "the part of speech must be 1 to 16";
    }
    return {};
}

UserDictionaryRead UserDictionary::load(const std::string& path) {
    using Status = UserDictionaryRead::Status;
    UserDictionaryRead result;
    const platform::FileRead read = platform::readRegularFile(path);
    if (!read.ok()) {
        // The result is Missing only when the open failed and lstat finds no entry. lstat does not
        // follow links, so a dangling symbolic link is Unreadable.
        struct stat st;
        const bool missing = read.error == platform::FileReadError::CannotOpen &&
                             ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
        result.status = missing ? Status::Missing : Status::Unreadable;
        result.problem = missing ? "no such file" : "the file cannot be read";
        return result;
    }
    // Returns a copy of `result` before m_path and m_words are touched, so a damaged file leaves
    // the dictionary as it was.
    auto damaged = [&](int line, const std::string& problem) {
        result.status = Status::Damaged;
        result.line = line;
        result.problem = "line " + std::to_string(line) + ": " + problem;
        return result;
    };
    std::string_view text = read.bytes;
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }
    // Blank lines are passed over; a file with nothing else is a dictionary without words.
    std::vector<UserWord> words;
    // Blank lines are counted too, so `number` is the line in the file, and the head may follow
    // blank lines.
    int number = 0;
    bool headSeen = false;
    for (std::string_view raw : platform::splitLines(text)) {
        ++number;
        const std::string_view line = trimmed(raw);
        if (line.empty()) {
            continue;
        }
        if (!headSeen) {
            if (line.substr(0, kHead.size()) != kHead) {
                return damaged(number, "not a MirelvaTalk user dictionary");
            }
            // Trailing blanks are already trimmed; "MirelvaTalk user dictionary 2" is reported as
            // another version "(2)".
            if (line.substr(kHead.size()) != kVersion) {
                return damaged(number, "a dictionary of another version (" +
                                           std::string(line.substr(kHead.size())) + ")");
            }
            headSeen = true;
            continue;
        }
        UserWord word;
        if (const std::string problem = parseWord(line, &word); !problem.empty()) {
            return damaged(number, problem);
        }
        words.push_back(std::move(word));
    }
    m_path = path;
    m_words = std::move(words);
    result.status = Status::Loaded;
    return result;
}

bool UserDictionary::create(const std::string& path) {
    return platform::writeNewFileAtomically(path,
                                            std::string(kHead) + std::string(kVersion) + "\n");
}

// Writes to the path of the last successful load, with words in the order given and duplicates
// kept.
bool UserDictionary::save(const std::vector<UserWord>& words) const {
    std::string out = std::string(kHead) + std::string(kVersion) + "\n";
    for (const auto& w : words) {
        out += platform::utf16ToUtf8(w.surface) + "\t" + platform::utf16ToUtf8(w.reading) + "\t" +
               std::to_string(w.partOfSpeech) + "\n";
    }
    return platform::writeFileAtomically(m_path, out);
}

bool UserDictionary::add(const UserWord& word) {
    if (m_path.empty() || !checkUserWord(word).empty()) {
        return false;
    }
    std::vector<UserWord> words = m_words;
    bool replaced = false;
    // Every entry with that surface and reading gets the new code, so all duplicates read from the
    // file change, in place.
    for (auto& w : words) {
        if (w.surface == word.surface && w.reading == word.reading) {
            w.partOfSpeech = word.partOfSpeech;
            replaced = true;
        }
    }
    if (!replaced) {
        words.push_back(word);
    }
    // The list is saved before m_words changes, so a failed write leaves memory matching the file.
    if (!save(words)) {
        return false;
    }
    m_words = std::move(words);
    return true;
}

bool UserDictionary::remove(const UserWord& word) {
    std::vector<UserWord> words;
    for (const auto& w : m_words) {
        if (!(w.surface == word.surface && w.reading == word.reading)) {
            words.push_back(w);
        }
    }
    // All matching entries go at once. When nothing matched, no path is loaded or the write fails,
    // m_words is left unchanged.
    if (m_path.empty() || words.size() == m_words.size() || !save(words)) {
        return false;
    }
    m_words = std::move(words);
    return true;
}

}  // namespace mirelva::engine
