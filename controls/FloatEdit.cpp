/*
 * Implements the knob's pop-up number entry on a spin box: it starts hidden with one decimal and
 * 0.1 steps, and open() sets range and value from tenths, keeps the box inside the parent and
 * selects its text; Return commits, Escape only closes.
 */
#include "controls/FloatEdit.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <cmath>

namespace mirelva::controls {

FloatEdit::FloatEdit(QWidget* parent) : QDoubleSpinBox(parent) {
    setDecimals(1);
    setSingleStep(0.1);
    setAlignment(Qt::AlignRight);
    // Typed digits do not update the value on each keystroke, so the number counts only once the
    // text is interpreted.
    setKeyboardTracking(false);
    hide();
}

void FloatEdit::open(QPoint at, int minimumTenths, int maximumTenths, int valueTenths) {
    setRange(minimumTenths / 10.0, maximumTenths / 10.0);
    setValue(valueTenths / 10.0);
    adjustSize();
    if (QWidget* owner = parentWidget()) {
        // std::max(0, …) keeps clamp's upper bound from falling below its lower bound when the box
        // is wider than its parent; it then sits at the left edge.
        at.setX(std::clamp(at.x(), 0, std::max(0, owner->width() - width())));
        at.setY(std::clamp(at.y(), 0, std::max(0, owner->height() - height())));
    }
    move(at);
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    lineEdit()->selectAll();
}

void FloatEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Commits text typed but not yet interpreted; without it value() would still hold the
            // old number. The value is then rounded to tenths: 2.3 gives 23.
            interpretText();
            hide();
            emit entered(int(std::lround(value() * 10)));
            return;
        case Qt::Key_Escape:
            hide();
            if (parentWidget())
                parentWidget()->setFocus(Qt::OtherFocusReason);
            return;
        default:
            QDoubleSpinBox::keyPressEvent(event);
    }
}

}  // namespace mirelva::controls
