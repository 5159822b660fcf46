/*
 * Implements the tooltip-like text window. showText places a frameless tool window over the text
 * rectangle mapped to the screen, stores the hot area in the window's own coordinates and restarts
 * a single-shot hide timer. The pointer leaving the hot area, the timer firing or a click hides
 * it. A click is passed on to the owner at the same screen point, so the user's press is not lost.
 */
#include "controls/PopupText.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace mirelva::controls {

PopupText::PopupText(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint), m_owner(owner) {
    // Showing the pop-up leaves the owner's window active, so keyboard input stays there.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // Move events then arrive with no button held, which mouseMoveEvent needs to notice the
    // pointer leaving the hot area.
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(kHideAfterMs);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] { hide(); });
}

QRect PopupText::windowRect(const QRect& textRect) {
    if (textRect.isEmpty())
        return textRect;
    // Example: text from (10,20) to (59,34) gives a window from (6,17) to (60,35): the margins
    // before the text and one pixel after it.
    return QRect(QPoint(textRect.left() - kMarginX, textRect.top() - kMarginY),
                 QPoint(textRect.right() + 1, textRect.bottom() + 1));
}

void PopupText::showText(const QRect& textRect, const QRect& hotRect, const QString& text) {
    m_hideTimer.stop();
    m_text = text;
    const QRect window = windowRect(textRect);
    // An empty hot area falls back to the window itself. Either way it is shifted into the
    // pop-up's own coordinates, because mouseMoveEvent tests local positions.
    m_hotRect = (hotRect.isEmpty() ? window : hotRect).translated(-window.topLeft());
    const QPoint at = m_owner ? m_owner->mapToGlobal(window.topLeft()) : window.topLeft();
    setGeometry(QRect(at, window.size()));
    show();
    update();
    m_hideTimer.start();
}

void PopupText::hidePopup() {
    // An inactive timer means the pop-up has already timed out or been hidden, so there is nothing
    // to do.
    if (!m_hideTimer.isActive())
        return;
    m_hideTimer.stop();
    hide();
}

void PopupText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int w = width(), h = height();
    p.fillRect(QRect(1, 1, w - 2, h - 2), m_backColour);
    p.setPen(m_frameColour);
    p.drawLine(0, 1, 0, h - 2);
    p.drawLine(w - 1, 1, w - 1, h - 2);
    // With round corners the top and bottom lines stop one pixel short at each end and a dot sits
    // inside each corner, giving a one-pixel bevel.
    const int from = m_roundCorners ? 1 : 0, to = m_roundCorners ? w - 2 : w - 1;
    p.drawLine(from, 0, to, 0);
    p.drawLine(from, h - 1, to, h - 1);
    if (m_roundCorners) {
        p.drawPoint(1, 1);
        p.drawPoint(1, h - 2);
        p.drawPoint(w - 2, 1);
        p.drawPoint(w - 2, h - 2);
    }
    p.setPen(m_textColour);
    const QFontMetrics metrics(font());
    // The baseline is kMarginY plus the ascent, matching the margin windowRect puts before the
    // text.
    p.drawText(kMarginX, kMarginY + metrics.ascent(), m_text);
}

void PopupText::mousePressEvent(QMouseEvent* event) {
    // The owner gets the same press at the same screen point; the text goes away.
    m_hideTimer.stop();
    hide();
    if (!m_owner)
        return;
    const QPointF global = event->globalPosition();
    // The press is rebuilt in the owner's coordinates from the same screen point and delivered at
    // once, after the pop-up has hidden.
    QMouseEvent forwarded(event->type(), m_owner->mapFromGlobal(global), global, event->button(),
                          event->buttons(), event->modifiers());
    QApplication::sendEvent(m_owner, &forwarded);
}

void PopupText::mouseMoveEvent(QMouseEvent* event) {
    if (!m_hotRect.contains(event->position().toPoint()))
        hidePopup();
}

}  // namespace mirelva::controls
