#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelva::platform {

// Sections of the settings file.
inline constexpr std::string_view kMainSection = "MirelvaTalk";
inline constexpr std::string_view kVstSection = "VST";

// A profile (INI) file read and written one key at a time. Every call reads the file anew, so
// a key written by one part of the program is seen by the next reader at once. A write keeps
// every other line of the file and replaces the file through a temporary file and a rename,
// so a failed write leaves the old file whole. A missing or unreadable file reads as empty.
class Profile {
  public:
    explicit Profile(std::string path) : m_path(std::move(path)) {}

    const std::string& path() const { return m_path; }

    // The key's text, or nullopt when the key (or the file) is missing.
    std::optional<std::string> read(std::string_view section, std::string_view key) const;

    // The key's text, or `fallback` when missing.
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view fallback) const;

    // The leading decimal integer of the key's text; `fallback` when the key is missing or
    // empty, 0 when the text does not start with a number.
    int readInt(std::string_view section, std::string_view key, int fallback) const;

    // The key as a real number; nullopt when missing, empty or not a number. Always read in
    // the "C" notation, whatever the process locale.
    std::optional<double> readReal(std::string_view section, std::string_view key) const;

    // The keys of a section with their values, in file order.
    std::vector<std::pair<std::string, std::string>> entries(std::string_view section) const;

    // Writes return false when the file cannot be written or the text is refused (IniFile).
    bool writeString(std::string_view section, std::string_view key, std::string_view value);
    bool writeInt(std::string_view section, std::string_view key, int value);      // "%d"
    bool writeReal(std::string_view section, std::string_view key, double value);  // "%f"

  private:
    std::string m_path;
};

// Reads a whole file; nullopt when it cannot be opened or read.
std::optional<std::string> readWholeFile(const std::string& path);

// Replaces `path` with `contents` through a temporary file in the same folder and a rename.
// The mode of an existing file is kept. Returns false, leaving the old file, on any failure.
bool writeFileAtomically(const std::string& path, std::string_view contents);

}  // namespace mirelva::platform
