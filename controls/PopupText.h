// One line of text shown over another window next to an item whose text is cut off, without
// taking the focus. It hides after 5 seconds, when the pointer leaves its hot area, or when it
// is clicked; the click goes on to the owner at the same point.
#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace mirelva::controls {

class PopupText : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHideAfterMs = 5000;

    explicit PopupText(QWidget* owner);

    // Shows `text` at `textRect` (owner coordinates) and restarts the hide timer; the pointer
    // may move inside `hotRect` (owner coordinates; empty: the window itself) without hiding it.
    void showText(const QRect& textRect, const QRect& hotRect, const QString& text);
    // Hides the window when it is shown.
    void hidePopup();
    const QString& text() const { return m_text; }

    void setColours(QColor text, QColor back, QColor frame) {
        m_textColour = text;
        m_backColour = back;
        m_frameColour = frame;
    }
    void setRoundCorners(bool round) { m_roundCorners = round; }
    void setTextFont(const QFont& font) { setFont(font); }
    // The window's rectangle for a text rectangle: the margins before it, one pixel after.
    static QRect windowRect(const QRect& textRect);

    static constexpr int kMarginX = 4;
    static constexpr int kMarginY = 3;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    QPointer<QWidget> m_owner;
    QString m_text;
    QRect m_hotRect;  // in the pop-up's own coordinates
    QTimer m_hideTimer;
    QColor m_textColour = Qt::black;
    QColor m_backColour = Qt::white;
    QColor m_frameColour = Qt::black;
    bool m_roundCorners = false;
};

}  // namespace mirelva::controls
