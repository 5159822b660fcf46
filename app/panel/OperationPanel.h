// The operation panel along the bottom of the main window: nine picture buttons that send their
// commands, the time display, and the logo on wide frames. It shows the on/off state of the two
// voice effects, the playing state and whether the pitch editor is shown on its buttons.
#pragma once

#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "app/panel/PanelLayout.h"
#include "app/panel/PictureButton.h"
#include "app/panel/TimeDisplay.h"

namespace mirelva::app {

class OperationPanel : public QWidget {
    Q_OBJECT
  public:
    explicit OperationPanel(QWidget* parent = nullptr);

    // Shows the equalizer and formant buttons' on or off pictures and records the states as the
    // last seen ones.
    void setEffectStates(bool equalizerOn, bool formantOn);
    // Playing: the play button shows its playing pictures. Enabling stays with the caller.
    void setPlaying(bool playing);
    void setPitchEditorShown(bool shown);
    // Enables or disables the button of `command`; other numbers are ignored.
    void setButtonEnabled(int command, bool enabled);
    TimeDisplay* timeDisplay() { return m_timeDisplay; }
    // The logo is drawn only when the main window's client area is wider than 1250 pixels.
    // Until this is called the bar's own width stands for the client width.
    void setFrameWidth(int clientWidth);
    // Where the panel's 300 ms timer asks for the states of the equalizer and of the formant
    // effect; without a source (no effect host) the timer does nothing.
    void setEffectStateSource(std::function<std::pair<bool, bool>()> source);

    // The button of `command`, or nullptr.
    PictureButton* button(int command) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  public slots:
    // One tick of the effect-state timer: asks the source and switches the effect buttons'
    // pictures when a state differs from the last seen one.
    void pollEffectStates();

  signals:
    void commandTriggered(int command);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void showEffectStates();

    std::map<int, PictureButton*> m_buttons;
    TimeDisplay* m_timeDisplay = nullptr;
    QPixmap m_logo;
    QTimer m_effectTimer;
    std::function<std::pair<bool, bool>()> m_effectSource;
    panel::EffectStateWatch m_effectStates;
    int m_frameWidth = -1;
    int m_contentRight = 0;
};

}  // namespace mirelva::app
