#pragma once

#include "movie/MovieSettings.h"
#include "session/EditorSession.h"

#include <QDialog>

#include <string>

class QDialogButtonBox;
class QTabWidget;

namespace mirelva::platform {
class Profile;
}

namespace mirelva::app {

class SettingsPage;
class SpeechSettingsPage;
class MovieSettingsPage;
class PauseSettingsPage;
class PluginFoldersPage;
class VoiceDictionaryPage;

// "初期設定": every user setting of the editor on five pages (speech, pauses, movie, plug-in
// folders, voice). Apply and OK write the pages' values; the changed flags tell the caller what
// to do after the sheet closes.
class SettingsDialog final : public QDialog {
    Q_OBJECT
  public:
    enum Page { kSpeechPage = 0, kPausePage = 1, kMoviePage = 2, kPluginPage = 3, kVoicePage = 4 };

    struct Folders {
        std::string dic;
        movie::MovieFolders movies;
    };
    // Without an engine the speech page is left out (its values live in the engine).
    SettingsDialog(synthesis::SpeechEngine* engine, platform::Profile& settings,
                   const Folders& folders, QWidget* parent = nullptr);

    void showPage(Page page);
    // What the pages applied, for the resynthesis after the sheet.
    session::EditorSession::SettingsChanges changes() const;
    // True when the plug-in folders were changed and applied.
    bool pluginFoldersChanged() const;

  signals:
    // The movie page's choice was written: a running movie takes it at once.
    void moviesApplied();

  private:
    void applyPages();

    QTabWidget* m_tabs = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    SpeechSettingsPage* m_speech = nullptr;
    PauseSettingsPage* m_pauses = nullptr;
    MovieSettingsPage* m_movie = nullptr;
    PluginFoldersPage* m_plugins = nullptr;
    VoiceDictionaryPage* m_voice = nullptr;
};

// Dialog 355: after a settings change with an active row, which rows are rendered again.
// `fromText`: the rows are synthesized again from their text, else from their pitch models.
session::ResynthesisScope askResynthesisScope(bool fromText, QWidget* parent);

}  // namespace mirelva::app
