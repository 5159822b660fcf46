#pragma once

#include <memory>
#include <string>

namespace mirelva::platform {

// The program's private temporary folder. It lives under $XDG_RUNTIME_DIR (else $TMPDIR, else
// /tmp) as "mirelvatalk-<uid>", mode 0700. A folder of that name that is not a real directory
// owned by this user is never used: another user could read or replace our files there, so a
// fresh uniquely named folder is made instead. Files get unique names made of a one-letter
// prefix, random characters and ".tmp".
class TempFolder {
  public:
    // Opens the folder under `base` (an empty base means the default above). Returns null and
    // sets `error` when no private folder can be had.
    static std::unique_ptr<TempFolder> open(const std::string& base, std::string* error);

    // The default base folder from the environment.
    static std::string defaultBase();

    ~TempFolder() = default;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }  // trailing '/'

    // Creates a new empty file "<prefix>XXXXXX.tmp" readable and writable only by the user.
    // Returns its path and, when `fd` is given, an open read/write descriptor (close-on-exec)
    // that the caller owns; otherwise the descriptor is closed. Empty path on failure.
    std::string createFile(char prefix, int* fd = nullptr) const;

    // Deletes everything in the folder and the folder itself (at program exit).
    void removeAll();

  private:
    explicit TempFolder(std::string path) : m_path(std::move(path)) {}
    std::string m_path;
};

}  // namespace mirelva::platform
