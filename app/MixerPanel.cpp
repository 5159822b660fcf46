/*
 * The mixer strip's widget builds one image switch per insert slot and paints the rest: the name
 * boxes, the captions and the master fader. A 50 ms timer calls refresh(), which matches each
 * button's enabled and lit state to the host's mixer slots and repaints when the volume has moved,
 * then gives the host its idle call. A left press on the fader starts a drag that writes the
 * volume through setVolumeFromPointer() until release. A press on a name box opens the plug-in
 * menu, whose choice is loaded into that slot.
 */
#include "app/MixerPanel.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>

#include "controls/ImageSwitch.h"
#include "controls/PopupText.h"
#include "document/ProjectFile.h"
#include "vsthost/EffectHost.h"

namespace mirelva::app {

namespace {

// The thumb is a square of this side. Half of it (13 px) sets how far each stop sits inside the
// fader slot, and its width sets how wide the fader's hit area is.
constexpr int kThumbSize = 26;
constexpr int kMaxCategory = 9;  // category 9 (shells' containers and the like) is not offered
const QColor kBarColour(0x2E, 0x38, 0x41);

// A slot button's picture, off or lit, drawn in code.
QPixmap slotButtonPicture(bool lit, qreal ratio) {
    // The same 18 x 21 size as slotButtonRect(), so the picture fills its button exactly.
    const QSize size(18, 21);
    // The pixmap holds device pixels and is tagged with the ratio, so it paints at 18 x 21 logical
    // pixels and stays sharp on high-density screens.
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(20, 24, 28));
    p.setBrush(QColor(78, 86, 96));
    // The half-pixel offsets put the 1 px outline on pixel centres, so antialiasing does not smear
    // it over two pixels.
    p.drawRoundedRect(QRectF(0.5, 0.5, 17, 20), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(lit ? QColor(255, 176, 64) : QColor(40, 44, 50));
    p.drawEllipse(QRectF(5, 6.5, 8, 8));
    return picture;
}

}  // namespace

MixerPanel::MixerPanel(vsthost::EffectHost& host, document::MasterVolumeSetting& volume,
                       QWidget* parent)
    : QWidget(parent), m_host(host), m_volume(volume) {
    setObjectName(QStringLiteral("MixerPanel"));
    setFixedWidth(kWidth);
    // faderSlotRect().bottom() is top + height - 1, which is 393 here, so the minimum height is
    // 413.
    setMinimumHeight(faderSlotRect().bottom() + 20);
    setMouseTracking(true);
    const qreal ratio = devicePixelRatioF();
    for (int k = 0; k < kSlots; ++k) {
        // Buttons start disabled; refresh() enables only those whose slot holds a plug-in.
        auto* button = new controls::ImageSwitch(100 + k, slotButtonPicture(false, ratio),
                                                 slotButtonPicture(true, ratio), this);
        button->setObjectName(QStringLiteral("slotButton%1").arg(k));
        button->setGeometry(slotButtonRect(k));
        button->setEnabled(false);
        // The lambda ignores the switch's own state. It asks the host to toggle the editor, then
        // refresh() sets the lit look from the instance's editorOpen flag.
        connect(button, &controls::ImageSwitch::toggled, this, [this, k](int, bool, bool) {
            m_host.toggleMixerSlotEditor(k);
            refresh();
        });
        m_buttons[size_t(k)] = button;
    }
    m_popup = new controls::PopupText(this);
    m_popup->setColours(QColor(0x3E, 0x42, 0x42), QColor(0xD7, 0xD7, 0xD7), Qt::white);
    m_popup->setRoundCorners(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        refresh();
        m_host.idle();
    });
    // Every 50 ms, refresh() runs before the host's idle call.
    m_timer.start(50);
}

// Volume is clamped to 0 to 2. Worked values: v = 0 gives log10(1) = 0, v = 1 gives log10(5.5) ≈
// 0.740, and v = 2 gives log10(10) = 1. So unity gain sits about three quarters of the way up.
double MixerPanel::travelOfVolume(double volume) {
    return std::log10(1.0 + 9.0 * std::clamp(volume, 0.0, 2.0) / 2.0);
}

// This is the inverse of travelOfVolume, with travel clamped to 0 to 1. For example, t = 0.5 gives
// 2(√10 - 1)/9 ≈ 0.481.
double MixerPanel::volumeOfTravel(double travel) {
    return 2.0 * (std::pow(10.0, std::clamp(travel, 0.0, 1.0)) - 1.0) / 9.0;
}

// The top stop is 164 + 13 = 177 and the bottom stop is 164 + 230 - 13 = 381, so the fader has 204
// px of travel.
int MixerPanel::topStop() {
    return faderSlotRect().top() + kThumbSize / 2;
}

int MixerPanel::bottomStop() {
    return faderSlotRect().top() + faderSlotRect().height() - kThumbSize / 2;
}

// For v = 1: 381 - 0.740 × 204 ≈ 229.97, which rounds to 230.
int MixerPanel::thumbYOfVolume(double volume) {
    return int(std::lround(bottomStop() - travelOfVolume(volume) * (bottomStop() - topStop())));
}

