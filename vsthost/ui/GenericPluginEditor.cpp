/*
 * Shows one plug-in parameter at a time. The combo box lists every parameter name, and choosing
 * one loads its value into the knob and its display text and label into m_valueText. Turning the
 * knob writes the new value back to the plug-in, mapping the knob's integers 0 to kKnobMaximum
 * linearly onto 0.0 to 1.0. m_selected links the two controls, showParameter is the only place
 * that sets it, and paintEvent draws m_valueText into kValueRect.
 */
#include "vsthost/ui/GenericPluginEditor.h"

#include <QComboBox>
#include <QPainter>

#include <cmath>

#include "controls/Knob.h"
#include "vsthost/PluginInstance.h"

namespace mirelva::vsthost::ui {

namespace {

const QRect kChooserRect(21, 28, 129, 23);
const QRect kValueRect(296, 32, 125, 19);
const QColor kTextColour(189, 222, 222);

}  // namespace

GenericPluginEditor::GenericPluginEditor(PluginInstance& instance, QWidget* parent)
    : QWidget(parent), m_instance(instance) {
    setFixedSize(kWidth, kHeight);
    m_chooser = new QComboBox(this);
    m_chooser->setObjectName(QStringLiteral("parameter"));
    m_chooser->setGeometry(kChooserRect);
    // Item i holds parameter i's name, so a chooser index is also a parameter index.
    for (int i = 0; i < m_instance.numParams(); ++i)
        m_chooser->addItem(QString::fromStdU16String(m_instance.parameterName(i)));
    m_knob = new controls::KeyboardKnob(100, this);
    m_knob->setObjectName(QStringLiteral("knob"));
    m_knob->setGeometry(241, 27, 28, 28);
    m_knob->setRange(0, kKnobMaximum);
    m_knob->setShowsDecimals(true);
    m_knob->setStep(10);
    m_knob->setRepaintRect(kValueRect);
    m_knob->setValue(0, false);
    m_knob->setNeighbours(m_chooser, m_chooser);
    // Choosing a parameter only shows its value; the knob sends its own changes.
    connect(m_chooser, &QComboBox::activated, this, [this](int index) { showParameter(index); });
    connect(m_knob, &controls::Knob::valueChanged, this, [this](int, int value) {
        // Example: a knob value of 32768 is sent as 0.5. The guard skips the write when the
        // plug-in has no parameters and m_selected has stayed 0.
        if (m_selected < m_instance.numParams())
            m_instance.setParameter(m_selected, float(value) / kKnobMaximum);
        // Reading the parameter back puts the knob and the text at the value the plug-in actually
        // kept, in its own wording.
        showParameter(m_chooser->currentIndex());
        update(kValueRect);
    });
    showParameter(0);
}

void GenericPluginEditor::showParameter(int index) {
    // currentIndex() is -1 on an empty chooser. Clamped to 0, it then fails the bound check below,
    // so the text is cleared.
    m_selected = std::max(0, index);
    if (m_selected < m_instance.numParams()) {
        const float value = m_instance.parameter(m_selected);
        const QString display = QString::fromStdU16String(m_instance.parameterDisplay(m_selected));
        const QString label = QString::fromStdU16String(m_instance.parameterLabel(m_selected));
        // Example: a stored 0.25 becomes trunc(0.25 × 65536) = 16384.
        m_knob->setValue(int(std::trunc(double(value) * kKnobMaximum)), false);
        m_valueText = display.trimmed() + QLatin1Char(' ') + label.trimmed();
    } else {
        m_valueText.clear();
    }
    update();
}

void GenericPluginEditor::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient back(0, 0, 0, kHeight);
    back.setColorAt(0, QColor(58, 64, 72));
    back.setColorAt(1, QColor(34, 38, 44));
    p.fillRect(rect(), back);
    p.setPen(QColor(20, 22, 26));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    // The value's field, the knob's well and their captions.
    p.fillRect(kValueRect.adjusted(-4, -3, 4, 3), QColor(18, 24, 26));
    p.setPen(kTextColour);
    p.drawText(kValueRect, Qt::AlignCenter, m_valueText);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    p.setFont(small);
    p.setPen(QColor(140, 160, 160));
    p.drawText(QRect(21, 6, 129, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("パラメータ"));
    p.drawText(QRect(296, 6, 125, 18), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("値"));
}

}  // namespace mirelva::vsthost::ui
