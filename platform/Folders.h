#pragma once

#include <optional>
#include <string>

namespace mirelva::platform {

// The folder of the running program, with a trailing '/'. The data folders of the program lie
// beside it, in the build tree as in an installation.
std::string programFolder();

struct ProgramFolders {
    std::string program;  // trailing '/'

    std::string dicFolder() const { return program + "dic/"; }
    std::string onpenFolder() const { return program + "onpen/"; }
    std::string movieFolder() const { return program + "Movie/"; }
    std::string vstPluginsFolder() const { return program + "VSTPlugins/"; }
    std::string fragmentListFile() const { return program + "onpen.ini"; }
    std::string manualFile() const { return program + "MirelvaTalk.pdf"; }
};

// The user's configuration base: $XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config, else the password database's home + "/.config"; empty when none is known.
std::string configHome();
// The user's data base, $XDG_DATA_HOME or $HOME/.local/share, found as configHome is.
std::string dataHome();

// configHome + "Veltaro Co.,Ltd/MirelvaTalk/", created with its missing parents (mode 0700 for
// new folders). nullopt when the base is unknown or the folder cannot be made or is not a
// folder.
std::optional<std::string> createSettingsFolder(const std::string& configBase);

struct SettingsFolders {
    std::string folder;       // trailing '/'
    bool persistent = false;  // false when the settings live in the fallback folder

    std::string settingsFile() const { return folder + "MirelvaTalk.ini"; }
    std::string userDictionaryFile() const { return folder + "UserDict.lad"; }
    std::string pluginListFile() const { return folder + "VSTList.dat"; }
};

// The settings folder under `configBase`; when that cannot be made, `fallback` (a folder of
// the private temporary folder): the program then works with defaults and keeps what it writes
// for this session only, instead of writing into some shared or unrelated place.
SettingsFolders locateSettingsFolders(const std::string& configBase, const std::string& fallback);

// Creates `path` and its missing parents; true when it is (now) a directory.
bool makeFolders(const std::string& path, unsigned mode);

}  // namespace mirelva::platform
