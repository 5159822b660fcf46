#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

namespace mirelva::platform {

// Sections of the settings file.
inline constexpr std::string_view kMainSection = "MirelvaTalk";
inline constexpr std::string_view kVstSection = "VST";

// A profile (INI) file read and written one key at a time. The file is parsed once and read
// from memory while it stays unchanged on disk (the same device, inode and size, and the same
// modification and change times to the nanosecond; for a few seconds after a change, while a
// second change could still keep those times, the bytes are compared instead), so a key
// written by another Profile object or another process is seen by the next read. A write keeps
// every other line of the file and replaces the file through a temporary file and a rename, so
// a failed write leaves the old file whole. A missing or unreadable file reads as empty. Reads
// of one object may run on several threads at once.
class Profile {
  public:
    explicit Profile(std::string path);
    ~Profile();
    // A copy reads and writes the same file.
    Profile(const Profile& other);
    Profile& operator=(const Profile& other);

    const std::string& path() const { return m_path; }

    // The key's text, or nullopt when the key (or the file) is missing.
    std::optional<std::string> read(std::string_view section, std::string_view key) const;

    // The key's text, or `fallback` when missing.
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view fallback) const;

    // The leading decimal integer of the key's text; `fallback` when the key is missing or
    // empty, 0 when the text does not start with a number.
    int readInt(std::string_view section, std::string_view key, int fallback) const;

    // The key as a real number; nullopt when missing, empty or not a finite number (a NaN or
    // an infinity, or a number beyond a double's range); a subnormal number reads as 0. Always
    // read in the "C" notation, whatever the process locale.
    std::optional<double> readReal(std::string_view section, std::string_view key) const;

    // The keys of a section with their values, in file order.
    std::vector<std::pair<std::string, std::string>> entries(std::string_view section) const;

    // Writes return false when the file cannot be written or the text is refused (IniFile).
    bool writeString(std::string_view section, std::string_view key, std::string_view value);
    bool writeInt(std::string_view section, std::string_view key, int value);      // "%d"
    bool writeReal(std::string_view section, std::string_view key, double value);  // "%f"

  private:
    struct Parsed;
    struct Snapshot;

    // The file as it is now: the snapshot taken last while the file has not changed since,
    // else the file read again (and parsed again only when its bytes differ).
    std::shared_ptr<const Snapshot> current() const;
    void remember(std::shared_ptr<const Snapshot> snapshot) const;

    std::string m_path;
    mutable std::mutex m_lock;  // guards m_last
    mutable std::shared_ptr<const Snapshot> m_last;
};

}  // namespace mirelva::platform
