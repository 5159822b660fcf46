/*
 * Paints the operation panel's pictures in code: button faces in six looks, the recessed
 * time-display background and the logo. drawButtonFace does most of the work: paletteFor turns a
 * FaceLook into colours and the sunk, lit and disabled flags, which choose the face gradient, an
 * inner shadow or a top highlight, a glow behind the icon, the lamp on the two effect buttons and
 * a one-pixel drop of the content when pressed. The ButtonImages helpers combine looks into the
 * normal, pressed, focused and disabled pictures of a button. Every picture is drawn on a canvas
 * sized in device pixels for the given ratio while painters work in logical pixels.
 */
#include "app/panel/PanelImages.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStringList>
#include <QTransform>
#include <algorithm>
#include <cmath>

#include "app/panel/PanelLayout.h"

namespace mirelva::app {

namespace {

using panel::kCommandEqualizer;
using panel::kCommandFormant;

// The face's colours for one look.
struct FacePalette {
    QColor top;
    QColor bottom;
    QColor border;
    QColor icon;
    QColor label;
    // sunk draws the face pushed in (inner shadow, content 1 px lower); lit adds the accent glow
    // and lamp; disabled drops the top highlight and keeps the lamp dark even when lit is set.
    bool sunk;
    bool lit;
    bool disabled;
};

// The one warm accent shared by lit icons, the lamp, the icon glow and the logo's TALK text and
// rule.
const QColor kAccent(0xFF, 0xB5, 0x47);

// Raised faces run lighter at the top to darker at the bottom, pressed faces the other way round,
// which together with the inner shadow reads as a dent; disabled faces are nearly flat.
FacePalette paletteFor(FaceLook look) {
    const QColor raisedTop(0x4A, 0x57, 0x64);
    const QColor raisedBottom(0x36, 0x41, 0x4C);
    const QColor sunkTop(0x20, 0x27, 0x2E);
    const QColor sunkBottom(0x2C, 0x35, 0x3E);
    const QColor flatTop(0x36, 0x40, 0x4A);
    const QColor flatBottom(0x32, 0x3B, 0x44);
    const QColor iconLight(0xD6, 0xE6, 0xF2);
    const QColor labelLight(0xEC, 0xF0, 0xF4);
    const QColor greyed(0x6E, 0x78, 0x82);
    switch (look) {
        case FaceLook::Normal:
            return {raisedTop, raisedBottom, QColor(0x5E, 0x6B, 0x78), iconLight, labelLight, false,
                    false,     false};
        case FaceLook::Pressed:
            return {sunkTop, sunkBottom, QColor(0x1B, 0x21, 0x27), iconLight, labelLight, true,
                    false,   false};
        // Icon and label share the same grey and lit is false, so the disabled picture of
        // onButtonImages shows no glow or lit lamp.
        case FaceLook::Disabled:
            return {flatTop, flatBottom, QColor(0x42, 0x4C, 0x56), greyed, greyed, false,
                    false,   true};
        case FaceLook::Lit:
            return {raisedTop,
                    raisedBottom,
                    QColor(0xC8, 0x8A, 0x32),
                    kAccent,
                    QColor(0xFF, 0xE4, 0xB8),
                    false,
                    true,
                    false};
        case FaceLook::LitPressed:
            return {sunkTop,
                    sunkBottom,
                    QColor(0xB0, 0x78, 0x2A),
                    kAccent,
                    QColor(0xFF, 0xE4, 0xB8),
                    true,
                    true,
                    false};
        // lit stays set, but with disabled also set neither the glow nor the lit lamp is drawn;
        // only the muted amber icon and border tell it from Disabled.
        case FaceLook::LitDisabled:
            return {flatTop,
                    flatBottom,
                    QColor(0x5A, 0x50, 0x42),
                    QColor(0x85, 0x72, 0x54),
                    greyed,
                    false,
                    true,
                    true};
    }
    // Reached only with a value outside the enum; all colours are then invalid and all flags
    // false.
    return {};
}

QFont labelFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP"),
                      QStringLiteral("sans-serif")});
    // A pixel size rather than a point size, so faceWidth measures the same label width whatever
    // the screen's DPI setting.
    font.setPixelSize(12);
    return font;
}

