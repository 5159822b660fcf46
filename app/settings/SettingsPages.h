#pragma once

// The pages of the settings sheet. Each page keeps a changed flag that the sheet reads after
// it closes, and emits modified() on every change of a control, which enables Apply.

#include "movie/MovieSettings.h"
#include "synthesis/SettingsPages.h"

#include <QWidget>

#include <array>
#include <memory>
#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QListWidget;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace mirelva::platform {
class Profile;
}

namespace mirelva::app {

class SettingsPage : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;
    // Writes the page's values (Apply and OK).
    virtual void apply() = 0;

  signals:
    void modified();
};

// "音声合成": the engine's speed, pitch, volume and intonation, treble emphasis and filter, and
// its reading modes, edited on the engine itself.
class SpeechSettingsPage final : public SettingsPage {
    Q_OBJECT
  public:
    SpeechSettingsPage(synthesis::SpeechEngine& engine, platform::Profile& settings,
                       QWidget* parent = nullptr);
    void apply() override;
    synthesis::SpeechSettingsEditor::Changes changes() const { return m_changes; }

  private:
    void refresh();
    void sliderMoved(int index, int position);
    void sliderSettled();
    void separatorModeChosen(bool individual);
    void separatorBoxToggled();

    synthesis::SpeechSettingsEditor m_editor;
    synthesis::SpeechSettingsEditor::Changes m_changes;
    std::array<QSlider*, 5> m_sliders{};
    QCheckBox* m_treble = nullptr;
    QCheckBox* m_filter = nullptr;
    QComboBox* m_numerals = nullptr;
    QComboBox* m_symbols = nullptr;
    QComboBox* m_textCommands = nullptr;
    QRadioButton* m_separatorsAuto = nullptr;
    QRadioButton* m_separatorsEach = nullptr;
    std::array<QCheckBox*, 8> m_separators{};
    bool m_refreshing = false;
};

// "ポーズ長": the pauses at sentence ends and commas.
class PauseSettingsPage final : public SettingsPage {
    Q_OBJECT
  public:
    PauseSettingsPage(platform::Profile& settings, QWidget* parent = nullptr);
    void apply() override;
    bool changed() const { return m_changed; }

  private:
    platform::Profile& m_settings;
    synthesis::PauseLengths m_shown;
    QSpinBox* m_kuten = nullptr;
    QSpinBox* m_touten = nullptr;
    bool m_changed = false;
};

// "ムービー設定": the movies shown while stopped and while playing, and whether any is shown.
// The lists hold the program's movies and the user's own, which the page can add to.
class MovieSettingsPage final : public SettingsPage {
    Q_OBJECT
  public:
    MovieSettingsPage(platform::Profile& settings, movie::MovieFolders folders,
                      QWidget* parent = nullptr);
    void apply() override;

  signals:
    // The choice was written (Apply or OK).
    void applied();

  private:
    // Fills both lists and selects the given names (the playing one by its beginning).
    void fillLists(const QString& stopped, const QString& playing);
    void addOwnMovie();

    platform::Profile& m_settings;
    movie::MovieFolders m_folders;
    QComboBox* m_stopped = nullptr;
    QComboBox* m_playing = nullptr;
    QCheckBox* m_disable = nullptr;
};

// "VST": the folders scanned for plug-ins.
class PluginFoldersPage final : public SettingsPage {
    Q_OBJECT
  public:
    PluginFoldersPage(platform::Profile& settings, QWidget* parent = nullptr);
    void apply() override;
    bool changed() const { return m_changed; }

  private:
    platform::Profile& m_settings;
    QListWidget* m_folders = nullptr;
    bool m_edited = false;
    bool m_changed = false;
};

// "音声種類": the voice, from the voice descriptors in the dictionary folder.
class VoiceDictionaryPage final : public SettingsPage {
    Q_OBJECT
  public:
    VoiceDictionaryPage(platform::Profile& settings, const std::string& dicFolder,
                        QWidget* parent = nullptr);
    void apply() override;
    bool changed() const { return m_changed; }

  private:
    platform::Profile& m_settings;
    QComboBox* m_voice = nullptr;
    QString m_opened;
    bool m_changed = false;
};

}  // namespace mirelva::app
