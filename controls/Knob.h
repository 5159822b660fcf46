// The picture knob: a value between a minimum and a maximum, shown as an angle from 30° to
// 330° (clockwise from straight down) and set by dragging around the knob's centre. A knob that
// shows decimals keeps its value in 16.16 fixed point. KeyboardKnob adds the focus, the arrow
// keys (with a step that grows while a key repeats), Tab between controls and Escape.
#pragma once

#include <QPointer>
#include <QWidget>

namespace mirelva::controls {

class FloatEdit;

class Knob : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kStartDegrees = 30.0;
    static constexpr double kTravelDegrees = 300.0;

    explicit Knob(int id = 100, QWidget* parent = nullptr);

    int id() const { return m_id; }
    int value() const { return m_value; }
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    int step() const { return m_step; }
    bool showsDecimals() const { return m_decimals; }
    // The range; the step becomes a tenth of it.
    void setRange(int minimum, int maximum);
    void setStep(int step) { m_step = step; }
    void setShowsDecimals(bool decimals) { m_decimals = decimals; }
    // Clamped to the range; `notify` sends valueChanged.
    void setValue(int value, bool notify);
    // The angle the value is drawn at, in degrees clockwise from straight down.
    double angleDegrees() const;
    // A rectangle of the parent repainted on every change (the value's text, say).
    void setRepaintRect(const QRect& rect) { m_repaintRect = rect; }
    // Right-click opens a number entry next to the knob (in tenths); Return sets the knob.
    void setNumberEntry(bool on) { m_numberEntry = on; }
    FloatEdit* numberEntry() const { return m_entry; }

    QSize sizeHint() const override { return {28, 28}; }

  signals:
    void valueChanged(int id, int value);
    void pressed(int id);
    void rightPressed(int id);
    void released(int id, int value);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeTo(int value);

  private:
    void followPointer(const QPoint& at);
    void toggleNumberEntry();
    // A value in tenths of the shown unit and back (16.16 fixed point on a decimal knob).
    int toTenths(int value) const;
    int fromTenths(int tenths) const;

    int m_id;
    int m_value = 0;
    int m_minimum = 0;
    int m_maximum = 100;
    int m_step = 10;
    bool m_decimals = false;
    bool m_dragging = false;
    bool m_numberEntry = false;
    QRect m_repaintRect;
    FloatEdit* m_entry = nullptr;
};

class KeyboardKnob : public Knob {
    Q_OBJECT
  public:
    explicit KeyboardKnob(int id = 100, QWidget* parent = nullptr);
    // The controls Tab and Shift+Tab move the focus to.
    void setNeighbours(QWidget* next, QWidget* previous);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }

  private:
    QPointer<QWidget> m_next;
    QPointer<QWidget> m_previous;
    int m_travelled = 0;  // steps since the key went down
};

}  // namespace mirelva::controls