QPoint MixerPanel::thumbCentre() const {
    return {faderSlotRect().center().x(), thumbYOfVolume(m_volume.value())};
}

QString MixerPanel::slotText(int slot) const {
    const vsthost::PluginInstance* instance = m_host.mixerSlot(slot);
    // An empty slot shows "NONE".
    return instance ? QString::fromStdU16String(instance->displayName) : QStringLiteral("NONE");
}

// A button whose state changed causes only its own name box to repaint. m_shownVolume starts at
// -1, outside the fader's 0 to 2 range, so the first call repaints the whole widget.
void MixerPanel::refresh() {
    for (int k = 0; k < kSlots; ++k) {
        vsthost::PluginInstance* instance = m_host.mixerSlot(k);
        controls::ImageSwitch* button = m_buttons[size_t(k)];
        const bool enabled = instance != nullptr;
        const bool lit = instance && instance->editorOpen;
        if (button->isEnabled() != enabled || button->isOn() != lit) {
            button->setEnabled(enabled);
            button->setOn(lit);
            // Enabled changes together with the slot gaining or losing a plug-in, so the name
            // shown in the box changes too.
            update(nameBoxRect(k));
        }
    }
    if (m_volume.value() != m_shownVolume) {
        m_shownVolume = m_volume.value();
        update();
    }
}

void MixerPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBarColour);
    p.setPen(QColor(20, 24, 28));
    p.drawLine(0, 0, 0, height());
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.8);
    p.setFont(caption);
    p.setPen(QColor(170, 180, 190));
    p.drawText(QRect(6, 14, kWidth - 12, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("INSERT"));
    // The caption sits 24 px above the fader slot, at y = 140.
    p.drawText(QRect(6, faderSlotRect().top() - 24, kWidth - 12, 18), Qt::AlignHCenter,
               QStringLiteral("MASTER"));
    p.setFont(font());
    for (int k = 0; k < kSlots; ++k) {
        const QRect box = nameBoxRect(k);
        p.fillRect(box, QColor(22, 26, 30));
        p.setPen(QColor(60, 68, 76));
        p.drawRect(box.adjusted(0, 0, -1, -1));
        p.setPen(Qt::white);
        // ElideLeft keeps the end of the name. The width allowed, box.width() - 8, matches the 4
        // px inset on each side of the text.
        p.drawText(box.adjusted(4, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter,
                   fontMetrics().elidedText(slotText(k), Qt::ElideLeft, box.width() - 8));
    }
    // The fader: its slot, marks for 0 dB and the ends, and the thumb.
    const QRect slot = faderSlotRect();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(14, 16, 18));
    p.setBrush(QColor(24, 28, 32));
    // Insetting by 6.5 on each side narrows the 19 px slot to a 6 px groove centred under the
    // thumb.
    p.drawRoundedRect(QRectF(slot).adjusted(6.5, 0.5, -6.5, -0.5), 3, 3);
    p.setPen(QColor(110, 120, 130));
    // The marks fall at y = 381, 230 and 177.
    for (double volume : {0.0, 1.0, 2.0}) {
        const int y = thumbYOfVolume(volume);
        p.drawLine(slot.left() - 8, y, slot.left() - 2, y);
    }
    const QPoint centre = thumbCentre();
    const QRectF thumb(centre.x() - kThumbSize / 2.0, centre.y() - kThumbSize / 2.0, kThumbSize,
                       kThumbSize);
    QLinearGradient shade(thumb.topLeft(), thumb.bottomLeft());
    shade.setColorAt(0, QColor(210, 214, 220));
    shade.setColorAt(1, QColor(120, 126, 134));
    p.setPen(QColor(30, 32, 36));
    p.setBrush(shade);
    // The body is inset 6.5 px top and bottom, so the visible thumb is 26 px wide and about 13 px
    // tall around its centre line.
    p.drawRoundedRect(thumb.adjusted(0.5, 6.5, -0.5, -6.5), 2, 2);
    p.drawLine(QPointF(thumb.left() + 3, centre.y()), QPointF(thumb.right() - 3, centre.y()));
}

// The y is clamped to the two stops. For example, y = 279 gives t = (381 - 279)/204 = 0.5, so the
// volume is about 0.48. refresh() then sees the new value and repaints.
void MixerPanel::setVolumeFromPointer(int y) {
    const int top = topStop(), bottom = bottomStop();
    const double t = double(bottom - std::clamp(y, top, bottom)) / (bottom - top);
    m_volume.set(float(volumeOfTravel(t)));
    refresh();
}

