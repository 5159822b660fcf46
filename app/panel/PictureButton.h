// A button drawn entirely from pictures: normal, pressed, focused and disabled, sized to its
// normal picture. It holds a second set (on, playing, shown) that replaces the first while
// `setAlternate(true)` is in effect.
#pragma once

#include <QAbstractButton>

#include "app/panel/PanelImages.h"

namespace mirelva::app {

class PictureButton : public QAbstractButton {
    Q_OBJECT
  public:
    PictureButton(int command, const QString& text, ButtonImages images,
                  ButtonImages alternateImages, QWidget* parent = nullptr);

    int command() const { return m_command; }
    void setAlternate(bool alternate);
    bool alternate() const { return m_alternate; }
    const ButtonImages& currentImages() const { return m_alternate ? m_alternateImages : m_images; }
    // The picture the button paints in its present state.
    const QPixmap& currentPixmap() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int m_command;
    ButtonImages m_images;
    ButtonImages m_alternateImages;
    bool m_alternate = false;
};

}  // namespace mirelva::app