// A picture filled with `background`; transparent unless told otherwise.
QPixmap canvas(int width, int height, qreal pixelRatio,
               const QColor& background = Qt::transparent) {
    // The backing store is rounded up to whole device pixels: at ratio 1.5 a 75-pixel face becomes
    // ceil(112.5) = 113 pixels, and setDevicePixelRatio makes painters see about 75 logical pixels
    // again.
    QPixmap pixmap(static_cast<int>(std::ceil(width * pixelRatio)),
                   static_cast<int>(std::ceil(height * pixelRatio)));
    pixmap.setDevicePixelRatio(pixelRatio);
    pixmap.fill(background);
    return pixmap;
}

QPen roundPen(const QColor& colour, qreal width) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void drawWaveIcon(QPainter& p, const QRectF& box, const QColor& colour) {
    // Seven bars 4 px apart centred on the box (offsets -12 to +12); each line is shortened by the
    // 2.4 px pen width because the round caps add half of it at both ends, so the 22 bar is a 19.6
    // line that reaches 22 with its caps.
    const qreal heights[] = {5, 11, 18, 22, 15, 9, 4};
    const qreal midY = box.center().y();
    p.setPen(roundPen(colour, 2.4));
    for (int i = 0; i < 7; ++i) {
        const qreal x = box.center().x() + (i - 3) * 4.0;
        const qreal half = (heights[i] - 2.4) / 2.0;
        p.drawLine(QPointF(x, midY - half), QPointF(x, midY + half));
    }
}

void drawMicIcon(QPainter& p, const QRectF& box, const QColor& colour) {
    const qreal cx = box.center().x();
    const qreal top = box.top();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // An 8 by 13 capsule with radius 4; the arc below is the lower half of a 14 by 13 ellipse
    // (start 180 degrees, span 180, in Qt's sixteenths of a degree), then the stem and the base
    // reach down to top + 20.5.
    p.drawRoundedRect(QRectF(cx - 4, top, 8, 13), 4, 4);
    p.setBrush(Qt::NoBrush);
    p.setPen(roundPen(colour, 1.8));
    p.drawArc(QRectF(cx - 7, top + 3, 14, 13), 180 * 16, 180 * 16);
    p.drawLine(QPointF(cx, top + 16), QPointF(cx, top + 20.5));
    p.drawLine(QPointF(cx - 5, top + 20.5), QPointF(cx + 5, top + 20.5));
}

void drawToStartIcon(QPainter& p, const QRectF& box, const QColor& colour) {
    const QPointF c = box.center();
    p.setPen(roundPen(colour, 2.6));
    // A bar at x - 9 and a left-pointing triangle whose tip at x - 5 stops 4 px short of it.
    p.drawLine(QPointF(c.x() - 9, c.y() - 8), QPointF(c.x() - 9, c.y() + 8));
    p.setPen(roundPen(colour, 1.5));
    p.setBrush(colour);
    const QPointF triangle[] = {QPointF(c.x() - 5, c.y()), QPointF(c.x() + 9, c.y() - 8.5),
                                QPointF(c.x() + 9, c.y() + 8.5)};
    p.drawPolygon(triangle, 3);
}

void drawPlayIcon(QPainter& p, const QRectF& box, const QColor& colour) {
    const QPointF c = box.center();
    p.setPen(roundPen(colour, 1.5));
    p.setBrush(colour);
    const QPointF triangle[] = {QPointF(c.x() - 6, c.y() - 9.5), QPointF(c.x() - 6, c.y() + 9.5),
                                QPointF(c.x() + 10, c.y())};
    p.drawPolygon(triangle, 3);
}

