#include "platform/TempFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>

namespace mirelva::platform {
namespace {

// Held by the running instance, inside its own folder.
constexpr const char* kInstanceLock = ".lock";
// Held briefly in the user's folder while an instance folder is made or old ones are removed,
// so a clean-up never sees a folder whose lock is not taken yet.
constexpr const char* kFolderLock = ".instances.lock";

// The mode of `path` when it is a directory (not a link) owned by us.
std::optional<mode_t> ourFolderMode(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return std::nullopt;
    }
    return st.st_mode;
}

// True when `path` is our own folder; tightens its mode to 0700.
bool isOurPrivateFolder(const std::string& path) {
    const std::optional<mode_t> mode = ourFolderMode(path);
    return mode && ((*mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0);
}

std::string withSlash(std::string s) {
    if (s.empty() || s.back() != '/') {
        s += '/';
    }
    return s;
}

// Opens (creating it) and locks a lock file; -1 when that fails or, without `wait`, when
// another process holds it.
int lockFile(const std::string& path, bool wait) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return -1;
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Removes the instance folders in `folder` whose lock no running process holds. A folder
// without its lock file is a leftover as well: folders are made with their lock in one step.
void removeEndedInstances(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !ourFolderMode(folder + name)) {
            continue;
        }
        const std::string lock = folder + name + "/" + kInstanceLock;
        struct stat st;
        const bool hasLock = ::lstat(lock.c_str(), &st) == 0;
        const int fd = hasLock ? lockFile(lock, false) : -1;
        if (!hasLock || fd >= 0) {
            std::error_code ec;
            std::filesystem::remove_all(folder + name, ec);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    ::closedir(dir);
}

// "mirelvatalk-<uid>", the name of the user's folder in a base.
std::string userFolderName() {
    return "mirelvatalk-" + std::to_string(::geteuid());
}

// A directory (links followed) that this user owns and may write to.
bool isOurWritableFolder(const std::string& path) {
    struct stat st;
    return !path.empty() && path[0] == '/' && ::stat(path.c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           ::access(path.c_str(), W_OK | X_OK) == 0;
}

// The user's cache folder ($XDG_CACHE_HOME, else ~/.cache), made when missing; empty when it
// cannot be had or is not the user's.
std::string ownCacheBase() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        base = std::string(home) + "/.cache";
    } else {
        return {};
    }
    ::mkdir(base.c_str(), 0700);
    return isOurWritableFolder(base) ? base : std::string();
}

// "<base>/mirelvatalk-<uid>/" when it is (or can now be made) a private folder of this user.
std::string userFolderIn(const std::string& base) {
    const std::string path = withSlash(base) + userFolderName();
    if (::mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && isOurPrivateFolder(path))) {
        return withSlash(path);
    }
    return {};
}

// Older editors made "<base>/mirelvatalk-<uid>-XXXXXX" at every start whose shared name another
// user held; those of them that no running instance uses any more go.
void removeOldUniqueFolders(const std::string& base) {
    DIR* dir = ::opendir(base.c_str());
    if (!dir) {
        return;
    }
    const std::string prefix = userFolderName() + "-";
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const std::string path = withSlash(base) + name;
        if (name.size() != prefix.size() + 6 || name.rfind(prefix, 0) != 0 ||
            !ourFolderMode(path)) {
            continue;
        }
        const std::string lock = withSlash(path) + kFolderLock;
        const int folderLock = lockFile(lock, false);
        if (folderLock < 0) {
            continue;
        }
        removeEndedInstances(withSlash(path));
        // Empty but for the lock: nothing runs there any more.
        std::error_code ec;
        if (std::distance(std::filesystem::directory_iterator(path, ec),
                          std::filesystem::directory_iterator()) == 1) {
            ::unlink(lock.c_str());
            ::rmdir(path.c_str());
        }
        ::close(folderLock);
    }
    ::closedir(dir);
}

}  // namespace

std::string sharedUserFolder(const std::string& base) {
    const std::string root = base.empty() ? TempFolder::defaultBase() : base;
    std::string folder = userFolderIn(root);
    if (folder.empty()) {
        // The name is held by something that is not ours (another user made it first in a
        // shared folder): the user's own cache folder instead, where nobody else can.
        const std::string own = ownCacheBase();
        if (!own.empty() && withSlash(own) != withSlash(root)) {
            folder = userFolderIn(own);
        }
    }
    return folder;
}

std::string TempFolder::defaultBase() {
    // Only a folder of the user's own: in a shared one (/tmp) another user could take the name
    // of the user's folder first.
    for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* v = std::getenv(var);
        if (v && isOurWritableFolder(v)) {
            return v;
        }
    }
    const std::string own = ownCacheBase();
    return own.empty() ? "/tmp" : own;
}

std::unique_ptr<TempFolder> TempFolder::open(const std::string& base, std::string* error) {
    const std::string root = withSlash(base.empty() ? defaultBase() : base);
    auto fail = [&](const std::string& what) -> std::unique_ptr<TempFolder> {
        if (error) {
            *error = what + " in " + root + ": " + std::strerror(errno);
        }
        return nullptr;
    };
    // Where older editors put them: this base, or the shared temporary folder of that time.
    std::set<std::string> oldBases = {withSlash(root), "/tmp/"};
    if (const char* tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/') {
        oldBases.insert(withSlash(tmp));
    }
    for (const std::string& old : oldBases) {
        removeOldUniqueFolders(old);
    }
    const std::string user = sharedUserFolder(root);
    if (user.empty()) {
        return fail("cannot create a private temporary folder");
    }
    const int folderLock = lockFile(user + kFolderLock, true);
    if (folderLock < 0) {
        return fail("cannot lock the temporary folders");
    }
    removeEndedInstances(user);
    std::string path = user + "XXXXXX";
    int instanceLock = -1;
    if (::mkdtemp(path.data())) {
        instanceLock = lockFile(withSlash(path) + kInstanceLock, false);
        if (instanceLock < 0) {
            ::rmdir(path.c_str());
        }
    }
    ::close(folderLock);
    if (instanceLock < 0) {
        return fail("cannot create this program's temporary folder");
    }
    return std::unique_ptr<TempFolder>(new TempFolder(withSlash(path), instanceLock));
}

TempFolder::~TempFolder() {
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
    }
}

std::string TempFolder::createFile(char prefix, int* fd) const {
    std::string name = m_path + prefix + "XXXXXX.tmp";
    int f = ::mkostemps(name.data(), 4, O_CLOEXEC);
    if (f < 0) {
        return {};
    }
    if (fd) {
        *fd = f;
    } else {
        ::close(f);
    }
    return name;
}

void TempFolder::removeAll() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

}  // namespace mirelva::platform
