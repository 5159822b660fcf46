/*
 * Keeps an INI text as its lines, plus how it was written: a leading byte-order mark, the line-end
 * style and whether the text ended with a line end. text() rebuilds the file from these. Lookups
 * walk the lines: findSection finds the first matching header, sectionEnd bounds that section, and
 * findKey scans inside it. setValue edits the lines in place. IniIndex reads the same lines
 * through friendship and keeps a hash map keyed by lookupKey. Both classes use the same trim,
 * headerName and splitEntry, so they give the same answers.
 */
#include "platform/IniFile.h"

#include "platform/Text.h"

#include <unordered_set>

namespace mirelva::platform {
namespace {

constexpr size_t npos = std::string::npos;

// Only space, tab and CR count as blanks. A line of blanks alone becomes an empty view.
std::string_view trim(std::string_view s) {
    const char* ws = " \t\r";
    size_t b = s.find_first_not_of(ws);
    if (b == npos) {
        return {};
    }
    size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// The section name of a header line "[name]", or nullopt for any other line.
std::optional<std::string_view> headerName(std::string_view raw) {
    std::string_view t = trim(raw);
    // Text after the first ']' is ignored, so "[VST] ; note" names "VST". A lone "[" is too short
    // to be a header.
    if (t.size() < 2 || t.front() != '[') {
        return std::nullopt;
    }
    size_t close = t.find(']');
    if (close == npos) {
        return std::nullopt;
    }
    return trim(t.substr(1, close - 1));
}

// Splits "key=value"; false for comments and lines without '='.
bool splitEntry(std::string_view raw, std::string_view& key, std::string_view& value) {
    std::string_view t = trim(raw);
    // A line starting with '[' is never an entry, even when it holds '='.
    if (t.empty() || t.front() == ';' || t.front() == '[') {
        return false;
    }
    size_t eq = t.find('=');
    if (eq == npos) {
        return false;
    }
    key = trim(t.substr(0, eq));
    value = trim(t.substr(eq + 1));
    // Quotes come off only when both ends carry one. "\"a" stays as it is, and "\"\"" becomes
    // empty.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return true;
}

bool hasLineBreak(std::string_view s) {
    // The explicit length puts the NUL in the set; a view built from the bare literal would end at
    // that NUL.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != npos;
}

void appendLower(std::string& out, std::string_view s) {
    for (char c : s) {
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
}

// The index's key of a section and a key, both trimmed and in lower case. A line break can be
// in neither name as the file holds them, so joining them with one keeps them apart.
std::string lookupKey(std::string_view section, std::string_view key) {
    section = trim(section);
    key = trim(key);
    std::string out;
    out.reserve(section.size() + 1 + key.size());
    appendLower(out, section);
    out.push_back('\n');
    appendLower(out, key);
    return out;
}

}  // namespace

IniFile IniFile::parse(std::string_view text) {
    IniFile ini;
    // The mark is taken off before the lines are split, and remembered so that text() writes it
    // back.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
        ini.m_byteOrderMark = true;
    }
    // Only the first line end decides the style. A file with mixed line ends is written back with
    // that one style throughout.
    size_t firstBreak = text.find('\n');
    if (firstBreak != npos && firstBreak > 0 && text[firstBreak - 1] == '\r') {
        ini.m_newline = "\r\n";
    }
    // Empty text counts as ending with a line end. "a=1" with no final '\n' is written back
    // without one.
    ini.m_finalNewline = text.empty() || text.back() == '\n';
    size_t pos = 0;
    // A trailing '\n' adds no empty last line: "a\n" gives the single line "a". Each CR before a
    // '\n' is dropped.
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        ini.m_lines.push_back(std::string(line));
        pos = end + 1;
    }
    return ini;
}

// A later section with the same name is never found, so its keys are invisible to value, entries
// and setValue.
size_t IniFile::findSection(std::string_view section) const {
    section = trim(section);
    for (size_t i = 0; i < m_lines.size(); ++i) {
        auto name = headerName(m_lines[i]);
        if (name && equalsIgnoringCase(*name, section)) {
            return i;
        }
    }
    return npos;
}

size_t IniFile::sectionEnd(size_t at) const {
    // The section runs up to the next header, so blank lines and comments before that header count
    // as part of it.
    size_t i = at + 1;
    while (i < m_lines.size() && !headerName(m_lines[i])) {
        ++i;
    }
    return i;
}

size_t IniFile::findKey(size_t header, std::string_view key, std::string* valueOut) const {
    key = trim(key);
    size_t end = sectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
        std::string_view k, v;
        if (splitEntry(m_lines[i], k, v) && equalsIgnoringCase(k, key)) {
            if (valueOut) {
                *valueOut = std::string(v);
            }
            return i;
        }
    }
    return npos;
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    size_t header = findSection(section);
    if (header == npos) {
        return std::nullopt;
    }
    std::string v;
    if (findKey(header, key, &v) == npos) {
        return std::nullopt;
    }
    return v;
}

