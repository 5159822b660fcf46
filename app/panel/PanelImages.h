// The operation panel's pictures, drawn at start-up: the button faces, the time display's
// background and the logo. Every picture is drawn for the given device pixel ratio, so it stays
// sharp on high-density screens; sizes below are in device-independent pixels. Button faces and
// the time display's background are opaque, made on the bar's colour; the logo is transparent.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace mirelva::app {

// The four pictures of a picture button.
struct ButtonImages {
    QPixmap normal;
    QPixmap pressed;
    QPixmap focused;
    QPixmap disabled;
};

// How a button face is drawn. "Lit" faces show the button's on state (an effect that is on,
// playback that runs) in the accent colour.
enum class FaceLook { Normal, Pressed, Disabled, Lit, LitPressed, LitDisabled };

inline constexpr int kButtonImageHeight = 56;
inline constexpr int kButtonImageMinWidth = 64;
inline constexpr int kTimeDisplayWidth = 196;
inline constexpr int kTimeDisplayHeight = 62;

// The bar's background colour.
QColor barColour();

// One face of the button for `command` with its label `text`. The width fits the label.
QPixmap drawButtonFace(int command, const QString& text, FaceLook look, qreal pixelRatio);

// The ordinary set: normal, pressed, normal again when focused, disabled.
ButtonImages plainButtonImages(int command, const QString& text, qreal pixelRatio);
// The on set of the equalizer and formant buttons: lit, lit pressed, lit, and the off set's
// disabled picture.
ButtonImages onButtonImages(int command, const QString& text, qreal pixelRatio);
// The play button while playing: the lit pressed face for normal, pressed and focused, and its
// own disabled picture.
ButtonImages playingButtonImages(int command, const QString& text, qreal pixelRatio);
// A latched set (the pitch edit button while the pitch editor is shown): the pressed face for
// normal, pressed and focused, and the disabled picture.
ButtonImages latchedButtonImages(int command, const QString& text, qreal pixelRatio);

// The time display's background, kTimeDisplayWidth x kTimeDisplayHeight.
QPixmap drawTimeDisplayBackground(qreal pixelRatio);

// The "MirelvaTalk" logo, 160 x 78, on a transparent background.
QPixmap drawLogo(qreal pixelRatio);

}  // namespace mirelva::app
