// The operation panel's time display: its background picture at the picture's own size, with
// the playback position centred on it in white, in the widget's font.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdint>

namespace mirelva::app {

class TimeDisplay : public QWidget {
    Q_OBJECT
  public:
    explicit TimeDisplay(QWidget* parent = nullptr);

    // Shows a position of `frames` frames at 44100 frames per second.
    void setFrames(std::int64_t frames);
    // The text shown; it starts as "00:00:00.00".
    QString text() const { return m_text; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap m_background;
    QString m_text;
};

}  // namespace mirelva::app
