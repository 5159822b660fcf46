#include "movie/ui/MovieView.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

namespace mirelva::movie::ui {

namespace {

// What shows where there is no picture: the frame's own dark grey.
const QColor kNoPicture(0x51, 0x51, 0x51);
// How wide the picture's edge strips are that fill the pane's sides.
constexpr int kEdgeColumns = 10;

}  // namespace

MovieView::MovieView(std::string stoppedMovie, std::string playingMovie, QWidget* parent)
    : QWidget(parent),
      m_player(std::make_unique<MoviePlayer>(std::move(stoppedMovie), std::move(playingMovie),
                                             [this] { pictureChanged(); })) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
}

MovieView::~MovieView() {
    m_player.reset();
}

void MovieView::pictureChanged() {
    // On the decoding thread: one repaint is asked for at a time.
    if (!m_repaintPending.exchange(true))
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_repaintPending = false;
                update();
            },
            Qt::QueuedConnection);
}

void MovieView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const qreal scale = devicePixelRatioF();
    m_player->setArea(int(width() * scale), int(height() * scale));
}

void MovieView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const qreal scale = devicePixelRatioF();
    m_player->setArea(int(width() * scale), int(height() * scale));
    m_player->setRunning(true);
}

void MovieView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_player->setRunning(false);
}

void MovieView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The picture stays alive while it is drawn, whatever the thread publishes meanwhile.
    const std::shared_ptr<const MovieFrame> frame = m_player->picture();
    if (!frame || frame->width <= 0 || frame->height <= 0) {
        painter.fillRect(rect(), kNoPicture);
        return;
    }
    const QImage image(reinterpret_cast<const uchar*>(frame->pixels.data()), frame->width,
                       frame->height, frame->width * 4, QImage::Format_RGB32);
    const PictureRect fit = fitPicture(frame->width, frame->height, width(), height());
    const QRect target(fit.x, fit.y, fit.width, fit.height);
    painter.drawImage(target, image);
    // The sides repeat the picture's outer columns outwards.
    const int columns = std::min(kEdgeColumns, frame->width);
    const int strip = std::max(1, columns * fit.width / frame->width);
    const QRect leftEdge(0, 0, columns, frame->height);
    const QRect rightEdge(frame->width - columns, 0, columns, frame->height);
    for (int x = target.left() - strip; x + strip > 0; x -= strip)
        painter.drawImage(QRect(x, target.top(), strip, target.height()), image, leftEdge);
    for (int x = target.left() + target.width(); x < width(); x += strip)
        painter.drawImage(QRect(x, target.top(), strip, target.height()), image, rightEdge);
    if (target.top() > 0)
        painter.fillRect(QRect(0, 0, width(), target.top()), kNoPicture);
    const int below = target.top() + target.height();
    if (below < height())
        painter.fillRect(QRect(0, below, width(), height() - below), kNoPicture);
}

}  // namespace mirelva::movie::ui
