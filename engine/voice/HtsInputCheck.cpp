/*
 * Validates what is handed to the HTS engine. Labels are screened character by character and then
 * walked name by name with readPhoneme. A voice file's text head is read up to its "[DATA]" line
 * and split into sections of key:value pairs. The global values and the [POSITION] byte ranges are
 * then tested against the size of the data after that head. Each failing check writes its message
 * through fail into the optional `why` and returns false, so a caller learns only the first
 * problem.
 */
#include "engine/voice/HtsInputCheck.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace mirelva::engine {
namespace {

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A phoneme name: 1..8 letters ending at `end`; advances `pos` past it.
bool readPhoneme(const std::string& s, size_t* pos, char end) {
    size_t start = *pos;
    while (*pos < s.size() && isLetter(s[*pos])) {
        ++*pos;
    }
    size_t length = *pos - start;
    // Reading stops at the first non-letter, so a name of nine or more letters fails here instead
    // of being split into two names.
    if (length == 0 || length > 8) {
        return false;
    }
    // With no end character, the last name must run to the end of the label or stop at the '/'
    // that starts its context; `pos` is left on that '/'.
    if (end == '\0') {
        return *pos == s.size() || s[*pos] == '/';
    }
    if (*pos >= s.size() || s[*pos] != end) {
        return false;
    }
    ++*pos;
    return true;
}

bool fail(std::string* why, const std::string& message) {
    if (why) {
        *why = message;
    }
    return false;
}

// A decimal number made of digits only, at most 12 of them.
bool parseCount(const std::string& text, unsigned long long* value) {
    // Twelve digits keep the value below 10^12, so strtoull cannot overflow and no range check on
    // its result is needed.
    if (text.empty() || text.size() > 12) {
        return false;
    }
    for (char c : text) {
        if (!isDigit(c)) {
            return false;
        }
    }
    *value = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

std::string trimmed(const std::string& s) {
    size_t begin = 0;
    size_t end = s.size();
    // Only spaces, tabs and carriage returns are stripped, which also removes the '\r' left by
    // CRLF line ends.
    while (begin < end && (s[begin] == ' ' || s[begin] == '\t' || s[begin] == '\r')) {
        ++begin;
    }
    while (end > begin && (s[end - 1] == ' ' || s[end - 1] == '\t' || s[end - 1] == '\r')) {
        --end;
    }
    return s.substr(begin, end - begin);
}

// "a-b" ranges separated by commas, each inside [0, dataSize).
bool rangesInside(const std::string& value, unsigned long long dataSize) {
    size_t pos = 0;
    while (true) {
        // When no comma remains, `comma` is npos and substr takes the rest, so the last piece is
        // still checked before returning. With dataSize 100, "0-9, 10-99" passes, "10-100" fails
        // because last must stay below dataSize, "5-3" fails because first > last, and an empty
        // value fails in parseCount.
        size_t comma = value.find(',', pos);
        std::string range = trimmed(value.substr(pos, comma - pos));
        size_t dash = range.find('-');
        unsigned long long first = 0;
        unsigned long long last = 0;
        if (dash == std::string::npos || !parseCount(range.substr(0, dash), &first) ||
            !parseCount(range.substr(dash + 1), &last) || first > last || last >= dataSize) {
            return false;
        }
        if (comma == std::string::npos) {
            return true;
        }
        pos = comma + 1;
    }
}

}  // namespace

bool isUsableLabel(const std::string& label) {
    if (label.empty() || label.size() > kMaxLabelLength) {
        return false;
    }
    for (char c : label) {
        // With either signedness of char, bytes above 127 are rejected: as negatives by the first
        // test, or by the second.
        if (c <= ' ' || c > '~') {
            return false;
        }
    }
    size_t pos = 0;
    // The names must be separated in this order by '^', '-', '+' and '='. For example
    // "a^b-c+d=e/A:1" passes and "a-b^c+d=e" fails at the first name. Text after the '/' is
    // covered only by the character check above.
    return readPhoneme(label, &pos, '^') && readPhoneme(label, &pos, '-') &&
           readPhoneme(label, &pos, '+') && readPhoneme(label, &pos, '=') &&
           readPhoneme(label, &pos, '\0');
}

bool checkLabels(const std::vector<std::string>& labels, std::string* why) {
    if (labels.empty()) {
        return fail(why, "no labels");
    }
    if (labels.size() > kMaxLabels) {
        return fail(why, "too many labels: " + std::to_string(labels.size()));
    }
    for (size_t i = 0; i < labels.size(); ++i) {
        if (!isUsableLabel(labels[i])) {
            // The index in the message counts from zero.
            return fail(why, "label " + std::to_string(i) + " is not a full-context label");
        }
    }
    return true;
}

bool checkHtsVoiceFile(const std::string& path, std::string* why) {
    struct stat info {};
    // stat rejects missing paths and directories before fopen, and its size is used below to
    // measure the data part.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return fail(why, "not a readable file: " + path);
    }
    // The deleter closes the file on every return path.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        return fail(why, "cannot open " + path);
    }
    const unsigned long long fileSize = static_cast<unsigned long long>(info.st_size);

    // The text head up to and including the "[DATA]" line.
    constexpr size_t kMaxHead = 1 << 20;
    std::vector<std::string> lines;
    std::string line;
    size_t headSize = 0;
    bool dataFound = false;
    int c = 0;
    // Reading stops at the "[DATA]" line, at 1 MiB, or at end of file. headSize counts every byte
    // consumed, newlines included, so fileSize - headSize is the length of the data after the
    // head.
    while (!dataFound && headSize < kMaxHead && (c = std::fgetc(file.get())) != EOF) {
        ++headSize;
        if (c == '\n') {
            line = trimmed(line);
            dataFound = line == "[DATA]";
            lines.push_back(line);
            line.clear();
        } else if (c == '\0' || (c < ' ' && c != '\t' && c != '\r')) {
            return fail(why, "not an HTS voice (binary head): " + path);
        } else {
            line += static_cast<char>(c);
        }
    }
    // A line is only stored when its newline is read, so "[DATA]" must itself end with a newline
    // to count.
    if (!dataFound || lines.empty() || lines.front() != "[GLOBAL]") {
        return fail(why, "not an HTS voice: " + path);
    }
    const unsigned long long dataSize = fileSize - headSize;

    std::map<std::string, std::map<std::string, std::string>> sections;
    std::string section;
    for (const std::string& l : lines) {
        if (l.empty()) {
            continue;
        }
        // Key lines before any header are stored under an empty section name.
        if (l.front() == '[') {
            section = l;
            continue;
        }
        size_t colon = l.find(':');
        if (colon == std::string::npos) {
            return fail(why, "malformed line in the voice head: " + l.substr(0, 40));
        }
        // A repeated key overwrites the earlier value. Values keep their spaces; they are trimmed
        // where they are parsed.
        sections[section][l.substr(0, colon)] = l.substr(colon + 1);
    }

    struct Range {
        const char* key;
        unsigned long long low;
        unsigned long long high;
    };
    const Range globals[] = {{"SAMPLING_FREQUENCY", 1000, 384000},
                             {"FRAME_PERIOD", 1, 100000},
                             {"NUM_STATES", 1, 64},
                             {"NUM_STREAMS", 1, 64}};
    // Indexing a missing key inserts an empty value, which parseCount then rejects as missing.
    auto& global = sections["[GLOBAL]"];
    for (const Range& r : globals) {
        unsigned long long value = 0;
        if (!parseCount(trimmed(global[r.key]), &value) || value < r.low || value > r.high) {
            return fail(why, std::string("bad or missing ") + r.key + " in " + path);
        }
    }
    // A section entry only exists once a key line under it has been stored, so a bare "[STREAM]"
    // header with no keys fails here.
    if (sections.count("[STREAM]") == 0) {
        return fail(why, "no [STREAM] section in " + path);
    }
    auto& positions = sections["[POSITION]"];
    if (positions.count("DURATION_PDF") == 0 || positions.count("DURATION_TREE") == 0) {
        return fail(why, "no duration model in " + path);
    }
    // Every [POSITION] entry, not only the duration model, must point inside the data.
    for (const auto& [key, value] : positions) {
        if (!rangesInside(value, dataSize)) {
            return fail(why, "truncated or damaged voice (" + key + "): " + path);
        }
    }
    return true;
}

}  // namespace mirelva::engine
