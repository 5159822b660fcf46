/*
 * Paints the position text, centred, on a background picture. The picture is drawn once, at
 * construction, for the application's device pixel ratio. The widget is fixed to the picture's
 * logical size. setFrames turns a frame count into text and repaints only when that text changes.
 */
#include "app/panel/TimeDisplay.h"

#include <QGuiApplication>
#include <QPainter>

#include "app/panel/PanelImages.h"
#include "audio/TimeText.h"

namespace mirelva::app {

TimeDisplay::TimeDisplay(QWidget* parent)
    : QWidget(parent),
      m_background(drawTimeDisplayBackground(qGuiApp->devicePixelRatio())),
      m_text(QStringLiteral("00:00:00.00")) {
    setAccessibleName(m_text);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(sizeHint());
}

void TimeDisplay::setFrames(std::int64_t frames) {
    const QString text = QString::fromStdString(audio::timeText(frames));
    // An equal text skips the accessible-name update and the repaint.
    if (text == m_text) {
        return;
    }
    m_text = text;
    setAccessibleName(m_text);
    update();
}

QSize TimeDisplay::sizeHint() const {
    return m_background.deviceIndependentSize().toSize();
}

void TimeDisplay::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.drawPixmap(0, 0, m_background);
    painter.setFont(font());
    painter.setPen(QColor(255, 255, 255));
    // The rectangle uses the picture's device-independent size, so on high-density screens the
    // text centres in logical coordinates.
    painter.drawText(QRect(QPoint(0, 0), m_background.deviceIndependentSize().toSize()),
                     Qt::AlignCenter, m_text);
}

}  // namespace mirelva::app
