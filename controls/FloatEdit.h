// The pop-up number entry of a knob: a value in tenths shown with one decimal, arrow keys and
// spin buttons stepping by 0.1 within its range. Return hands the value on and hides the entry;
// Escape hides it and gives the focus back to its parent.
#pragma once

#include <QDoubleSpinBox>

namespace mirelva::controls {

class FloatEdit : public QDoubleSpinBox {
    Q_OBJECT
  public:
    explicit FloatEdit(QWidget* parent);
    // Opens at `at` (parent coordinates, kept inside the parent) with a range and a value in
    // tenths, and takes the focus.
    void open(QPoint at, int minimumTenths, int maximumTenths, int valueTenths);

  signals:
    void entered(int tenths);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace mirelva::controls
