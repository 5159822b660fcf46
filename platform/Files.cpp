/*
 * Reads whole regular files under a size limit, and replaces files through a locked temporary file
 * in the target's folder. A write first resolves its path through symbolic links with
 * resolveWriteTarget, which refuses targets that are not regular files and links planted by
 * another user in a shared sticky folder. ReplacementFile::create then clears stale temporaries in
 * that folder, makes a new temporary with mkostemps, locks it, and gives it the target's mode or a
 * umask-based default. Callers write with writeAll and finish with commit, which renames over the
 * target, or commitNew, which hard-links and fails when a file already exists; the destructor
 * unlinks any uncommitted temporary.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace mirelva::platform {

namespace {

// Links followed at most before a write gives up, as many as the kernel follows in a path.
constexpr int kMaxLinkHops = 40;

// Temporary files of replacements: ".mirelva-XXXXXX.tmp" beside their target.
constexpr char kTempPrefix[] = ".mirelva-";
constexpr char kTempSuffix[] = ".tmp";
// A temporary file nobody holds and nobody wrote for this long was left by a writer that was
// killed (a running writer holds its file's lock from the moment it makes it).
constexpr time_t kStaleTempSeconds = 60;

// Owns one descriptor and closes it when the scope ends, so every early return below releases it.
// A negative value is never closed, so a failed open can be wrapped directly, and copying is
// deleted so two owners never close the same number.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

  private:
    int m_fd;
};

// The text of the symbolic link at `path`; nothing when it cannot be read.
std::optional<std::string> readLink(const std::string& path) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) {
            return std::nullopt;
        }
        // readlink adds no terminator and silently cuts the text short, so a result that fills the
        // whole buffer may be cut. For a 300-byte link, the first read into 256 bytes returns 256,
        // the buffer grows to 512, and the second read returns 300, which is less than 512.
        if (size_t(n) < target.size()) {
            target.resize(size_t(n));
            return target;
        }
        target.resize(target.size() * 2);  // possibly cut short: try again with more room
    }
}

// The folder part of a path, "." when it has none.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // "a/b" gives "a", "/x" gives "/", and "x" gives ".".
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool endsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Removes this user's temporary files in `folder` that killed writers left behind.
void removeStaleTemps(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        return;
    }
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind(kTempPrefix, 0) != 0 || !endsWith(name, kTempSuffix)) {
            continue;
        }
        const std::string path = folder + "/" + name;
        // O_NOFOLLOW refuses a link that carries a temporary's name, and O_NONBLOCK keeps a FIFO
        // of that name from blocking the open.
        const FileDescriptor fd(
            ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (fd.get() < 0) {
            continue;
        }
        struct stat st {};
        // A file is removed only when every test holds: it is regular, owned by the effective
        // user, unmodified for over 60 seconds, and unlocked. The non-blocking flock fails while a
        // living writer holds its lock, and the lock taken here is dropped when fd closes after
        // the unlink.
        if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            now - st.st_mtime > kStaleTempSeconds && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            ::unlink(path.c_str());
        }
    }
    ::closedir(dir);
}

mode_t currentUmask() {
    // The umask can only be read by setting it, so it is set to 0 and restored at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

FileRead readRegularFile(const std::string& path, std::uint64_t maxBytes) {
    FileRead result;
    // Opening without blocking keeps a FIFO from waiting for a writer; it is refused below.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        result.error = FileReadError::CannotOpen;
        return result;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        result.error = FileReadError::CannotRead;
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.error = FileReadError::NotRegularFile;
        return result;
    }
    if (st.st_size < 0 || std::uint64_t(st.st_size) > maxBytes) {
        result.error = FileReadError::TooLarge;
        return result;
    }
    // Reserving the stated size avoids regrowth, but the loop trusts only what read returns.
    result.bytes.reserve(size_t(st.st_size));
    // One byte past the limit tells a file that grew beyond it.
    const std::uint64_t readLimit = maxBytes == UINT64_MAX ? maxBytes : maxBytes + 1;
    char buffer[65536];
    while (result.bytes.size() < readLimit) {
        const size_t want =
            size_t(std::min<std::uint64_t>(sizeof buffer, readLimit - result.bytes.size()));
        const ssize_t got = ::read(fd.get(), buffer, want);
        // An interrupted read is retried rather than reported as a failure.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            result.bytes.clear();
            result.error = FileReadError::CannotRead;
            return result;
        }
        if (got == 0) {
            break;
        }
        result.bytes.append(buffer, size_t(got));
    }
    // With maxBytes 10 the loop reads up to 11 bytes; getting 11 means the file grew after fstat,
    // so the bytes are dropped and the file is refused.
    if (result.bytes.size() > maxBytes) {
        result.bytes.clear();
        result.error = FileReadError::TooLarge;
    }
    return result;
}

std::optional<std::string> readWholeFile(const std::string& path) {
    FileRead read = readRegularFile(path);
    if (!read.ok()) {
        return std::nullopt;
    }
    return std::move(read.bytes);
}

// A folder counts as shared only when both the sticky bit and the other-write bit are set. With
// mode 01777 and a folder owned by 0, a link owned by 1000 is refused for user 1001 but allowed
// for user 1000, and a link owned by 0 is allowed for both.
bool linkMayBeFollowed(uid_t linkOwner, mode_t folderMode, uid_t folderOwner, uid_t user) {
    const bool sharedSticky = (folderMode & S_ISVTX) != 0 && (folderMode & S_IWOTH) != 0;
    return !sharedSticky || linkOwner == user || linkOwner == folderOwner;
}

WriteTarget resolveWriteTarget(const std::string& path) {
    auto refused = [](WriteRefusal why) { return WriteTarget{{}, why}; };
    std::string target = path;
    // Each pass examines one name with lstat: a missing name or a regular file ends the walk, and
    // a link is checked and then replaced by its text. The hop test comes after the trust test, so
    // 40 links are read and a 41st is refused.
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (::lstat(target.c_str(), &st) != 0) {
            return {target, WriteRefusal::None};  // nothing there yet: a new file
        }
        if (!S_ISLNK(st.st_mode)) {
            return S_ISREG(st.st_mode) ? WriteTarget{target, WriteRefusal::None}
                                       : refused(WriteRefusal::NotRegularFile);
        }
        struct stat folder;
        // The trust test uses the mode and owner of the folder that holds the link.
        if (::stat(folderOf(target).c_str(), &folder) != 0) {
            return refused(WriteRefusal::BrokenLink);
        }
        if (!linkMayBeFollowed(st.st_uid, folder.st_mode, folder.st_uid, ::geteuid())) {
            return refused(WriteRefusal::UntrustedLink);
        }
        if (hops == kMaxLinkHops) {
            return refused(WriteRefusal::BrokenLink);
        }
        const std::optional<std::string> link = readLink(target);
        if (!link || link->empty()) {
            return refused(WriteRefusal::BrokenLink);
        }
        // A relative link is relative to the folder that holds it.
        if ((*link)[0] == '/') {
            target = *link;
        } else {
            // A relative text replaces only the last component: "a/l" with "b" gives "a/b". For
            // "l" with no slash, rfind gives npos, adding 1 wraps it to 0, and the result is "b".
            target = target.substr(0, target.rfind('/') + 1) + *link;
        }
    }
}

ReplacementFile::ReplacementFile(std::string temp, std::string target, int fd)
    : m_temp(std::move(temp)), m_target(std::move(target)), m_fd(fd) {}

// Closing the descriptor also releases the flock; commitNew has already removed the temporary's
// name by the time m_done is set.
ReplacementFile::~ReplacementFile() {
    if (!m_done) {
        ::unlink(m_temp.c_str());
    }
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

std::unique_ptr<ReplacementFile> ReplacementFile::create(const std::string& path,
                                                         WriteRefusal* why) {
    const WriteTarget target = resolveWriteTarget(path);
    // `why` is written even on success, where it becomes None.
    if (why) {
        *why = target.refusal;
    }
    if (!target.ok()) {
        return nullptr;
    }
    const std::string folder = folderOf(target.path);
    // Stale temporaries are cleared in the resolved target's folder, not the folder of the link
    // the caller named.
    removeStaleTemps(folder);
    std::string temp = folder + "/" + kTempPrefix + "XXXXXX" + kTempSuffix;
    // sizeof counts the terminator, so the suffix length is 4, which tells mkostemps that the six
    // X's come just before ".tmp".
    const int fd = ::mkostemps(temp.data(), int(sizeof kTempSuffix - 1), O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    // The object is made before locking and chmod, so a failure there unlinks and closes the
    // temporary through the destructor.
    std::unique_ptr<ReplacementFile> file(new ReplacementFile(temp, target.path, fd));
    struct stat existing;
    // An existing regular target keeps all its permission bits, including setuid and sticky;
    // otherwise 0644 is masked, so umask 022 gives 0644 and umask 077 gives 0600.
    const mode_t mode = ::stat(target.path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
                            ? existing.st_mode & 07777
                            : 0644 & ~currentUmask();
    if (::flock(fd, LOCK_EX) != 0 || ::fchmod(fd, mode) != 0) {
        return nullptr;
    }
    return file;
}

// Short writes advance the pointer and loop; a write that returns 0 counts as a failure so the
// loop cannot spin forever.
bool ReplacementFile::writeAll(std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t w = ::write(m_fd, p, left);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        p += w;
        left -= size_t(w);
    }
    return true;
}

bool ReplacementFile::sync() {
    // Refusing after completion makes a second commit or commitNew fail.
    return !m_done && ::fsync(m_fd) == 0;
}

bool ReplacementFile::commit() {
    // The fsync comes before the rename so the data is on disk before the target's name points to
    // it.
    if (!sync() || std::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        return false;
    }
    m_done = true;
    return true;
}

bool ReplacementFile::commitNew() {
    // A hard link, unlike a rename, never replaces what is already there.
    if (!sync() || ::link(m_temp.c_str(), m_target.c_str()) != 0) {
        return false;
    }
    ::unlink(m_temp.c_str());
    m_done = true;
    return true;
}

bool writeFileAtomically(const std::string& path, std::string_view contents, WriteRefusal* why) {
    const std::unique_ptr<ReplacementFile> file = ReplacementFile::create(path, why);
    // Each step runs only if the one before it succeeded; on any failure the destructor removes
    // the temporary.
    return file && file->writeAll(contents) && file->commit();
}

bool writeNewFileAtomically(const std::string& path, std::string_view contents) {
    const std::unique_ptr<ReplacementFile> file = ReplacementFile::create(path);
    return file && file->writeAll(contents) && file->commitNew();
}

}  // namespace mirelva::platform
