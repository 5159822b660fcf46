/*
 * Finds the per-user preset folder and moves whole banks between memory and bank files.
 * encodeBankFile lays out a 160-byte big-endian header followed by the 2816-byte record chunk,
 * copied as it is. parseBankFile checks the same header field by field, reports the first problem
 * as a BankReadResult, and hands the chunk to decodeBank. readBankFile reads at most one file's
 * worth of bytes from a regular file before parsing it. writeBankFile encodes the bank and
 * replaces the target through a temporary file and a rename. The helpers keep no state;
 * resolvePresetFolder creates the folder as a side effect.
 */
#include "formantfx/FormantBankFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mirelva::formantfx {

namespace {

// The header's two tags. The first marks any bank and the second an opaque-chunk bank, so
// parseBankFile can tell kNotBank from kNoChunk.
constexpr std::uint8_t kChunkMagic[4] = {'C', 'c', 'n', 'K'};
constexpr std::uint8_t kOpaqueBankMagic[4] = {'F', 'B', 'C', 'h'};
constexpr std::uint32_t kFormatVersion = 1;
constexpr std::uint32_t kEffectVersion = 1;

// Writes `v` most significant byte first: 2816 (0x00000B00) becomes 00 00 0B 00.
void putBig32(std::uint8_t* at, std::uint32_t v) {
    at[0] = static_cast<std::uint8_t>(v >> 24);
    at[1] = static_cast<std::uint8_t>(v >> 16);
    at[2] = static_cast<std::uint8_t>(v >> 8);
    at[3] = static_cast<std::uint8_t>(v);
}

// The inverse of putBig32: the four bytes 00 00 0B 00 read back as 2816.
std::uint32_t getBig32(const std::uint8_t* at) {
    return (static_cast<std::uint32_t>(at[0]) << 24) | (static_cast<std::uint32_t>(at[1]) << 16) |
           (static_cast<std::uint32_t>(at[2]) << 8) | static_cast<std::uint32_t>(at[3]);
}

// Null counts as not absolute, so an unset environment variable falls through to the next source.
bool isAbsolute(const char* path) {
    return path && path[0] == '/';
}

// Creates `path` and its missing parents; an existing directory counts as created.
bool makeDirectories(const std::string& path) {
    // An existing path is accepted only when it is a directory; a plain file of that name fails
    // here.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    // Calls mkdir on each prefix that ends just before a '/' and on the whole path. For "/a/b/"
    // those are "/a", "/a/b" and "/a/b/". Starting at 1 skips the root alone, and EEXIST lets
    // existing parents pass.
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    // A prefix that exists as a plain file also gives EEXIST, so only this final stat proves the
    // folder is usable.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// HOME comes first, then the password entry of the real user id. The result is empty when neither
// gives an absolute path.
std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (isAbsolute(home))
        return home;
    const passwd* entry = ::getpwuid(::getuid());
    if (entry && isAbsolute(entry->pw_dir))
        return entry->pw_dir;
    return {};
}

}  // namespace

std::string resolvePresetFolder() {
    std::string base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (isAbsolute(config)) {
        base = config;
    } else {
        const std::string home = homeFolder();
        if (home.empty())
            return {};
        base = home + "/.config";
    }
    // `base` is never empty here, because both sources start with '/'. This line makes sure
    // exactly one slash separates it from the subfolder, whatever the variable ended with.
    if (base.back() != '/')
        base += '/';
    // The returned text keeps its trailing '/', so callers append kBankFileName directly.
    const std::string folder = base + "Veltaro Co.,Ltd/EFX/";
    // An empty result means no usable folder; callers check for it before building a file path.
    return makeDirectories(folder) ? folder : std::string();
}

