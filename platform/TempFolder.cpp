#include "platform/TempFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace mirelva::platform {
namespace {

// True when `path` is a directory (not a link) owned by us; tightens its mode to 0700.
bool isOurPrivateFolder(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return false;
    }
    return (st.st_mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

std::string withSlash(std::string s) {
    if (s.empty() || s.back() != '/') {
        s += '/';
    }
    return s;
}

}  // namespace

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
    std::string root = withSlash(base.empty() ? defaultBase() : base);
    std::string path = root + "mirelvatalk-" + std::to_string(::geteuid());
    if (::mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && isOurPrivateFolder(path))) {
        return std::unique_ptr<TempFolder>(new TempFolder(withSlash(path)));
    }
    std::string unique = path + "-XXXXXX";
    if (::mkdtemp(unique.data())) {
        return std::unique_ptr<TempFolder>(new TempFolder(withSlash(unique)));
    }
    if (error) {
        *error =
            "cannot create a private temporary folder in " + root + ": " + std::strerror(errno);
    }
    return nullptr;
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
