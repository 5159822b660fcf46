/*
 * Finds the running program's folders and the user's configuration and data folders. programFolder
 * reads the executable's path from /proc/self/exe, and programFoldersFor chooses between data
 * beside the program and an installed layout with data under a share folder above it. xdgBase
 * takes an XDG variable, then HOME, then the password database. locateSettingsFolders tries to
 * create a private settings folder under the config base, falls back to an existing readable one,
 * and otherwise uses the given fallback folder.
 */
#include "platform/Folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace mirelva::platform {

std::string programFolder() {
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) {
            return "./";
        }
        if (size_t(n) < buf.size()) {
            std::string exe(buf.data(), size_t(n));
            size_t slash = exe.rfind('/');
            // The trailing slash is kept, so "/opt/x/bin/prog" gives "/opt/x/bin/".
            return slash == std::string::npos ? "./" : exe.substr(0, slash + 1);
        }
        buf.resize(buf.size() * 2);
    }
}

ProgramFolders programFoldersFor(const std::string& program) {
    struct stat st {};
    const auto isFolder = [&st](const std::string& path) {
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    const std::string installedData = program + "../share/mirelvatalk/";
    // The installed layout is chosen only when no "dic" folder lies beside the program and the
    // share folder exists.
    if (!isFolder(program + "dic") && isFolder(installedData)) {
        return {program, installedData, program + "../lib/vst/"};
    }
    return {program, program, program + "VSTPlugins/"};
}

ProgramFolders runningProgramFolders() {
    return programFoldersFor(programFolder());
}

namespace {

// $<variable> when it is an absolute path, else the home folder + `fallback`.
std::string xdgBase(const char* variable, const char* fallback) {
    const char* xdg = std::getenv(variable);
    // Only an absolute value counts, so a relative or empty variable falls through to HOME.
    if (xdg && xdg[0] == '/') {
        return xdg;
    }
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') {
        return std::string(home) + fallback;
    }
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') {
        return std::string(pw->pw_dir) + fallback;
    }
    // Empty when no absolute base is found, which callers check for.
    return {};
}

}  // namespace

std::string configHome() {
    return xdgBase("XDG_CONFIG_HOME", "/.config");
}

std::string dataHome() {
    return xdgBase("XDG_DATA_HOME", "/.local/share");
}

bool makeFolders(const std::string& path, unsigned mode) {
    if (path.empty()) {
        return false;
    }
    // Starting at 1 skips the leading "/" alone. For "/a/b/", mkdir runs on "/a", "/a/b", then
    // "/a/b/".
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') {
            continue;
        }
        std::string part = path.substr(0, at);
        // EEXIST is accepted even when the name is not a folder, which is why the final stat check
        // is needed.
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
            return false;
        }
    }
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string programFolderUnder(const std::string& base) {
    if (base.empty()) {
        return {};
    }
    // A slash is added only when base lacks one.
    return base + (base.back() == '/' ? "" : "/") + "Veltaro Co.,Ltd/MirelvaTalk/";
}

std::optional<std::string> createSettingsFolder(const std::string& configBase) {
    if (configBase.empty() || configBase[0] != '/') {
        return std::nullopt;
    }
    const std::string folder = programFolderUnder(configBase);
    // The 0700 mode applies only to folders created here, and the access check confirms the folder
    // can be written.
    if (!makeFolders(folder, 0700) || ::access(folder.c_str(), W_OK | X_OK) != 0) {
        return std::nullopt;
    }
    return folder;
}

SettingsFolders locateSettingsFolders(const std::string& configBase, const std::string& fallback) {
    if (auto folder = createSettingsFolder(configBase)) {
        return {*folder, true, true};
    }
    // A folder that cannot be created or written is still used when it exists and can be read.
    const std::string existing =
        configBase.empty() || configBase[0] != '/' ? std::string() : programFolderUnder(configBase);
    struct stat st;
    if (!existing.empty() && ::stat(existing.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        ::access(existing.c_str(), R_OK | X_OK) == 0) {
        return {existing, true, false};
    }
    std::string folder = fallback;
    // The fallback gets a trailing slash like the other results.
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    makeFolders(folder, 0700);
    return {folder, false, true};
}

}  // namespace mirelva::platform
