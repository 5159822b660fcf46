/*
 * Implements the knob's value, drawing and input. setValue clamps into the range and repaints the
 * knob and the parent's linked rectangle. changeTo is the notifying path that dragging, the number
 * entry and the keys all take. Dragging maps the pointer's angle around the centre onto the 300°
 * travel, and right-click toggles a FloatEdit created lazily in the parent. KeyboardKnob steps by
 * arrow keys, moves the focus by Tab to its set neighbours and hands Escape back to the parent.
 */
#include "controls/Knob.h"

#include "controls/FloatEdit.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace mirelva::controls {

Knob::Knob(int id, QWidget* parent) : QWidget(parent), m_id(id) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setCursor(Qt::ArrowCursor);
    resize(sizeHint());
}

void Knob::setRange(int minimum, int maximum) {
    m_minimum = minimum;
    m_maximum = std::max(minimum, maximum);
    // Integer division: a range of 0..25 gives a step of 2, and a range under 10 gives 0, which
    // the key handler raises to a unit of 1.
    m_step = (m_maximum - m_minimum) / 10;
    m_value = std::clamp(m_value, m_minimum, m_maximum);
    update();
}

void Knob::setValue(int value, bool notify) {
    value = std::clamp(value, m_minimum, m_maximum);
    // An unchanged value still sends valueChanged when notify is set, so a caller asking for a
    // notification always gets one.
    if (value == m_value) {
        if (notify)
            emit valueChanged(m_id, m_value);
        return;
    }
    m_value = value;
    update();
    if (parentWidget() && !m_repaintRect.isEmpty())
        parentWidget()->update(m_repaintRect);
    if (notify)
        emit valueChanged(m_id, m_value);
}

void Knob::changeTo(int value) {
    setValue(value, true);
}

double Knob::angleDegrees() const {
    // An empty range would divide by zero; the pointer then stays at the start.
    if (m_maximum == m_minimum)
        return kStartDegrees;
    // Example: on 0..100 a value of 50 gives 30 + 300 × 0.5 = 180°, straight up.
    return kStartDegrees + kTravelDegrees * double(m_value - m_minimum) / (m_maximum - m_minimum);
}

void Knob::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QRadialGradient shade(body.center() - QPointF(body.width() / 5, body.height() / 5),
                          body.width() * 0.7);
    shade.setColorAt(0, isEnabled() ? QColor(120, 126, 134) : QColor(110, 110, 110));
    shade.setColorAt(1, isEnabled() ? QColor(40, 44, 50) : QColor(70, 70, 70));
    p.setPen(QPen(QColor(20, 20, 24), 1.0));
    p.setBrush(shade);
    p.drawEllipse(body);
    if (hasFocus()) {
        p.setPen(QPen(QColor(120, 190, 255), 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(body.adjusted(-0.5, -0.5, 0.5, 0.5));
    }
    // The pointer: 0° is straight down, angles run clockwise on the screen.
    const double a = qDegreesToRadians(angleDegrees());
    // With 0° straight down and y growing downward, 90° gives (-1, 0), pointing left, so angles
    // run clockwise on the screen.
    const QPointF direction(-std::sin(a), std::cos(a));
    const QPointF centre = body.center();
    const double radius = body.width() / 2;
    p.setPen(QPen(isEnabled() ? QColor(240, 240, 240) : QColor(170, 170, 170), 2.0, Qt::SolidLine,
                  Qt::RoundCap));
    p.drawLine(centre + direction * radius * 0.25, centre + direction * radius * 0.8);
}

void Knob::followPointer(const QPoint& at) {
    const QPointF offset = QPointF(at) - QRectF(rect()).center();
    // A press exactly on the centre has no direction, so the value is left alone.
    if (offset.isNull())
        return;
    // atan2 of the clockwise angle from straight down: x = -sin, y = cos.
    double degrees = qRadiansToDegrees(std::atan2(-offset.x(), offset.y()));
    // atan2 yields -180..180; adding 360 folds it onto 0..360 so the clamp works on one continuous
    // scale.
    if (degrees < 0)
        degrees += 360.0;
    // Pointing into the gap around straight down pins the value to the nearer end: just right of
    // down (about 359°) gives the maximum, just left gives the minimum.
    degrees = std::clamp(degrees, kStartDegrees, kStartDegrees + kTravelDegrees);
    const double share = (degrees - kStartDegrees) / kTravelDegrees;
    // Example: the pointer straight right of the centre gives 270°, a share of 0.8, so on 0..100
    // the value becomes 80.
    const int value = m_minimum + int(std::lround(share * (m_maximum - m_minimum)));
    if (value != m_value)
        changeTo(value);
}

void Knob::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        emit pressed(m_id);
        followPointer(event->position().toPoint());
    } else if (event->button() == Qt::RightButton) {
        // With the number entry on, right-click opens or closes it first; rightPressed is sent
        // either way.
        if (m_numberEntry)
            toggleNumberEntry();
        emit rightPressed(m_id);
    }
}

