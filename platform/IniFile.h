#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mirelva::platform {

// An INI text held as its lines, so that changing one key keeps every other line of the file
// (comments, order, unknown sections) as it was. Section and key names are trimmed and compare
// without regard to ASCII case; a value is trimmed and one pair of surrounding double quotes is
// removed. The first occurrence of a duplicate key wins. Text is UTF-8; a leading byte-order mark
// is kept.
class IniFile {
  public:
    static IniFile parse(std::string_view text);

    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    // The keys of a section with their values, in file order.
    std::vector<std::pair<std::string, std::string>> entries(std::string_view section) const;

    // Replaces the key's line, or adds it at the end of its section, or adds the section at the
    // end of the text. Returns false, changing nothing, for a value or key that would break the
    // line structure (a line break or NUL; in a key also '=' or a leading '[' or ';').
    bool setValue(std::string_view section, std::string_view key, std::string_view value);

    std::string text() const;

  private:
    friend class IniIndex;

    // Index of the section header line, or npos.
    size_t findSection(std::string_view section) const;
    // One past the last line of the section starting at header index `at`.
    size_t sectionEnd(size_t at) const;
    size_t findKey(size_t header, std::string_view key, std::string* valueOut) const;

    std::vector<std::string> m_lines;  // without line ends
    std::string m_newline = "\n";
    bool m_finalNewline = true;
    bool m_byteOrderMark = false;
};

// The keys of an IniFile by name, for lookups that do not walk the lines: the same answers as
// IniFile::value (the first section of a name, its first key of a name, names trimmed and
// compared without regard to ASCII case). A snapshot: it does not follow later changes.
class IniIndex {
  public:
    IniIndex() = default;
    explicit IniIndex(const IniFile& ini);

    std::optional<std::string> value(std::string_view section, std::string_view key) const;

  private:
    std::unordered_map<std::string, std::string> m_values;  // lookupKey(section, key) -> value
};

}  // namespace mirelva::platform
