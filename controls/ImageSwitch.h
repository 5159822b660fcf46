// A two-state switch drawn from two pictures (off and on; both may be the same for a push
// button). A press with the left or right button shows it pressed; releasing inside toggles it
// and reports the new state. While disabled, or locked because it is on, it ignores clicks.
#pragma once

#include <QPixmap>
#include <QWidget>

namespace mirelva::controls {

class ImageSwitch : public QWidget {
    Q_OBJECT
  public:
    ImageSwitch(int id, QPixmap off, QPixmap on, QWidget* parent = nullptr);

    int id() const { return m_id; }
    bool isOn() const { return m_on; }
    void setOn(bool on);
    void setLockedWhenOn(bool locked) { m_lockedWhenOn = locked; }
    // A rectangle of the parent repainted on every change.
    void setRepaintRect(const QRect& rect) { m_repaintRect = rect; }
    QSize sizeHint() const override;

  signals:
    // After a toggle by the user: the new state, and whether the right button did it.
    void toggled(int id, bool on, bool rightButton);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    bool clickable() const { return isEnabled() && !(m_lockedWhenOn && m_on); }

    int m_id;
    QPixmap m_offPicture;
    QPixmap m_onPicture;
    bool m_on = false;
    bool m_lockedWhenOn = false;
    Qt::MouseButton m_pressedWith = Qt::NoButton;
    QRect m_repaintRect;
};

}  // namespace mirelva::controls