int Knob::toTenths(int value) const {
    // A decimal knob holds 16.16 fixed point: 98304 (1.5) gives lround(15.0) = 15 tenths. Other
    // knobs just multiply by ten.
    return m_decimals ? int(std::lround(value * 10.0 / 65536)) : value * 10;
}

int Knob::fromTenths(int tenths) const {
    // The reverse: 15 tenths give 98304 on a decimal knob but lround(1.5) = 2 on an integer knob,
    // so a typed fraction is rounded away there.
    return m_decimals ? int(std::lround(tenths * 65536.0 / 10)) : int(std::lround(tenths / 10.0));
}

void Knob::toggleNumberEntry() {
    QWidget* owner = parentWidget();
    if (!owner)
        return;
    if (!m_entry) {
        // Created once as a child of the parent so it can be placed beside the knob in the
        // parent's coordinates; later calls reuse it.
        m_entry = new FloatEdit(owner);
        connect(m_entry, &FloatEdit::entered, this,
                [this](int tenths) { changeTo(fromTenths(tenths)); });
    }
    if (m_entry->isVisible()) {
        m_entry->hide();
        return;
    }
    m_entry->open(geometry().topRight() + QPoint(4, 0), toTenths(m_minimum), toTenths(m_maximum),
                  toTenths(m_value));
}

void Knob::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging)
        followPointer(event->position().toPoint());
}

void Knob::mouseReleaseEvent(QMouseEvent* event) {
    // Only a release that ends a left-button drag counts.
    if (event->button() != Qt::LeftButton || !m_dragging)
        return;
    m_dragging = false;
    // The final position is applied before the signals, and valueChanged is sent even if the drag
    // left the value unchanged, so listeners always hear the value at release.
    followPointer(event->position().toPoint());
    emit valueChanged(m_id, m_value);
    emit released(m_id, m_value);
}

void Knob::wheelEvent(QWheelEvent* event) {
    // The wheel does not turn the knob; whatever is under it may scroll.
    event->ignore();
}

KeyboardKnob::KeyboardKnob(int id, QWidget* parent) : Knob(id, parent) {
    // The knob must be able to take the focus to receive the arrow keys, Tab and Escape handled
    // below.
    setFocusPolicy(Qt::StrongFocus);
}

void KeyboardKnob::setNeighbours(QWidget* next, QWidget* previous) {
    m_next = next;
    m_previous = previous;
}

void KeyboardKnob::keyPressEvent(QKeyEvent* event) {
    int direction = 0;
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Down:
            direction = -1;
            break;
        case Qt::Key_Right:
        case Qt::Key_Up:
            direction = 1;
            break;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: {
            // Backtab or Shift+Tab goes to the previous control. A neighbour never set, or already
            // deleted (QPointer reads null), leaves the focus where it is, but the key is still
            // consumed.
            const bool back =
                event->key() == Qt::Key_Backtab || event->modifiers().testFlag(Qt::ShiftModifier);
            if (QWidget* to = back ? m_previous : m_next)
                to->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            return;
        }
        default:
            Knob::keyPressEvent(event);
            return;
    }
    // One step a key press (a tenth of it on a decimal knob); a repeating key goes faster the
    // further it has gone.
    const int unit = std::max(1, showsDecimals() ? step() / 10 : step());
    if (!event->isAutoRepeat())
        m_travelled = 0;
    int steps = 1;
    if (showsDecimals()) {
        // Example on a decimal knob: past 5 steps travelled each repeat moves 2 units, past 100 it
        // moves 12, and past 1000 it moves 112.
        steps += (m_travelled > 5 ? 1 : 0) + (m_travelled > 100 ? 10 : 0) +
                 (m_travelled > 1000 ? 100 : 0);
    } else {
        steps += (m_travelled > 50 ? 10 : 0) + (m_travelled > 1000 ? 100 : 0);
    }
    m_travelled += steps;
    // changeTo clamps, so a held key stops at the end of the range while m_travelled keeps
    // growing.
    changeTo(value() + direction * steps * unit);
}

void KeyboardKnob::keyReleaseEvent(QKeyEvent* event) {
    // Escape acts on its release, and only on a real release rather than an auto-repeat, handing
    // the focus back to the parent.
    if (event->key() == Qt::Key_Escape && !event->isAutoRepeat() && parentWidget()) {
        parentWidget()->setFocus(Qt::OtherFocusReason);
        return;
    }
    Knob::keyReleaseEvent(event);
}

void KeyboardKnob::mousePressEvent(QMouseEvent* event) {
    // The middle button only takes the focus, without starting a drag or the right-click action.
    if (event->button() == Qt::MiddleButton) {
        setFocus(Qt::MouseFocusReason);
        return;
    }
    Knob::mousePressEvent(event);
}

}  // namespace mirelva::controls