void drawMixerIcon(QPainter& p, const QRectF& box, const QColor& colour) {
    // Knob offsets from the box top for three faders 9 px apart; each track uses the icon colour
    // at 55% opacity.
    const qreal knobs[] = {13, 4, 9};
    QColor track = colour;
    track.setAlphaF(0.55);
    for (int i = 0; i < 3; ++i) {
        const qreal x = box.center().x() + (i - 1) * 9.0;
        p.setPen(roundPen(track, 1.5));
        p.drawLine(QPointF(x, box.top() + 1), QPointF(x, box.bottom() - 1));
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(x - 4, box.top() + knobs[i], 8, 5), 1.5, 1.5);
    }
}

void drawGearIcon(QPainter& p, const QRectF& box, const QColor& colour) {
    const QPointF c = box.center();
    QPainterPath gear;
    gear.addEllipse(c, 7.5, 7.5);
    // Eight 4.8 by 6 teeth, each built at the origin spanning y -11 to -5 and rotated in 45 degree
    // steps about the centre, so they overlap the 7.5 px disc by 2.5 px and merge into one
    // outline; the 3.2 px hole is cut out last so no tooth fills it again.
    for (int i = 0; i < 8; ++i) {
        QPainterPath tooth;
        tooth.addRoundedRect(QRectF(-2.4, -11, 4.8, 6), 1.0, 1.0);
        QTransform t;
        t.translate(c.x(), c.y());
        t.rotate(i * 45.0);
        gear = gear.united(t.map(tooth));
    }
    QPainterPath hole;
    hole.addEllipse(c, 3.2, 3.2);
    gear = gear.subtracted(hole);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(gear);
}

void drawEqualizerIcon(QPainter& p, const QRectF& box, const QColor& colour) {
    const qreal left = box.left() + 1;
    const qreal right = box.right() - 1;
    const qreal mid = box.center().y();
    QColor faint = colour;
    faint.setAlphaF(0.35);
    p.setPen(QPen(faint, 1, Qt::DashLine));
    p.drawLine(QPointF(left, mid), QPointF(right, mid));
    // The curve rises to a peak at left + 8, mid - 9, falls to a dip at left + 18, mid + 8, and
    // levels out near mid - 1 at the right; the two dots mark those extremes.
    QPainterPath curve(QPointF(left, mid + 1));
    curve.cubicTo(QPointF(left + 4, mid - 1), QPointF(left + 5, mid - 9),
                  QPointF(left + 8, mid - 9));
    curve.cubicTo(QPointF(left + 12, mid - 9), QPointF(left + 13, mid + 8),
                  QPointF(left + 18, mid + 8));
    curve.cubicTo(QPointF(left + 21, mid + 8), QPointF(left + 23, mid - 1),
                  QPointF(right, mid - 1));
    p.setBrush(Qt::NoBrush);
    p.setPen(roundPen(colour, 2.0));
    p.drawPath(curve);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(left + 8, mid - 9), 2.6, 2.6);
    p.drawEllipse(QPointF(left + 18, mid + 8), 2.6, 2.6);
}

