#pragma once

#include <optional>
#include <string>

namespace mirelva::platform {

// The folder of the running program, with a trailing '/'.
std::string programFolder();

// Where a program finds its data and its bundled plug-ins. In the build tree both lie beside
// the program; in an installation (<prefix>/bin/<program>) the data lies in
// <prefix>/share/mirelvatalk/ and the plug-ins in <prefix>/lib/vst/, where other VST hosts
// look too. Every folder has a trailing '/'.
struct ProgramFolders {
    std::string program;  // the program's own folder
    std::string data;     // dic/, onpen/, voices/, Movie/, manual/
    std::string plugins;  // the bundled plug-ins ("EQ Filter/2BandEQ.so", "PitchTime/...")

    std::string dicFolder() const { return data + "dic/"; }
    std::string onpenFolder() const { return data + "onpen/"; }
    std::string movieFolder() const { return data + "Movie/"; }
    std::string vstPluginsFolder() const { return plugins; }
    std::string fragmentListFile() const { return data + "onpen.ini"; }
    std::string manualFile() const { return data + "manual/index.html"; }
};

// The folders for a program in `program` (trailing '/'): the installed layout when the
// program's folder holds no data of its own and <program>/../share/mirelvatalk/ exists, else
// the build tree's.
ProgramFolders programFoldersFor(const std::string& program);
// The folders of the running program.
ProgramFolders runningProgramFolders();

// The user's configuration base: $XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config, else the password database's home + "/.config"; empty when none is known.
std::string configHome();
// The user's data base, $XDG_DATA_HOME or $HOME/.local/share, found as configHome is.
std::string dataHome();

// The program's own folder under a base folder (the configuration or data base):
// <base>/Veltaro Co.,Ltd/MirelvaTalk/, with a trailing '/'; empty when the base is empty.
std::string programFolderUnder(const std::string& base);

// configHome + "Veltaro Co.,Ltd/MirelvaTalk/", created with its missing parents (mode 0700 for
// new folders). nullopt when the base is unknown or the folder cannot be made or is not a
// folder.
std::optional<std::string> createSettingsFolder(const std::string& configBase);

struct SettingsFolders {
    std::string folder;       // trailing '/'
    bool persistent = false;  // false when the settings live in the fallback folder
    // False when the folder can be read but not written: the user's settings and dictionary are
    // read, and changes to them are not kept.
    bool writable = true;

    std::string settingsFile() const { return folder + "MirelvaTalk.ini"; }
    std::string userDictionaryFile() const { return folder + "UserDict.lad"; }
    std::string pluginListFile() const { return folder + "VSTList.dat"; }
};

// The settings folder under `configBase`. One that exists but cannot be written is used as it
// is, read-only. When there is none and it cannot be made, `fallback` (a folder of the private
// temporary folder): the program then works with defaults and keeps what it writes for this
// session only, instead of writing into some shared or unrelated place.
SettingsFolders locateSettingsFolders(const std::string& configBase, const std::string& fallback);

// Creates `path` and its missing parents; true when it is (now) a directory.
bool makeFolders(const std::string& path, unsigned mode);

}  // namespace mirelva::platform
