#include "platform/Profile.h"

#include "platform/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace mirelva::platform {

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

// How old a file's last modification must be before its times are trusted to tell any later
// change: a change within one tick of the file system's clock can leave the times as they were
// (kernel clocks tick every few milliseconds, FAT keeps 2 s). Until then every read compares
// the file's bytes with those parsed, which costs a read but no parse.
constexpr std::int64_t kSettledAfterNs = 3'000'000'000;

std::int64_t nanoseconds(const timespec& t) {
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// What tells one state of a file from another without reading it.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;

    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modifiedNs == o.modifiedNs && changedNs == o.changedNs;
    }
};

FileStamp stampOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

}  // namespace

// A file's text, parsed, with its keys indexed.
struct Profile::Parsed {
    std::string text;
    IniFile ini;
    IniIndex index;

    static std::shared_ptr<const Parsed> of(std::string text) {
        auto parsed = std::make_shared<Parsed>();
        parsed->ini = IniFile::parse(text);
        parsed->index = IniIndex(parsed->ini);
        parsed->text = std::move(text);
        return parsed;
    }
    static std::shared_ptr<const Parsed> empty() {
        static const std::shared_ptr<const Parsed> none = of(std::string());
        return none;
    }
};

// What a read found: the parsed text, and when the file was there to read, its stamp.
struct Profile::Snapshot {
    std::shared_ptr<const Parsed> parsed = Parsed::empty();
    bool unreadable = false;         // the file is there but could not be read: reads as empty
    std::optional<FileStamp> stamp;  // taken before the bytes were read
    bool settled = false;            // the stamp is old enough to tell every later change
};

Profile::Profile(std::string path) : m_path(std::move(path)) {}

Profile::~Profile() = default;

Profile::Profile(const Profile& other) : m_path(other.m_path) {
    std::lock_guard<std::mutex> lock(other.m_lock);
    m_last = other.m_last;  // immutable, and checked against the file before each use
}

Profile& Profile::operator=(const Profile& other) {
    if (this != &other) {
        std::shared_ptr<const Snapshot> last;
        {
            std::lock_guard<std::mutex> lock(other.m_lock);
            last = other.m_last;
        }
        m_path = other.m_path;
        remember(std::move(last));
    }
    return *this;
}

void Profile::remember(std::shared_ptr<const Snapshot> snapshot) const {
    std::lock_guard<std::mutex> lock(m_lock);
    m_last = std::move(snapshot);
}

std::shared_ptr<const Profile::Snapshot> Profile::current() const {
    // The clock is read before the file's stamp, so a change after it cannot carry the times of
    // a file that was already settled then.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct stat st;
    const bool found = ::stat(m_path.c_str(), &st) == 0;
    std::shared_ptr<const Snapshot> last;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        last = m_last;
    }
    if (found && last && last->settled && last->stamp && *last->stamp == stampOf(st)) {
        return last;
    }
    auto next = std::make_shared<Snapshot>();
    std::optional<std::string> text = found ? readWholeFile(m_path) : std::nullopt;
    if (!text) {
        next->unreadable = found;
        return next;  // missing or unreadable: nothing worth keeping
    }
    next->parsed =
        last && last->parsed->text == *text ? last->parsed : Parsed::of(std::move(*text));
    next->stamp = stampOf(st);
    next->settled = next->stamp->modifiedNs < nanoseconds(now) - kSettledAfterNs;
    remember(next);
    return next;
}

std::optional<std::string> Profile::read(std::string_view section, std::string_view key) const {
    return current()->parsed->index.value(section, key);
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
    const std::optional<double> number = leadingNumber<double>(*v);
    // No writer of the file writes a NaN or an infinity, and no setting means one: such a text
    // is as if missing. A subnormal number is 0 for every setting, and costs no slow arithmetic.
    if (!number || !std::isfinite(*number)) {
        return std::nullopt;
    }
    return std::fpclassify(*number) == FP_SUBNORMAL ? 0.0 : *number;
}

std::vector<std::pair<std::string, std::string>> Profile::entries(std::string_view section) const {
    return current()->parsed->ini.entries(section);
}

bool Profile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    const std::shared_ptr<const Snapshot> now = current();
    // A file that exists but cannot be read is not replaced by one holding only this key.
    if (now->unreadable) {
        return false;
    }
    auto written = std::make_shared<Parsed>();
    written->ini = now->parsed->ini;
    if (!written->ini.setValue(section, key, value)) {
        return false;
    }
    written->text = written->ini.text();
    if (!writeFileAtomically(m_path, written->text)) {
        return false;
    }
    written->index = IniIndex(written->ini);
    // What was written is kept unsettled: the next read compares the file's bytes with it
    // rather than parsing them again, and sees a change made meanwhile.
    auto next = std::make_shared<Snapshot>();
    next->parsed = std::move(written);
    remember(std::move(next));
    return true;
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
