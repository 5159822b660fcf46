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

// True when no running editor holds the copy's lock (a missing lock file counts as free).
bool lockIsFree(const std::string& copy) {
    const int fd = ::open(lockPathOf(copy).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT;
    const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

}  // namespace

std::string RecoveryFile::folderIn(const std::string& dataHome) {
    const std::string folder = platform::programFolderUnder(dataHome);
    return folder.empty() ? folder : folder + "recovery/";
}

std::vector<std::string> RecoveryFile::leftOver(const std::string& folder) {
    std::vector<std::pair<timespec, std::string>> found;
    DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (!dir)
        return {};
    while (const dirent* entry = ::readdir(dir)) {
        const std::string path = folder + entry->d_name;
        struct stat st;
        if (!endsWith(path, kCopySuffix) || ::lstat(path.c_str(), &st) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || !lockIsFree(path)) {
            continue;
        }
        found.emplace_back(st.st_mtim, path);
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec > b.first.tv_sec
                                                : a.first.tv_nsec > b.first.tv_nsec;
    });
    std::vector<std::string> copies;
    for (const auto& [time, path] : found)
        copies.push_back(path);
    return copies;
}

void RecoveryFile::discard(const std::string& copy) {
    ::unlink(copy.c_str());
    ::unlink(lockPathOf(copy).c_str());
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
        const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            ::unlink(lock.c_str());
            continue;
        }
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
