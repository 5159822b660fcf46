// The editor shown for plug-ins without one of their own: a parameter chooser, one knob for
// the chosen parameter (0.0 to 1.0) and the plug-in's display text for its value.
#pragma once

#include <QWidget>

class QComboBox;

namespace mirelva::controls {
class KeyboardKnob;
}

namespace mirelva::vsthost {
class PluginInstance;
}

namespace mirelva::vsthost::ui {

class GenericPluginEditor : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 467;
    static constexpr int kHeight = 73;
    // The knob's full turn: 0.0 to 1.0 in 16.16 fixed point.
    static constexpr int kKnobMaximum = 65536;

    explicit GenericPluginEditor(PluginInstance& instance, QWidget* parent = nullptr);

    int selectedParameter() const { return m_selected; }
    const QString& valueText() const { return m_valueText; }
    QComboBox* parameterChooser() const { return m_chooser; }
    controls::KeyboardKnob* knob() const { return m_knob; }
    // Reads the chosen parameter's value and texts again (after a program change, say).
    void refresh() { showParameter(m_selected); }

    QSize sizeHint() const override { return {kWidth, kHeight}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void showParameter(int index);

    PluginInstance& m_instance;
    QComboBox* m_chooser;
    controls::KeyboardKnob* m_knob;
    int m_selected = 0;
    QString m_valueText;
};

}  // namespace mirelva::vsthost::ui
