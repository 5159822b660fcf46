// The mixer on the right of the main window: four insert slots of the host's mixer chain, each
// with a button that shows and hides its plug-in's window and a name box whose click offers
// the plug-in list, and the master volume fader (0 to 2, logarithmic). Its 50 ms timer keeps
// the buttons in step with the slots and gives the plug-ins their idle time.
#pragma once

#include <QTimer>
#include <QWidget>
#include <array>

namespace mirelva::controls {
class ImageSwitch;
class PopupText;
}  // namespace mirelva::controls
namespace mirelva::document {
class MasterVolumeSetting;
}
namespace mirelva::vsthost {
class EffectHost;
}

namespace mirelva::app {

class MixerPanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 125;
    static constexpr int kSlots = 4;
    static constexpr int kNoneCommand = 38000;
    static constexpr int kLastCommand = 39000;

    MixerPanel(vsthost::EffectHost& host, document::MasterVolumeSetting& volume,
               QWidget* parent = nullptr);

    // The fader's travel for a volume and back: t = log10(1 + 9v / 2), v = 2 (10^t - 1) / 9.
    static double travelOfVolume(double volume);
    static double volumeOfTravel(double travel);

    static QRect slotButtonRect(int slot) { return {6, 41 + 26 * slot, 18, 21}; }
    static QRect nameBoxRect(int slot) { return {27, 41 + 26 * slot, 91, 21}; }
    static QRect faderSlotRect() { return {53, 164, 19, 230}; }
    // The y of the thumb's centre for a volume: from the bottom stop (0) to the top stop (2).
    static int thumbYOfVolume(double volume);
    // The thumb's centre for the current volume.
    QPoint thumbCentre() const;
    controls::ImageSwitch* slotButton(int slot) const { return m_buttons[size_t(slot)]; }
    // The text a name box shows.
    QString slotText(int slot) const;
    // Brings the buttons and the fader in step with the host and the volume now.
    void refresh();

    QSize sizeHint() const override { return {kWidth, 420}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }

  private:
    void showPluginMenu(int slot);
    void setVolumeFromPointer(int y);
    // The ys of the thumb's centre at the top and bottom stops.
    static int topStop();
    static int bottomStop();

    vsthost::EffectHost& m_host;
    document::MasterVolumeSetting& m_volume;
    std::array<controls::ImageSwitch*, kSlots> m_buttons{};
    controls::PopupText* m_popup;
    bool m_dragging = false;
    float m_shownVolume = -1.0f;
    QTimer m_timer;
};

}  // namespace mirelva::app
