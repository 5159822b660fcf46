#pragma once

#include <QDialog>
#include <QTimer>

#include <memory>
#include <string>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace mirelva::audio {
class Recorder;
}
namespace mirelva::platform {
class Profile;
class Prompter;
}  // namespace mirelva::platform

namespace mirelva::app {

// "韻律抽出": where the prosody comes from (the microphone or an audio file) and how its pitch is
// fitted; OK stores the four options in the settings.
class RecordingOptionsDialog final : public QDialog {
    Q_OBJECT
  public:
    RecordingOptionsDialog(platform::Profile& settings, QWidget* parent = nullptr);

  private:
    void store();
    platform::Profile& m_settings;
    QRadioButton* m_microphone;
    QRadioButton* m_file;
    QCheckBox* m_fitToVoice;
    class ScaleControl* m_pitch;
    class ScaleControl* m_range;
};

// "マイク入力から韻律を抽出": records the sentence from the default input with a live level meter
// and the elapsed time. Accepted only after a finished recording; the file is then the
// recorder's, left for the caller.
class RecordingDialog final : public QDialog {
    Q_OBJECT
  public:
    RecordingDialog(const QString& sentence, std::unique_ptr<audio::Recorder> recorder,
                    platform::Prompter& prompter, QWidget* parent = nullptr);
    ~RecordingDialog() override;

    const std::string& filePath() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void reject() override;

  private:
    void toggleRecording();
    void tick();
    void updateButtons();

    std::unique_ptr<audio::Recorder> m_recorder;
    platform::Prompter& m_prompter;
    QPushButton* m_record;
    QDialogButtonBox* m_buttons;
    QLabel* m_elapsed;
    QWidget* m_meter;
    int m_level = 0;
    QTimer m_timer;
};

}  // namespace mirelva::app
