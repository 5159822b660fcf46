#include "platform/Profile.h"

#include "platform/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>

namespace mirelva::platform {

namespace {

// Links followed at most before a write gives up, as many as the kernel follows in a path.
constexpr int kMaxLinkHops = 40;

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
        if (size_t(n) < target.size()) {
            target.resize(size_t(n));
            return target;
        }
        target.resize(target.size() * 2);  // possibly cut short: try again with more room
    }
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
    result.bytes.reserve(size_t(st.st_size));
    // One byte past the limit tells a file that grew beyond it.
    const std::uint64_t readLimit = maxBytes == UINT64_MAX ? maxBytes : maxBytes + 1;
    char buffer[65536];
    while (result.bytes.size() < readLimit) {
        const size_t want =
            size_t(std::min<std::uint64_t>(sizeof buffer, readLimit - result.bytes.size()));
        const ssize_t got = ::read(fd.get(), buffer, want);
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

std::optional<std::string> resolveWriteTarget(const std::string& path) {
    std::string target = path;
    for (int hops = 0;; ++hops) {
        struct stat st;
        // Anything but a link (a missing file included) is the target itself.
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return target;
        }
        if (hops == kMaxLinkHops) {
            return std::nullopt;
        }
        const std::optional<std::string> link = readLink(target);
        if (!link || link->empty()) {
            return std::nullopt;
        }
        // A relative link is relative to the folder that holds it.
        if ((*link)[0] == '/') {
            target = *link;
        } else {
            target = target.substr(0, target.rfind('/') + 1) + *link;
        }
    }
}

bool writeFileAtomically(const std::string& path, std::string_view contents) {
    // Through a link the file it leads to is replaced, so the link stays a link.
    const std::optional<std::string> target = resolveWriteTarget(path);
    if (!target) {
        return false;
    }
    std::string tmp = *target + ".XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    mode_t mode = 0644 & ~[] {
        mode_t m = umask(0);
        umask(m);
        return m;
    }();
    if (::stat(target->c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    }
    bool ok = fchmod(fd, mode) == 0;
    const char* p = contents.data();
    size_t left = contents.size();
    while (ok && left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        ok = w > 0;
        if (ok) {
            p += w;
            left -= size_t(w);
        }
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && std::rename(tmp.c_str(), target->c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
    }
    return ok;
}

namespace {

// The number at the start of `text` ("12abc" gives 12), in the "C" notation; nullopt when the
// text does not start with one.
template <typename T>
std::optional<T> leadingNumber(std::string_view text) {
    const char* b = text.data();
    const char* e = b + text.size();
    if (b != e && *b == '+') {
        ++b;
    }
    T out{};
    if (std::from_chars(b, e, out).ec != std::errc()) {
        return std::nullopt;
    }
    return out;
}

IniFile load(const std::string& path) {
    auto text = readWholeFile(path);
    return IniFile::parse(text ? *text : std::string());
}

}  // namespace

std::optional<std::string> Profile::read(std::string_view section, std::string_view key) const {
    return load(m_path).value(section, key);
}

std::string Profile::readString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
    auto v = read(section, key);
    return v ? *v : std::string(fallback);
}

int Profile::readInt(std::string_view section, std::string_view key, int fallback) const {
    auto v = read(section, key);
    if (!v || v->empty()) {
        return fallback;
    }
    return leadingNumber<int>(*v).value_or(0);
}

std::optional<double> Profile::readReal(std::string_view section, std::string_view key) const {
    auto v = read(section, key);
    if (!v || v->empty()) {
        return std::nullopt;
    }
    return leadingNumber<double>(*v);
}

std::vector<std::pair<std::string, std::string>> Profile::entries(std::string_view section) const {
    return load(m_path).entries(section);
}

bool Profile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    // A file that exists but cannot be read is not replaced by one holding only this key.
    auto text = readWholeFile(m_path);
    if (!text && ::access(m_path.c_str(), F_OK) == 0) {
        return false;
    }
    IniFile ini = IniFile::parse(text ? *text : std::string());
    return ini.setValue(section, key, value) && writeFileAtomically(m_path, ini.text());
}

bool Profile::writeInt(std::string_view section, std::string_view key, int value) {
    return writeString(section, key, std::to_string(value));
}

bool Profile::writeReal(std::string_view section, std::string_view key, double value) {
    // "%f" in the "C" notation: fixed, six decimals, a point whatever the locale.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    if (r.ec != std::errc()) {
        return false;
    }
    return writeString(section, key, std::string_view(buf, size_t(r.ptr - buf)));
}

}  // namespace mirelva::platform