void drawFormantIcon(QPainter& p, const QRectF& box, const QColor& colour) {
    const qreal left = box.left();
    const qreal base = box.bottom() - 1;
    // Three peaks of falling height across a 28 px base (left + 7 at top + 2, left + 17 at top +
    // 7, left + 25.5 at top + 12), with troughs at left + 12 and left + 22.
    QPainterPath envelope(QPointF(left, base));
    envelope.cubicTo(QPointF(left + 3, base - 6), QPointF(left + 4, box.top() + 2),
                     QPointF(left + 7, box.top() + 2));
    envelope.cubicTo(QPointF(left + 10, box.top() + 2), QPointF(left + 10, base - 8),
                     QPointF(left + 12, base - 8));
    envelope.cubicTo(QPointF(left + 14, base - 8), QPointF(left + 14, box.top() + 7),
                     QPointF(left + 17, box.top() + 7));
    envelope.cubicTo(QPointF(left + 20, box.top() + 7), QPointF(left + 20, base - 5),
                     QPointF(left + 22, base - 5));
    envelope.cubicTo(QPointF(left + 24, base - 5), QPointF(left + 24, box.top() + 12),
                     QPointF(left + 25.5, box.top() + 12));
    envelope.cubicTo(QPointF(left + 27, box.top() + 12), QPointF(left + 27.5, base - 3),
                     QPointF(left + 28, base));
    QPainterPath area = envelope;
    // Closing a copy rather than the envelope gives a fillable area while the stroked outline
    // stays open; the base is then drawn as its own line half a pixel lower.
    area.closeSubpath();
    QColor fill = colour;
    fill.setAlphaF(0.28);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(area);
    p.setBrush(Qt::NoBrush);
    p.setPen(roundPen(colour, 1.9));
    p.drawPath(envelope);
    p.drawLine(QPointF(left, base + 0.5), QPointF(left + 28, base + 0.5));
}

void drawPitchIcon(QPainter& p, const QRectF& box, const QColor& colour) {
    QColor faint = colour;
    faint.setAlphaF(0.3);
    p.setPen(QPen(faint, 1));
    for (qreal y : {box.top() + 5.5, box.top() + 11.5, box.top() + 17.5}) {
        p.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
    }
    const QPointF nodes[] = {
        QPointF(box.left() + 2, box.top() + 16), QPointF(box.left() + 10, box.top() + 6),
        QPointF(box.left() + 18, box.top() + 14), QPointF(box.left() + 26, box.top() + 4)};
    QPainterPath curve(nodes[0]);
    for (int i = 1; i < 4; ++i) {
        // Control points sit halfway between two nodes at each node's own height, so each segment
        // leaves and enters its nodes level: from (2, 16) to (10, 6), dx = 4 and the controls are
        // (6, 16) and (6, 6).
        const qreal dx = (nodes[i].x() - nodes[i - 1].x()) / 2.0;
        curve.cubicTo(QPointF(nodes[i - 1].x() + dx, nodes[i - 1].y()),
                      QPointF(nodes[i].x() - dx, nodes[i].y()), nodes[i]);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(roundPen(colour, 2.0));
    p.drawPath(curve);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    for (const QPointF& node : nodes) {
        p.drawRect(QRectF(node.x() - 2.2, node.y() - 2.2, 4.4, 4.4));
    }
}

void drawIcon(QPainter& p, int command, const QRectF& box, const QColor& colour) {
    // Each drawer changes pen and brush; save and restore keep those changes out of the caller's
    // painter.
    p.save();
    switch (command) {
        case panel::kCommandSynthesize:
            drawWaveIcon(p, box, colour);
            break;
        case panel::kCommandMicSynthesize:
            drawMicIcon(p, box, colour);
            break;
        case panel::kCommandToStart:
            drawToStartIcon(p, box, colour);
            break;
        case panel::kCommandPlay:
            drawPlayIcon(p, box, colour);
            break;
        case panel::kCommandMixer:
            drawMixerIcon(p, box, colour);
            break;
        case panel::kCommandSettings:
            drawGearIcon(p, box, colour);
            break;
        case kCommandEqualizer:
            drawEqualizerIcon(p, box, colour);
            break;
        case kCommandFormant:
            drawFormantIcon(p, box, colour);
            break;
        case panel::kCommandPitchEdit:
            drawPitchIcon(p, box, colour);
            break;
        // An unknown command gets a face with its label but no icon.
        default:
            break;
    }
    p.restore();
}

// The small lamp of the two effect buttons: dark when off, glowing when on.
void drawLamp(QPainter& p, const QPointF& centre, const FacePalette& palette) {
    p.save();
    p.setPen(Qt::NoPen);
    // On and enabled: an amber halo of radius 7 fading to transparent, then a 3 px core with its
    // highlight offset up and left; otherwise a dark core with a faint white ring, fainter when
    // disabled (alpha 20 instead of 45).
    if (palette.lit && !palette.disabled) {
        QRadialGradient glow(centre, 7);
        QColor halo = kAccent;
        halo.setAlphaF(0.45);
        glow.setColorAt(0, halo);
        glow.setColorAt(1, Qt::transparent);
        p.setBrush(glow);
        p.drawEllipse(centre, 7, 7);
        QRadialGradient core(centre - QPointF(0.8, 0.8), 3.2);
        core.setColorAt(0, QColor(0xFF, 0xF0, 0xC8));
        core.setColorAt(1, kAccent);
        p.setBrush(core);
    } else {
        p.setPen(QPen(QColor(255, 255, 255, palette.disabled ? 20 : 45), 1));
        p.setBrush(QColor(0x1A, 0x20, 0x26));
    }
    p.drawEllipse(centre, 3, 3);
    p.restore();
}

int faceWidth(const QString& text, const QFont& font) {
    const int labelWidth = QFontMetrics(font).horizontalAdvance(text);
    // The label's width plus 10 px on each side, never narrower than kButtonImageMinWidth: a label
    // measured at 40 px asks for max(kButtonImageMinWidth, 60).
    return std::max(kButtonImageMinWidth, labelWidth + 20);
}

}  // namespace

