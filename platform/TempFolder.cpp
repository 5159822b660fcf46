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

// "<base>/mirelvatalk-<uid>", without a trailing '/'.
std::string userFolderName(const std::string& base) {
    return withSlash(base.empty() ? TempFolder::defaultBase() : base) + "mirelvatalk-" +
           std::to_string(::geteuid());
}

}  // namespace

std::string sharedUserFolder(const std::string& base) {
    const std::string path = userFolderName(base);
    if (::mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && isOurPrivateFolder(path))) {
        return withSlash(path);
    }
    return {};
}

std::string TempFolder::defaultBase() {
    for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* v = std::getenv(var);
        struct stat st;
        if (v && v[0] == '/' && ::stat(v, &st) == 0 && S_ISDIR(st.st_mode) &&
            ::access(v, W_OK | X_OK) == 0) {
            return v;
        }
    }
    return "/tmp";
}

std::unique_ptr<TempFolder> TempFolder::open(const std::string& base, std::string* error) {
    const std::string root = withSlash(base.empty() ? defaultBase() : base);
    auto fail = [&](const std::string& what) -> std::unique_ptr<TempFolder> {
        if (error) {
            *error = what + " in " + root + ": " + std::strerror(errno);
        }
        return nullptr;
    };
    std::string user = sharedUserFolder(root);
    if (user.empty()) {
        // The shared name is taken by something we cannot trust: a folder of our own instead.
        std::string unique = userFolderName(root) + "-XXXXXX";
        user = ::mkdtemp(unique.data()) ? withSlash(unique) : std::string();
    }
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