std::vector<std::pair<std::string, std::string>> IniFile::entries(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> out;
    size_t header = findSection(section);
    if (header == npos) {
        return out;
    }
    size_t end = sectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
        std::string_view k, v;
        if (!splitEntry(m_lines[i], k, v) || k.empty()) {
            continue;
        }
        // The check compares with the keys already collected, so the first key of a name wins and
        // file order is kept. Entries with an empty key were skipped above.
        bool seen = false;
        for (const auto& e : out) {
            seen = seen || equalsIgnoringCase(e.first, k);
        }
        if (!seen) {
            out.emplace_back(std::string(k), std::string(v));
        }
    }
    return out;
}

bool IniFile::setValue(std::string_view section, std::string_view key, std::string_view value) {
    std::string_view k = trim(key);
    if (k.empty() || hasLineBreak(key) || hasLineBreak(value) || hasLineBreak(section) ||
        k.find('=') != npos || k.front() == '[' || k.front() == ';' || section.find(']') != npos) {
        return false;
    }
    std::string line = std::string(k) + "=" + std::string(value);
    size_t header = findSection(section);
    if (header == npos) {
        // A blank separator goes before the new section unless the text is empty or already ends
        // in a blank line.
        if (!m_lines.empty() && !trim(m_lines.back()).empty()) {
            m_lines.push_back("");
        }
        m_lines.push_back("[" + std::string(section) + "]");
        m_lines.push_back(line);
        // The new key is now the last line, so the text is made to end with a line end.
        m_finalNewline = true;
        return true;
    }
    // A key found here has its whole line replaced, spelled as the caller gives it. Anything after
    // the old value on that line is lost.
    size_t at = findKey(header, k, nullptr);
    if (at != npos) {
        m_lines[at] = line;
        return true;
    }
    // After the section's last non-blank line, so blank separators stay between sections.
    size_t insert = sectionEnd(header);
    // Example: a header at 0, "a=1" at 1, "" at 2 and the next header at 3. sectionEnd gives 3 and
    // the walk back stops at 2, so the new line lands at 2 and the blank line stays before the
    // header.
    while (insert > header + 1 && trim(m_lines[insert - 1]).empty()) {
        --insert;
    }
    m_lines.insert(m_lines.begin() + long(insert), line);
    if (insert == m_lines.size() - 1) {
        m_finalNewline = true;
    }
    return true;
}

std::string IniFile::text() const {
    // The mark goes back too: without it a second mark in the first line would be taken off
    // by the next reading and change what that line says.
    std::string out = m_byteOrderMark ? "\xEF\xBB\xBF" : "";
    for (size_t i = 0; i < m_lines.size(); ++i) {
        out += m_lines[i];
        // The last line gets a line end only when the parsed text had one or a setValue added the
        // last line.
        if (i + 1 < m_lines.size() || m_finalNewline) {
            out += m_newline;
        }
    }
    return out;
}

IniIndex::IniIndex(const IniFile& ini) {
    std::unordered_set<std::string> sectionsSeen;  // lower-case names
    bool inFirstSection = false;                   // lines before any header belong to no section
    std::string section;
    for (const std::string& line : ini.m_lines) {
        if (auto name = headerName(line)) {
            std::string lower;
            appendLower(lower, *name);
            // Only the first section of a name is ever looked into.
            inFirstSection = sectionsSeen.insert(std::move(lower)).second;
            section = std::string(*name);
            continue;
        }
        std::string_view k, v;
        // Lines before any header, and every line of a repeated section, are left out, as
        // IniFile::value never reaches them.
        if (inFirstSection && splitEntry(line, k, v)) {
            m_values.emplace(lookupKey(section, k), std::string(v));  // the first key wins
        }
    }
}

std::optional<std::string> IniIndex::value(std::string_view section, std::string_view key) const {
    // The key is built the same way as in the constructor, so names differing only in blanks or
    // ASCII case find the same entry.
    auto it = m_values.find(lookupKey(section, key));
    if (it == m_values.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace mirelva::platform