QColor barColour() {
    // The faces and the time display are filled with this colour too, so the areas outside their
    // rounded corners match the bar drawn behind them.
    const panel::Rgb rgb = panel::colourRefToRgb(panel::kBarColourRef);
    return QColor(rgb.red, rgb.green, rgb.blue);
}

QPixmap drawButtonFace(int command, const QString& text, FaceLook look, qreal pixelRatio) {
    const QFont font = labelFont();
    const int width = faceWidth(text, font);
    const int height = kButtonImageHeight;
    const FacePalette palette = paletteFor(look);

    // Filled with the bar colour, not left transparent, so the corners outside the rounded face
    // blend into the bar.
    QPixmap pixmap = canvas(width, height, pixelRatio, barColour());
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Inset by half a pixel so the 1 px antialiased border falls on whole pixels instead of
    // straddling two.
    const QRectF body(0.5, 0.5, width - 1.0, height - 1.0);
    QLinearGradient fill(0, 0, 0, height);
    fill.setColorAt(0, palette.top);
    fill.setColorAt(1, palette.bottom);
    p.setPen(QPen(palette.border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(body, 6, 6);

    if (palette.sunk) {
        // An inner shadow along the top edge makes the face look pushed in.
        QLinearGradient shade(0, 1, 0, 7);
        shade.setColorAt(0, QColor(0, 0, 0, 90));
        shade.setColorAt(1, QColor(0, 0, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        p.drawRoundedRect(body.adjusted(1, 1, -1, -1), 5, 5);
    } else if (!palette.disabled) {
        // Raised, enabled faces get a faint white highlight along the top edge, 6 px in from each
        // side.
        p.setPen(QPen(QColor(255, 255, 255, 38), 1));
        p.drawLine(QPointF(6, 1.5), QPointF(width - 6, 1.5));
    }

    // Pressed faces move icon, glow, lamp and label down by 1 px together.
    const qreal shift = palette.sunk ? 1.0 : 0.0;
    // A 28 by 22 icon box centred horizontally 6 px below the top edge, above the label strip that
    // starts at y 32.
    const QRectF iconBox(width / 2.0 - 14, 6 + shift, 28, 22);
    if (palette.lit && !palette.disabled) {
        QRadialGradient glow(iconBox.center(), 20);
        QColor halo = kAccent;
        halo.setAlphaF(0.18);
        glow.setColorAt(0, halo);
        glow.setColorAt(1, Qt::transparent);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(iconBox.center(), 20, 20);
    }
    drawIcon(p, command, iconBox, palette.icon);
    // Only the two effect buttons carry a lamp, in the top right corner 9.5 px in from both edges.
    if (command == kCommandEqualizer || command == kCommandFormant) {
        drawLamp(p, QPointF(width - 9.5, 9.5 + shift), palette);
    }

    p.setFont(font);
    p.setPen(palette.label);
    p.drawText(QRectF(0, 32 + shift, width, 19), Qt::AlignHCenter | Qt::AlignVCenter, text);
    return pixmap;
}

// The focused picture is the normal one, and pressing sinks the face.
ButtonImages plainButtonImages(int command, const QString& text, qreal pixelRatio) {
    ButtonImages images;
    images.normal = drawButtonFace(command, text, FaceLook::Normal, pixelRatio);
    images.pressed = drawButtonFace(command, text, FaceLook::Pressed, pixelRatio);
    images.focused = images.normal;
    images.disabled = drawButtonFace(command, text, FaceLook::Disabled, pixelRatio);
    return images;
}

// Lit faces for normal and pressed; the disabled picture is the ordinary unlit one, so a disabled
// effect button looks the same whether its effect is on or off.
ButtonImages onButtonImages(int command, const QString& text, qreal pixelRatio) {
    ButtonImages images;
    images.normal = drawButtonFace(command, text, FaceLook::Lit, pixelRatio);
    images.pressed = drawButtonFace(command, text, FaceLook::LitPressed, pixelRatio);
    images.focused = images.normal;
    images.disabled = drawButtonFace(command, text, FaceLook::Disabled, pixelRatio);
    return images;
}

// Every enabled state shows the lit, pressed-in face, so pressing while playing changes nothing
// visually; only the disabled picture differs, with LitDisabled.
ButtonImages playingButtonImages(int command, const QString& text, qreal pixelRatio) {
    ButtonImages images;
    images.normal = drawButtonFace(command, text, FaceLook::LitPressed, pixelRatio);
    images.pressed = images.normal;
    images.focused = images.normal;
    images.disabled = drawButtonFace(command, text, FaceLook::LitDisabled, pixelRatio);
    return images;
}

// Like the playing set but unlit: the pitch-edit button stays pushed in while setPitchEditorShown
// keeps it on its alternate set.
ButtonImages latchedButtonImages(int command, const QString& text, qreal pixelRatio) {
    ButtonImages images;
    images.normal = drawButtonFace(command, text, FaceLook::Pressed, pixelRatio);
    images.pressed = images.normal;
    images.focused = images.normal;
    images.disabled = drawButtonFace(command, text, FaceLook::Disabled, pixelRatio);
    return images;
}

// Layers a bevel that runs dark to light, a glass face inset 2 px with its own dark border, and a
// sheen over the upper part.
QPixmap drawTimeDisplayBackground(qreal pixelRatio) {
    const int width = kTimeDisplayWidth;
    const int height = kTimeDisplayHeight;
    QPixmap pixmap = canvas(width, height, pixelRatio, barColour());
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    // A bevel that is dark above and light below reads as a recess in the bar.
    const QRectF outer(0.5, 0.5, width - 1.0, height - 1.0);
    QLinearGradient bevel(0, 0, 0, height);
    bevel.setColorAt(0, QColor(0x1A, 0x20, 0x26));
    bevel.setColorAt(1, QColor(0x4A, 0x56, 0x62));
    p.setPen(Qt::NoPen);
    p.setBrush(bevel);
    p.drawRoundedRect(outer, 7, 7);

    const QRectF screen = outer.adjusted(2, 2, -2, -2);
    QLinearGradient glass(0, screen.top(), 0, screen.bottom());
    glass.setColorAt(0, QColor(0x0B, 0x0F, 0x13));
    glass.setColorAt(1, QColor(0x17, 0x1E, 0x25));
    p.setPen(QPen(QColor(0x08, 0x0B, 0x0E), 1));
    p.setBrush(glass);
    p.drawRoundedRect(screen, 5, 5);

    // A faint sheen over the upper half.
    QRectF sheen = screen.adjusted(1.5, 1.5, -1.5, 0);
    // setHeight keeps the top and moves the bottom, so the sheen covers 45% of the glass height,
    // starting 1.5 px inside it.
    sheen.setHeight(screen.height() * 0.45);
    QLinearGradient shine(0, sheen.top(), 0, sheen.bottom());
    shine.setColorAt(0, QColor(255, 255, 255, 22));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shine);
    p.drawRoundedRect(sheen, 4, 4);
    return pixmap;
}

// Left transparent, unlike the faces, because paintEvent draws it straight onto the bar it has
// just filled.
QPixmap drawLogo(qreal pixelRatio) {
    const int width = panel::kLogoWidth;
    const int height = panel::kLogoHeight;
    QPixmap pixmap = canvas(width, height, pixelRatio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // The emblem: a speech bubble holding a short waveform.
    const QRectF bubble(6, 15, 42, 38);
    QPainterPath shape;
    shape.addRoundedRect(bubble, 11, 11);
    QPainterPath tail;
    // A triangle hanging from the bubble's lower left with its tip 10 px below it; uniting it with
    // the bubble gives one shape, so the gradient fills both without a seam.
    tail.moveTo(bubble.left() + 9, bubble.bottom() - 4);
    tail.lineTo(bubble.left() + 6, bubble.bottom() + 10);
    tail.lineTo(bubble.left() + 21, bubble.bottom() - 2);
    tail.closeSubpath();
    shape = shape.united(tail);
    QLinearGradient warm(bubble.topLeft(), bubble.bottomRight());
    warm.setColorAt(0, QColor(0xFF, 0xC8, 0x6E));
    warm.setColorAt(1, QColor(0xEE, 0x84, 0x3A));
    p.setPen(Qt::NoPen);
    p.setBrush(warm);
    p.drawPath(shape);

    const qreal bars[] = {8, 16, 24, 14, 20, 10};
    p.setPen(roundPen(QColor(0x2E, 0x38, 0x41), 3.0));
    for (int i = 0; i < 6; ++i) {
        // Six bars 5.6 px apart centred on the bubble, offsets (i - 2.5) * 5.6 running from -14 to
        // +14; each is shortened by the 3 px pen width to allow for the round caps.
        const qreal x = bubble.center().x() + (i - 2.5) * 5.6;
        const qreal half = (bars[i] - 3.0) / 2.0;
        p.drawLine(QPointF(x, bubble.center().y() - half), QPointF(x, bubble.center().y() + half));
    }

    QFont name;
    name.setFamilies(
        {QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"), QStringLiteral("sans-serif")});
    name.setPixelSize(23);
    name.setBold(true);
    p.setFont(name);
    p.setPen(QColor(0xEE, 0xF2, 0xF6));
    p.drawText(QRectF(55, 12, width - 55, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Mirelva"));

    QFont talk = name;
    talk.setPixelSize(16);
    talk.setBold(false);
    // TALK is spaced out by 5 px per letter and starts 2 px further right than the name above it.
    talk.setLetterSpacing(QFont::AbsoluteSpacing, 5.0);
    p.setFont(talk);
    p.setPen(kAccent);
    p.drawText(QRectF(57, 40, width - 57, 22), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("TALK"));

    QColor rule = kAccent;
    rule.setAlphaF(0.5);
    p.setPen(QPen(rule, 1));
    // A half-transparent accent rule under TALK, from x 57 to 8 px short of the right edge.
    p.drawLine(QPointF(57, 64.5), QPointF(width - 8, 64.5));
    return pixmap;
}

}  // namespace mirelva::app
