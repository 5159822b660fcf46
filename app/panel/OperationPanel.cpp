/*
 * Builds the bottom command bar from the panel::kPanelButtons table: each entry becomes a
 * PictureButton with a plain and an alternate picture set, and its clicks are re-emitted as
 * commandTriggered with the entry's command number. panel::placePanel turns the buttons' and time
 * display's sizes into positions, and its right edge also fixes sizeHint. A repeating timer asks
 * the effect-state source and switches the equalizer and formant buttons to their alternate
 * pictures only on a change, while setPlaying and setPitchEditorShown switch the play and
 * pitch-edit buttons directly. paintEvent fills the bar and draws the logo when the frame width
 * allows it.
 */
#include "app/panel/OperationPanel.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QStringList>
#include <vector>

#include "app/panel/PanelImages.h"

namespace mirelva::app {

namespace {

// The alternate picture set of a button: on, playing or shown; an empty set where the button
// has none.
ButtonImages alternateImagesFor(int command, const QString& text, qreal pixelRatio) {
    // Equalizer and formant get lit faces, play a lit pressed-in face, pitch edit a plain
    // pressed-in face; any other button gets its plain set again, so switching it to alternate
    // changes nothing.
    switch (command) {
        case panel::kCommandEqualizer:
        case panel::kCommandFormant:
            return onButtonImages(command, text, pixelRatio);
        case panel::kCommandPlay:
            return playingButtonImages(command, text, pixelRatio);
        case panel::kCommandPitchEdit:
            return latchedButtonImages(command, text, pixelRatio);
        default:
            return plainButtonImages(command, text, pixelRatio);
    }
}

}  // namespace

OperationPanel::OperationPanel(QWidget* parent) : QWidget(parent), m_effectTimer(this) {
    // Read once: every picture below is drawn at this ratio in the constructor.
    const qreal pixelRatio = qGuiApp->devicePixelRatio();
    setObjectName(QStringLiteral("OperationPanel"));
    setFixedHeight(panel::kBarHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // sizes and ordered stay index-aligned with kPanelButtons, so placement.buttons[i] is the
    // rectangle of ordered[i].
    std::vector<panel::Size> sizes;
    std::vector<PictureButton*> ordered;
    for (const panel::PanelButtonInfo& info : panel::kPanelButtons) {
        const QString text = QString::fromUtf8(info.text);
        auto* button =
            new PictureButton(info.command, text, plainButtonImages(info.command, text, pixelRatio),
                              alternateImagesFor(info.command, text, pixelRatio), this);
        const int command = info.command;
        connect(button, &QAbstractButton::clicked, this,
                [this, command] { emit commandTriggered(command); });
        // A command number listed twice would replace the earlier map entry, while ordered keeps
        // both buttons.
        m_buttons[command] = button;
        ordered.push_back(button);
        sizes.push_back(panel::Size{button->width(), button->height()});
    }

    m_timeDisplay = new TimeDisplay(this);
    QFont timeFont;
    timeFont.setFamilies({QStringLiteral("MS Mincho"), QStringLiteral("Noto Serif CJK JP"),
                          QStringLiteral("serif")});
    timeFont.setPointSize(18);
    m_timeDisplay->setFont(timeFont);

    const panel::PanelPlacement placement =
        panel::placePanel(sizes, panel::Size{m_timeDisplay->width(), m_timeDisplay->height()});
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const panel::Rect& r = placement.buttons[i];
        ordered[i]->move(r.x, r.y);
    }
    m_timeDisplay->move(placement.timeDisplay.x, placement.timeDisplay.y);
    // Kept for sizeHint, which adds kFirstButtonLeft once more as a right margin after the last
    // item.
    m_contentRight = placement.contentRight;

    // Tab order follows the buttons from left to right.
    for (std::size_t i = 1; i < ordered.size(); ++i) {
        setTabOrder(ordered[i - 1], ordered[i]);
    }

    m_logo = drawLogo(pixelRatio);

    m_effectTimer.setInterval(panel::kEffectTimerMs);
    connect(&m_effectTimer, &QTimer::timeout, this, &OperationPanel::pollEffectStates);
    m_effectTimer.start();
}

void OperationPanel::setEffectStates(bool equalizerOn, bool formantOn) {
    // Records the pair and redraws both buttons unconditionally, unlike the timer path, which
    // redraws only when update() reports a change.
    m_effectStates.update(equalizerOn, formantOn);
    showEffectStates();
}

void OperationPanel::showEffectStates() {
    m_buttons.at(panel::kCommandEqualizer)->setAlternate(m_effectStates.equalizerOn());
    m_buttons.at(panel::kCommandFormant)->setAlternate(m_effectStates.formantOn());
}

void OperationPanel::setPlaying(bool playing) {
    m_buttons.at(panel::kCommandPlay)->setAlternate(playing);
}

void OperationPanel::setPitchEditorShown(bool shown) {
    m_buttons.at(panel::kCommandPitchEdit)->setAlternate(shown);
}

void OperationPanel::setButtonEnabled(int command, bool enabled) {
    if (PictureButton* b = button(command)) {
        b->setEnabled(enabled);
    }
}

void OperationPanel::setFrameWidth(int clientWidth) {
    // Repaints only when the width changes; whether the logo shows is decided in paintEvent.
    if (clientWidth == m_frameWidth) {
        return;
    }
    m_frameWidth = clientWidth;
    update();
}

void OperationPanel::setEffectStateSource(std::function<std::pair<bool, bool>()> source) {
    m_effectSource = std::move(source);
}

PictureButton* OperationPanel::button(int command) const {
    const auto it = m_buttons.find(command);
    return it == m_buttons.end() ? nullptr : it->second;
}

QSize OperationPanel::sizeHint() const {
    return QSize(m_contentRight + panel::kFirstButtonLeft, panel::kBarHeight);
}

QSize OperationPanel::minimumSizeHint() const {
    // A zero minimum width lets the window shrink below the buttons' extent; the height stays
    // fixed.
    return QSize(0, panel::kBarHeight);
}

void OperationPanel::pollEffectStates() {
    if (!m_effectSource) {
        return;
    }
    const std::pair<bool, bool> states = m_effectSource();
    // update() returns true when either state differs from the last seen pair, and it records the
    // new pair as last seen.
    if (m_effectStates.update(states.first, states.second)) {
        showEffectStates();
    }
}

void OperationPanel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), barColour());
    // -1 means setFrameWidth was never called, so the bar's own width stands in; the logo is shown
    // by the client width but placed by the bar's width.
    const int clientWidth = m_frameWidth >= 0 ? m_frameWidth : width();
    if (panel::logoShown(clientWidth)) {
        const panel::Rect r = panel::logoRect(width());
        painter.drawPixmap(r.x, r.y, m_logo);
    }
}

}  // namespace mirelva::app
