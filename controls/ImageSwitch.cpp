/*
 * Draws the switch from its off or on picture and turns a left or right click into a toggle. The
 * press records the button and darkens the picture. A release with that same button clears the
 * press and, if the pointer is still inside and the switch still clickable, flips the state and
 * emits toggled. Disabling the switch drops any press in progress.
 */
#include "controls/ImageSwitch.h"

#include <QMouseEvent>
#include <QPainter>

namespace mirelva::controls {

ImageSwitch::ImageSwitch(int id, QPixmap off, QPixmap on, QWidget* parent)
    : QWidget(parent), m_id(id), m_offPicture(std::move(off)), m_onPicture(std::move(on)) {
    resize(sizeHint());
}

QSize ImageSwitch::sizeHint() const {
    // Size in device-independent pixels: a 56×56 picture with a device pixel ratio of 2 gives a
    // 28×28 switch.
    return m_offPicture.deviceIndependentSize().toSize();
}

void ImageSwitch::setOn(bool on) {
    if (on == m_on)
        return;
    m_on = on;
    update();
    // The parent's rectangle from setRepaintRect is repainted too, but only when one was set.
    if (parentWidget() && !m_repaintRect.isEmpty())
        parentWidget()->update(m_repaintRect);
}

void ImageSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(rect(), m_on ? m_onPicture : m_offPicture);
    if (m_pressedWith != Qt::NoButton)
        p.fillRect(rect(), QColor(0, 0, 0, 70));
    if (!isEnabled())
        p.fillRect(rect(), QColor(60, 60, 60, 140));
}

void ImageSwitch::mousePressEvent(QMouseEvent* event) {
    if (!clickable() || (event->button() != Qt::LeftButton && event->button() != Qt::RightButton))
        return;
    m_pressedWith = event->button();
    update();
}

void ImageSwitch::mouseReleaseEvent(QMouseEvent* event) {
    // A release by any other button, or one with no press recorded, does nothing.
    if (event->button() != m_pressedWith)
        return;
    const bool right = m_pressedWith == Qt::RightButton;
    m_pressedWith = Qt::NoButton;
    update();
    // Releasing outside cancels the click, and so does a lock that came into force during the
    // press.
    if (!rect().contains(event->position().toPoint()) || !clickable())
        return;
    setOn(!m_on);
    emit toggled(m_id, m_on, right);
}

void ImageSwitch::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        m_pressedWith = Qt::NoButton;
        update();
    }
    QWidget::changeEvent(event);
}

}  // namespace mirelva::controls