void MixerPanel::mousePressEvent(QMouseEvent* event) {
    m_popup->hidePopup();
    setFocus(Qt::MouseFocusReason);
    const QPoint at = event->position().toPoint();
    // The hit area is widened toward the thumb's width. (26 - 19)/2 truncates to 3, so x runs from
    // 50 to 74.
    const QRect fader = faderSlotRect().adjusted(-(kThumbSize - faderSlotRect().width()) / 2, 0,
                                                 (kThumbSize - faderSlotRect().width()) / 2, 0);
    // Only the left button grabs the fader, while any button on a name box opens the menu. Double
    // clicks also come here through mouseDoubleClickEvent.
    if (event->button() == Qt::LeftButton && fader.contains(at)) {
        m_dragging = true;
        setVolumeFromPointer(at.y());
        return;
    }
    for (int k = 0; k < kSlots; ++k) {
        if (nameBoxRect(k).contains(at)) {
            showPluginMenu(k);
            return;
        }
    }
}

// Mouse tracking is on, so moves arrive without a button held. This is how the name popup follows
// the pointer.
void MixerPanel::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (m_dragging) {
        setVolumeFromPointer(at.y());
        return;
    }
    // A name that does not fit its box is shown whole next to it.
    for (int k = 0; k < kSlots; ++k) {
        const QRect box = nameBoxRect(k);
        if (!box.contains(at))
            continue;
        const QString text = slotText(k);
        const int needed = fontMetrics().horizontalAdvance(text);
        if (needed > box.width() - 8) {
            // The popup is only re-shown when it is hidden or holds another name, so moves inside
            // one box leave it as it is.
            if (!m_popup->isVisible() || m_popup->text() != text) {
                const QRect textRect(box.left() + 4, box.top() + 3, needed + 2,
                                     fontMetrics().height());
                m_popup->showText(textRect, box, text);
            }
            return;
        }
    }
    // It is reached when the pointer is over no name box, or over one whose name fits.
    m_popup->hidePopup();
}

void MixerPanel::mouseReleaseEvent(QMouseEvent* event) {
    // Only the left button ends a drag; the release position becomes the final volume.
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        setVolumeFromPointer(event->position().toPoint().y());
    }
}

void MixerPanel::showPluginMenu(int slot) {
    const std::vector<vsthost::PluginListEntry>& list = m_host.pluginList();
    const vsthost::PluginInstance* loaded = m_host.mixerSlot(slot);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("pluginMenu"));
    QAction* none = menu.addAction(QStringLiteral("なし"));
    none->setData(kNoneCommand);
    none->setCheckable(true);
    none->setChecked(loaded == nullptr);
    menu.addSeparator();
    std::map<std::string, QMenu*> groups;
    // Entry i gets command kNoneCommand + 1 + i, and the loop stops once that would pass
    // kLastCommand, so at most list indices 0 to 999 are offered. Skipped entries still use up
    // their index, so each command maps straight back to list[i].
    for (size_t i = 0; i < list.size() && kNoneCommand + 1 + int(i) <= kLastCommand; ++i) {
        const vsthost::PluginListEntry& entry = list[i];
        if (!entry.enabled || entry.failed || entry.instrument || entry.name.empty() ||
            entry.category == kMaxCategory)
            continue;
        QMenu* into = &menu;
        QString text = QString::fromStdString(entry.name);
        if (!entry.group.empty()) {
            // The reference into the map lets a group's submenu be created the first time its name
            // appears and reused after. Submenus therefore sit in the order their groups first
            // occur.
            QMenu*& group = groups[entry.group];
            if (!group)
                group = menu.addMenu(QString::fromStdString(entry.group));
            into = group;
            if (!entry.subPluginName.empty())
                text = QString::fromStdString(entry.subPluginName);
        }
        QAction* item = into->addAction(text);
        item->setData(kNoneCommand + 1 + int(i));
        item->setCheckable(true);
        // An entry is checked when both the path, compared as UTF-16, and the sub-plugin id match
        // the loaded instance.
        item->setChecked(loaded &&
                         loaded->path() == QString::fromStdString(entry.path).toStdU16String() &&
                         loaded->requestedSubPluginId() == entry.subPluginId);
    }
    const QPoint at = mapToGlobal(nameBoxRect(slot).topLeft() + QPoint(3, 3));
    // exec() blocks until the menu closes; it returns null when the menu is dismissed without a
    // choice.
    QAction* chosen = menu.exec(at);
    if (!chosen)
        return;
    const int command = chosen->data().toInt();
    if (command == kNoneCommand) {
        m_host.loadMixerSlot(slot, vsthost::kNoPlugin, "", vsthost::kAnyUniqueId);
    } else {
        const vsthost::PluginListEntry entry = list[size_t(command - kNoneCommand - 1)];
        // Only a load result of 1 leads to opening the editor, and only if it is not already open.
        if (!entry.failed &&
            m_host.loadMixerSlot(slot, entry.path, entry.name, entry.uniqueId) == 1) {
            vsthost::PluginInstance* instance = m_host.mixerSlot(slot);
            if (instance && !instance->editorOpen)
                m_host.toggleMixerSlotEditor(slot);
        }
    }
    refresh();
    // refresh() repaints a name box only when its button's state changes. Swapping one plug-in for
    // another with the editor open in both cases changes no state, so the box is repainted here.
    update(nameBoxRect(slot));
}

}  // namespace mirelva::app
