#include "platform/Profile.h"

#include "platform/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

namespace mirelva::platform {

std::optional<std::string> readWholeFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return std::nullopt;
    }
    std::string out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
    }
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) {
        return std::nullopt;
    }
    return out;
}

bool writeFileAtomically(const std::string& path, std::string_view contents) {
    std::string tmp = path + ".XXXXXX";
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
    if (::stat(path.c_str(), &st) == 0) {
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
    ok = ok && std::rename(tmp.c_str(), path.c_str()) == 0;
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