std::vector<std::uint8_t> encodeBankFile(const FormantBank& bank, std::int32_t uniqueId) {
    // Zero-filled, so the header bytes from 28 up to the chunk size field stay zero.
    std::vector<std::uint8_t> bytes(kBankFileSize, 0);
    std::uint8_t* at = bytes.data();
    std::memcpy(at, kChunkMagic, 4);
    putBig32(at + 4, 0);  // byte size: written as 0, never read
    std::memcpy(at + 8, kOpaqueBankMagic, 4);
    putBig32(at + 12, kFormatVersion);
    // The id is stored as its bit pattern. parseBankFile compares after the same cast, so negative
    // ids round-trip.
    putBig32(at + 16, static_cast<std::uint32_t>(uniqueId));
    putBig32(at + 20, kEffectVersion);
    putBig32(at + 24, static_cast<std::uint32_t>(kNumPrograms));
    // The chunk size sits in the header's last four bytes, directly before the chunk at 160.
    putBig32(at + kBankChunkSizeOffset, static_cast<std::uint32_t>(kBankChunkSize));
    // The header is big-endian, but the records keep host (little-endian) order, as
    // FormantProgram.h asserts.
    std::memcpy(at + kBankHeaderSize, bank.data(), kBankChunkSize);
    return bytes;
}

BankReadResult parseBankFile(const std::uint8_t* data, std::size_t size, std::int32_t uniqueId,
                             FormantBank& out) {
    // Each size check comes before the field it guards, so the first problem wins. A 10-byte file
    // starting with the bank tag is kDamaged, not kNoChunk.
    if (!data || size < 4 || std::memcmp(data, kChunkMagic, 4) != 0)
        return BankReadResult::kNotBank;
    if (size < 12)
        return BankReadResult::kDamaged;
    if (std::memcmp(data + 8, kOpaqueBankMagic, 4) != 0)
        return BankReadResult::kNoChunk;
    if (size < 20)
        return BankReadResult::kDamaged;
    // A bank of another plug-in is refused before its chunk size is read.
    if (getBig32(data + 16) != static_cast<std::uint32_t>(uniqueId))
        return BankReadResult::kForeign;
    if (size < kBankHeaderSize)
        return BankReadResult::kDamaged;
    const std::uint32_t chunkSize = getBig32(data + kBankChunkSizeOffset);
    // `size >= 160` was checked above, so the subtraction cannot wrap. Bytes after the chunk are
    // never looked at.
    if (chunkSize != kBankChunkSize || size - kBankHeaderSize < chunkSize)
        return BankReadResult::kDamaged;
    return decodeBank(data + kBankHeaderSize, chunkSize, out) ? BankReadResult::kOk
                                                              : BankReadResult::kDamaged;
}

BankReadResult readBankFile(const std::string& path, std::int32_t uniqueId, FormantBank& out) {
    // Opened without blocking and read only when it is a regular file: a FIFO or a device of
    // that name would otherwise keep the host waiting in the plug-in's open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return BankReadResult::kNotOpened;
    struct stat info {};
    // Checks the opened descriptor rather than the path, so the file checked is the file read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return BankReadResult::kNotOpened;
    }
    // Only the header and one bank are ever used; anything after them is not read.
    std::uint8_t bytes[kBankFileSize];
    std::size_t size = 0;
    bool failed = false;
    // Reads until the buffer is full, the end of the file or an error, and retries on EINTR. A
    // file shorter than 2976 bytes stops at end of file and parses as kDamaged.
    while (size < sizeof bytes) {
        const ssize_t got = ::read(fd, bytes + size, sizeof bytes - size);
        if (got < 0 && errno == EINTR)
            continue;
        failed = got < 0;
        if (got <= 0)
            break;
        size += static_cast<std::size_t>(got);
    }
    ::close(fd);
    // A read error maps to kNotOpened, like a missing file. readBanks then goes on to the plug-in
    // folder's copy.
    if (failed)
        return BankReadResult::kNotOpened;
    return parseBankFile(bytes, size, uniqueId, out);
}

bool writeBankFile(const std::string& path, const FormantBank& bank, std::int32_t uniqueId) {
    const std::vector<std::uint8_t> bytes = encodeBankFile(bank, uniqueId);
    // mkstemp needs the six trailing X's and creates a unique file beside `path`, so the rename
    // stays within one file system.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    bool ok = true;
    // Writes until every byte is out and retries EINTR. A zero or failed write ends the loop with
    // `ok` false.
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    // fchmod and close come before `&& ok`, so they still run after a failed write and the
    // descriptor is always closed. mkstemp creates the file readable only by its owner; fchmod
    // widens that to 0644.
    ok = ::fchmod(fd, 0644) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = std::rename(temporary.c_str(), path.c_str()) == 0;
    // Only the temporary file is removed; `path` is left as it was.
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

}  // namespace mirelva::formantfx
