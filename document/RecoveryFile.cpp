#include "document/RecoveryFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/Folders.h"

namespace mirelva::document {
namespace {

constexpr const char* kCopySuffix = ".tlk";
constexpr const char* kLockSuffix = ".lock";

std::string lockPathOf(const std::string& copy) {
    return copy.substr(0, copy.size() - std::char_traits<char>::length(kCopySuffix)) + kLockSuffix;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string copyPathOf(const std::string& lock) {
    return lock.substr(0, lock.size() - std::char_traits<char>::length(kLockSuffix)) + kCopySuffix;
}

// True when no running editor holds the copy's lock (a missing lock file counts as free).
bool lockIsFree(const std::string& copy) {
    const int fd = ::open(lockPathOf(copy).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT;
    const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Opens and locks `path` without waiting; -1 when another process holds it or it cannot be
// opened. A lock is only good while it is still the file of that name: one that the editor
// which held it deleted meanwhile does not count.
int lockExclusively(const std::string& path, int createFlags) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | createFlags, 0600);
    if (fd < 0)
        return -1;
    struct stat held {};
    struct stat named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &held) != 0 ||
        ::lstat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool isOurCopy(const std::string& path, struct stat* st) {
    return ::lstat(path.c_str(), st) == 0 && S_ISREG(st->st_mode) && st->st_uid == ::geteuid();
}

// The names in `folder` that end with `suffix`, with the folder in front.
std::vector<std::string> pathsEndingWith(const std::string& folder, const char* suffix) {
    std::vector<std::string> paths;
    DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (!dir)
        return paths;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string path = folder + entry->d_name;
        if (endsWith(path, suffix))
            paths.push_back(path);
    }
    ::closedir(dir);
    return paths;
}

// Removes the lock files that editors which were killed before they wrote a copy left behind.
// A running editor holds its lock, so its file stays.
void removeOrphanLocks(const std::string& folder) {
    for (const std::string& lock : pathsEndingWith(folder, kLockSuffix)) {
        struct stat st {};
        if (::lstat(copyPathOf(lock).c_str(), &st) == 0)
            continue;
        const int fd = lockExclusively(lock, 0);
        if (fd < 0)
            continue;
        if (::lstat(copyPathOf(lock).c_str(), &st) != 0)
            ::unlink(lock.c_str());
        ::close(fd);
    }
}

}  // namespace

std::string RecoveryFile::folderIn(const std::string& dataHome) {
    const std::string folder = platform::programFolderUnder(dataHome);
    return folder.empty() ? folder : folder + "recovery/";
}

std::vector<std::string> RecoveryFile::leftOver(const std::string& folder) {
    std::vector<std::pair<timespec, std::string>> found;
    for (const std::string& path : pathsEndingWith(folder, kCopySuffix)) {
        struct stat st {};
        if (isOurCopy(path, &st) && lockIsFree(path))
            found.emplace_back(st.st_mtim, path);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec > b.first.tv_sec
                                                : a.first.tv_nsec > b.first.tv_nsec;
    });
    std::vector<std::string> copies;
    for (const auto& [time, path] : found)
        copies.push_back(path);
    return copies;
}

RecoveryFile::Claim::Claim(std::string copy, std::string lock, int fd)
    : m_copy(std::move(copy)), m_lock(std::move(lock)), m_fd(fd) {}

RecoveryFile::Claim::~Claim() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void RecoveryFile::Claim::discard() {
    if (m_fd < 0)
        return;
    // The lock goes last and while held, so nobody claims a copy that is half gone.
    ::unlink(m_copy.c_str());
    ::unlink(m_lock.c_str());
    ::close(m_fd);
    m_fd = -1;
}

std::unique_ptr<RecoveryFile::Claim> RecoveryFile::claimLeftOver(const std::string& folder) {
    removeOrphanLocks(folder);
    for (const std::string& copy : leftOver(folder)) {
        const std::string lock = lockPathOf(copy);
        // A copy without a lock file (an older editor's) gets one.
        const int fd = lockExclusively(lock, O_CREAT);
        if (fd < 0)
            continue;  // another editor offers it now
        struct stat st {};
        if (!isOurCopy(copy, &st)) {
            // Discarded by another editor just before: only its lock was left.
            ::unlink(lock.c_str());
            ::close(fd);
            continue;
        }
        return std::unique_ptr<Claim>(new Claim(copy, lock, fd));
    }
    return nullptr;
}

RecoveryFile::RecoveryFile(const std::string& folder) {
    if (folder.empty() || !platform::makeFolders(folder, 0700))
        return;
    std::random_device random;
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100 && m_lockFd < 0; ++attempt) {
        std::string id;
        for (int i = 0; i < 12; ++i)
            id.push_back(kLetters[random() % (sizeof kLetters - 1)]);
        const std::string lock = folder + id + kLockSuffix;
        // A new name, locked, and still this file once locked (a cleaner at another start may
        // have taken the unlocked file for a killed editor's in between).
        const int fd = lockExclusively(lock, O_CREAT | O_EXCL);
        if (fd < 0)
            continue;
        m_lockFd = fd;
        m_lockPath = lock;
        m_path = folder + id + kCopySuffix;
    }
}

RecoveryFile::~RecoveryFile() {
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool RecoveryFile::write(ProjectParts& parts) {
    return usable() && writeProject(m_path, parts);
}

void RecoveryFile::clear() {
    if (usable())
        ::unlink(m_path.c_str());
}

void RecoveryFile::close() {
    if (!usable())
        return;
    clear();
    ::unlink(m_lockPath.c_str());
    ::close(m_lockFd);
    m_lockFd = -1;
}

}  // namespace mirelva::document
