#pragma once

#include <memory>
#include <string>

namespace mirelva::platform {

// The private temporary folder of one running program. Every editor, screenshot run and
// command-line render of a user gets a folder of its own, "<base>/mirelvatalk-<uid>/<unique>/",
// so one instance ending never touches another's files. The base is $XDG_RUNTIME_DIR (else
// $TMPDIR, else /tmp); "mirelvatalk-<uid>" is mode 0700, and a folder of that name that is not
// a real directory owned by this user is never used: another user could read or replace our
// files there, so a fresh uniquely named folder is made instead.
//
// Each instance folder holds a lock file that its process keeps locked (flock) while it runs.
// Opening a folder first removes the folders of instances that no longer run: their lock is
// free. Files get unique names made of a one-letter prefix, random characters and ".tmp".
class TempFolder {
  public:
    // Makes this process's folder under `base` (an empty base means the default above).
    // Returns null and sets `error` when no private folder can be had.
    static std::unique_ptr<TempFolder> open(const std::string& base, std::string* error);

    // The default base folder from the environment.
    static std::string defaultBase();

    // Closes the lock; the folder stays until removeAll() or the next instance's clean-up.
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }  // trailing '/'

    // Creates a new empty file "<prefix>XXXXXX.tmp" readable and writable only by the user.
    // Returns its path and, when `fd` is given, an open read/write descriptor (close-on-exec)
    // that the caller owns; otherwise the descriptor is closed. Empty path on failure.
    std::string createFile(char prefix, int* fd = nullptr) const;

    // Deletes this instance's folder with everything in it (at program exit).
    void removeAll();

  private:
    TempFolder(std::string path, int lockFd) : m_path(std::move(path)), m_lockFd(lockFd) {}
    std::string m_path;
    int m_lockFd;
};

// The folder the user's instances share, "<base>/mirelvatalk-<uid>/" (an empty base means the
// default one), made with mode 0700 when missing. Empty when that name is taken by anything but
// a real directory of this user, which must not be used.
std::string sharedUserFolder(const std::string& base);

}  // namespace mirelva::platform
