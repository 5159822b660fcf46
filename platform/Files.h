#pragma once

// Reading whole files safely and replacing files atomically.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

namespace mirelva::platform {

// The most a whole-file read takes: 256 MB.
inline constexpr std::uint64_t kMaxFileReadBytes = std::uint64_t(256) << 20;

// Why a whole-file read gave no bytes.
enum class FileReadError {
    None,
    CannotOpen,      // missing, not permitted, or the like
    NotRegularFile,  // a folder, device, FIFO or socket: never read, so it cannot block
    TooLarge,        // more than the limit
    CannotRead,      // an error while reading
};

struct FileRead {
    std::string bytes;  // the whole file when `error` is None
    FileReadError error = FileReadError::None;
    bool ok() const { return error == FileReadError::None; }
};

// Reads a whole regular file of at most `maxBytes` bytes. The file is opened without blocking
// and checked before anything is read; at most `maxBytes` + 1 bytes are ever read, so a file
// that grows past the limit while being read is refused as well.
FileRead readRegularFile(const std::string& path, std::uint64_t maxBytes = kMaxFileReadBytes);

// readRegularFile with the default limit; nullopt on any failure.
std::optional<std::string> readWholeFile(const std::string& path);

// Why a write to a path is refused before anything is written.
enum class WriteRefusal {
    None,
    NotRegularFile,  // the path, or the file its links lead to, is a folder, device, FIFO ...
    UntrustedLink,   // a link planted by another user in a sticky world-writable folder
    BrokenLink,      // a chain of links too long, or a link that cannot be read
};

// The file that a write to `path` replaces: `path` itself, or, when it is a symbolic link, the
// file at the end of its chain of links (which need not exist yet). Only a regular file, or a
// name where nothing is yet, is ever replaced. A link in a sticky world-writable folder (/tmp)
// is followed only when it belongs to the user or to the folder's owner, as the kernel's
// protected_symlinks rule has it for opens.
struct WriteTarget {
    std::string path;  // empty when refused
    WriteRefusal refusal = WriteRefusal::None;
    bool ok() const { return refusal == WriteRefusal::None; }
};
WriteTarget resolveWriteTarget(const std::string& path);

// The protected_symlinks rule: may a process of `user` follow a link owned by `linkOwner` in a
// folder with `folderMode` owned by `folderOwner`?
bool linkMayBeFollowed(uid_t linkOwner, mode_t folderMode, uid_t folderOwner, uid_t user);

// A new file that replaces a target when committed. It lies beside the target (so the rename
// stays in one file system), has the target's mode when the target exists, and is locked
// (flock) from its creation until it is committed or dropped: a temporary file that a killed
// writer left is unlocked, and the next replacement in that folder removes it once it is a
// minute old.
class ReplacementFile {
  public:
    // Null, with `why` set when the target is refused, when nothing can be created there.
    static std::unique_ptr<ReplacementFile> create(const std::string& path,
                                                   WriteRefusal* why = nullptr);
    // Removes the temporary file unless it was committed.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // The file to write (an open descriptor is fd(); writers may also open the path).
    const std::string& tempPath() const { return m_temp; }
    const std::string& target() const { return m_target; }
    int fd() const { return m_fd; }
    bool writeAll(std::string_view bytes);

    // Makes the data durable and renames the file over the target. False on failure; the
    // target is then as it was.
    bool commit();
    // The same for a target that must not exist yet: false, writing nothing, when it does.
    bool commitNew();

  private:
    ReplacementFile(std::string temp, std::string target, int fd);
    bool sync();
    std::string m_temp;
    std::string m_target;
    int m_fd;
    bool m_done = false;
};

// Replaces the file at `path` with `contents` through a ReplacementFile. When `path` is a
// symbolic link, the file it leads to is replaced that way (in that file's folder) and the link
// stays. Returns false, leaving the old file, on any failure; `why` tells a refused target.
bool writeFileAtomically(const std::string& path, std::string_view contents,
                         WriteRefusal* why = nullptr);
// Writes a file that must not exist yet, whole or not at all; false when something is there.
bool writeNewFileAtomically(const std::string& path, std::string_view contents);

}  // namespace mirelva::platform
