#include "app/panel/PictureButton.h"

#include <QPainter>
#include <utility>

namespace mirelva::app {

PictureButton::PictureButton(int command, const QString& text, ButtonImages images,
                             ButtonImages alternateImages, QWidget* parent)
    : QAbstractButton(parent),
      m_command(command),
      m_images(std::move(images)),
      m_alternateImages(std::move(alternateImages)) {
    setText(text);
    setToolTip(text);
    setAccessibleName(text);
    // A click does not take the keyboard focus from the editors; Tab still reaches the button.
    setFocusPolicy(Qt::TabFocus);
    // The pictures are opaque and cover the whole button.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(sizeHint());
}

void PictureButton::setAlternate(bool alternate) {
    if (alternate == m_alternate) {
        return;
    }
    m_alternate = alternate;
    update();
}

const QPixmap& PictureButton::currentPixmap() const {
    const ButtonImages& images = currentImages();
    if (!isEnabled()) {
        return images.disabled;
    }
    if (isDown()) {
        return images.pressed;
    }
    if (hasFocus()) {
        return images.focused;
    }
    return images.normal;
}

QSize PictureButton::sizeHint() const {
    return m_images.normal.deviceIndependentSize().toSize();
}

void PictureButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, currentPixmap());
}

}  // namespace mirelva::app
