// The document commands of the main window without the window: new, open, save, save as, the
// recent-file list, opening a dropped or handed-over file, and loading by extension. Questions
// and messages go through the Prompter, file choices through FileDialogs.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "document/ProjectFile.h"

namespace mirelva::platform {
class Profile;
class Prompter;
}  // namespace mirelva::platform

namespace mirelva::document {

inline constexpr const char* kSaveChangesQuestion = "編集中のデータを保存しますか？";
inline constexpr const char* kDiscardAndOpenQuestion =
    "編集中のデータを破棄してファイルを読み込みますか？";
inline constexpr const char* kSaveErrorMessage = "ファイルを保存中にエラーが発生しました？";
inline constexpr const char* kOverwriteQuestion = "ファイルを上書きしますか？";
inline constexpr const char* kUnknownFileMessage = "認識できないファイルです。";
inline constexpr const char* kLoadErrorMessage = "ファイルの読み込みでエラーが発生しました。";

// The four most recent files, entry 0 the newest, kept in the settings file (section
// "MirelvaTalk", keys "MRUFile0" .. "MRUFile3"). `changed` runs whenever the entries change
// (the menu is rebuilt then).
class RecentFiles {
  public:
    static constexpr int kCount = 4;

    explicit RecentFiles(platform::Profile* settings);

    const std::array<std::string, kCount>& entries() const { return m_entries; }
    void read();
    // Moves or puts the path to the front. Moving an entry already in the list does not write
    // the settings file; a new path writes all four keys.
    void add(const std::string& path);
    // Removes entry i (the later ones move up) and writes all four keys.
    void remove(int index);
    // The file name shown in the menu for entry i.
    std::string menuText(int index) const;

    std::function<void()> changed;
    // Runs on every add, also when the order stays, so the desktop hears of each use.
    std::function<void(const std::string&)> used;

  private:
    void write();

    platform::Profile* m_settings;
    std::array<std::string, kCount> m_entries;
};

// The system file dialogs, answered by the window (or a test).
class FileDialogs {
  public:
    virtual ~FileDialogs() = default;
    // "ファイルを開く" with the project and text filters; nothing when cancelled.
    virtual std::optional<std::string> openFile() = 0;
    // "ファイルを保存" (initial name "無題.tlk") or, for save as, "ファイルを別名で保存".
    virtual std::optional<std::string> saveFile(bool saveAs) = 0;
};

// Asks kOverwriteQuestion (OK / Cancel) when a file (not a folder) exists at `path`; true when
// writing may go on.
bool confirmOverwrite(const std::string& path, platform::Prompter& prompter);

class ProjectDocument {
  public:
    struct Services {
        ProjectParts parts;
        platform::Prompter* prompter = nullptr;
        FileDialogs* dialogs = nullptr;
        platform::Profile* settings = nullptr;
        // Empties the voice slots and loads the default voice effects again (new document).
        std::function<void()> reloadDefaultVoiceEffects;
        // The window title shows the current file.
        std::function<void()> titleChanged;
    };

    explicit ProjectDocument(Services services);

    const std::string& currentPath() const { return m_path; }
    // What the project is read from and written to (the effect host joins after start-up).
    ProjectParts& parts() { return m_services.parts; }
    bool modified() const;
    // Clears the text-modified flag and every row's edited mark.
    void clearModified();
    RecentFiles& recent() { return m_recent; }

    // The commands.
    void newDocument();
    void open();
    void save();
    void saveAs();
    void openRecent(int index);
    // Dropped files and files handed over by a second instance.
    bool openWithPrompt(const std::string& path);
    // Opens a recovery copy (RecoveryFile): the document it held, untitled and modified, as it
    // was never saved. False when the copy cannot be read as a project.
    bool restoreRecovery(const std::string& copy);

    // Loads by extension (case ignored): ".tlk" a project, ".txt" a text import; anything
    // else shows kUnknownFileMessage. A loaded project enters the recent list.
    bool loadFile(const std::string& path);
    // Writes the project; on success it becomes the current file and enters the recent list.
    bool writeProjectTo(const std::string& path);
    // After a failed writeProjectTo: says why.
    void reportSaveFailure();

    struct SaveOutcome {
        bool saved = false;
        bool cancelled = false;
    };
    SaveOutcome saveProcedure();

  private:
    bool askDiscard();
    // After a successful load of `path`: a project becomes the current file, unmodified; an
    // imported text leaves the document untitled and modified.
    void takeLoaded(const std::string& path);
    void setPath(const std::string& path);

    Services m_services;
    RecentFiles m_recent;
    std::string m_path;
    // The last save's target and why it was refused (None when it was not).
    std::string m_savePath;
    platform::WriteRefusal m_saveRefusal = platform::WriteRefusal::None;
};

// The extension of a path in lower case, with its dot ("" when it has none).
std::string lowerExtension(const std::string& path);
// `path` with `extension` (".tlk") added when its file name has no extension, as a name typed
// into a save dialog may have none.
std::string withDefaultExtension(const std::string& path, const std::string& extension);

}  // namespace mirelva::document
