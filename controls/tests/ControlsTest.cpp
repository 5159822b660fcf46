// The self-drawn controls under real mouse and keyboard events: the knob's angle and drag, its
// keys, the switch's toggling rules and the pop-up text's click hand-over.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QtMath>

#include <cmath>
#include <vector>

#include "controls/FloatEdit.h"
#include "controls/ImageSwitch.h"
#include "controls/Knob.h"
#include "controls/PopupText.h"

namespace mirelva::controls {
namespace {

// Made once and never destroyed: the widgets of a failed case may outlive the test.
void application() {
    static int argc = 1;
    static char name[] = "controls_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

class ControlsTest : public ::testing::Test {
  protected:
    ControlsTest() {
        m_parent.resize(400, 300);
        m_parent.show();
        m_parent.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&m_parent));
    }
    struct ApplicationFirst {
        ApplicationFirst() { application(); }
    } m_application;
    QWidget m_parent;
};

// The point `distance` pixels from the knob's centre at `degrees` clockwise from straight down.
QPoint atAngle(const Knob& knob, double degrees, double distance) {
    const double a = qDegreesToRadians(degrees);
    const QPointF centre = QRectF(knob.rect()).center();
    return (centre + QPointF(-std::sin(a), std::cos(a)) * distance).toPoint();
}

// A drag ends at the value of its angle: 30° is the minimum, 330° the maximum, beyond the stops
// the value stays at them; the pointer may leave the knob while it drags.
TEST_F(ControlsTest, AKnobDraggedToAnAngleTakesItsValue) {
    Knob knob(100, &m_parent);
    knob.move(150, 120);
    knob.show();
    knob.setRange(0, 65536);
    std::vector<int> changes;
    int releasedAt = -1;
    QObject::connect(&knob, &Knob::valueChanged, [&](int, int v) { changes.push_back(v); });
    QObject::connect(&knob, &Knob::released, [&](int, int v) { releasedAt = v; });
    const struct {
        double degrees;
        int value;
    } cases[] = {{30, 0}, {180, 32768}, {255, 49152}, {330, 65536}, {10, 0}, {350, 65536}};
    for (const auto& c : cases) {
        changes.clear();
        QTest::mousePress(&knob, Qt::LeftButton, {}, atAngle(knob, 180, 5));
        QTest::mouseMove(&knob, atAngle(knob, c.degrees, 150));
        QTest::mouseRelease(&knob, Qt::LeftButton, {}, atAngle(knob, c.degrees, 150));
        EXPECT_NEAR(knob.value(), c.value, 300) << c.degrees;
        EXPECT_EQ(releasedAt, knob.value()) << c.degrees;
        ASSERT_FALSE(changes.empty());
        EXPECT_EQ(changes.back(), knob.value());
        EXPECT_NEAR(knob.angleDegrees(), std::clamp(c.degrees, 30.0, 330.0), 1.0);
    }
    // Set from outside: clamped, and told only when asked.
    changes.clear();
    knob.setValue(70000, false);
    EXPECT_EQ(knob.value(), 65536);
    EXPECT_TRUE(changes.empty());
}

// Arrow keys move a decimal knob by a tenth of its step; a held key speeds up after 5 steps.
TEST_F(ControlsTest, AKeyboardKnobStepsAndSpeedsUpWhileAKeyRepeats) {
    KeyboardKnob knob(100, &m_parent);
    knob.show();
    knob.setRange(0, 65536);
    knob.setStep(100);
    knob.setShowsDecimals(true);
    knob.setValue(1000, false);
    knob.setFocus();
    QTest::keyClick(&knob, Qt::Key_Up);
    EXPECT_EQ(knob.value(), 1010);
    QTest::keyClick(&knob, Qt::Key_Left);
    EXPECT_EQ(knob.value(), 1000);
    // A held key: the first press, then repeats.
    QTest::keyPress(&knob, Qt::Key_Right);
    for (int i = 0; i < 9; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(&knob, &repeat);
    }
    const int afterTen = knob.value();
    EXPECT_GT(afterTen, 1000 + 10 * 10);  // faster than ten single steps
    QTest::keyRelease(&knob, Qt::Key_Right);

    // Tab goes to the neighbour given.
    QWidget next(&m_parent);
    next.setFocusPolicy(Qt::StrongFocus);
    next.show();
    knob.setNeighbours(&next, nullptr);
    knob.setFocus();
    QTest::keyClick(&knob, Qt::Key_Tab);
    EXPECT_TRUE(next.hasFocus());
}

// With its number entry on, a right-click opens the entry next to the knob with the value in
// tenths; a number typed and Return set the knob; a second right-click closes it.
TEST_F(ControlsTest, AKnobsNumberEntrySetsItsValue) {
    Knob knob(100, &m_parent);
    knob.move(100, 100);
    knob.show();
    knob.setRange(0, 65536);
    knob.setShowsDecimals(true);
    knob.setNumberEntry(true);
    knob.setValue(65536 / 4, false);
    QTest::mouseClick(&knob, Qt::RightButton);
    FloatEdit* entry = knob.numberEntry();
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isVisible());
    EXPECT_DOUBLE_EQ(entry->value(), 0.3);  // a quarter, in tenths
    EXPECT_DOUBLE_EQ(entry->maximum(), 1.0);
    QTest::keyClicks(entry, QStringLiteral("0.5"));
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_FALSE(entry->isVisible());
    EXPECT_EQ(knob.value(), 32768);
    QTest::mouseClick(&knob, Qt::RightButton);
    EXPECT_TRUE(entry->isVisible());
    QTest::mouseClick(&knob, Qt::RightButton);
    EXPECT_FALSE(entry->isVisible());
}

// A switch toggles on a click released inside it, not outside; locked when on or disabled it
// ignores clicks; the right button says so.
TEST_F(ControlsTest, ASwitchTogglesOnlyWhenItMay) {
    QPixmap off(18, 21), on(18, 21);
    off.fill(Qt::darkGray);
    on.fill(Qt::green);
    ImageSwitch button(100, off, on, &m_parent);
    button.show();
    std::vector<std::pair<bool, bool>> told;
    QObject::connect(&button, &ImageSwitch::toggled,
                     [&](int, bool state, bool right) { told.emplace_back(state, right); });
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(button.isOn());
    QTest::mousePress(&button, Qt::LeftButton);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(40, 40));  // released outside
    EXPECT_TRUE(button.isOn());
    QTest::mouseClick(&button, Qt::RightButton);
    EXPECT_FALSE(button.isOn());
    button.setLockedWhenOn(true);
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);  // locked now
    EXPECT_TRUE(button.isOn());
    button.setLockedWhenOn(false);
    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(button.isOn());
    const std::vector<std::pair<bool, bool>> expected = {
        {true, false}, {false, true}, {true, false}};
    EXPECT_EQ(told, expected);
}

// The pop-up shows its text without taking the focus and hands a click on to its owner at the
// same screen point, hiding itself.
TEST_F(ControlsTest, APopupTextHandsAClickOnToItsOwner) {
    struct Owner : QWidget {
        using QWidget::QWidget;
        void mousePressEvent(QMouseEvent* e) override {
            presses.push_back(e->globalPosition().toPoint());
        }
        std::vector<QPoint> presses;
    } owner(&m_parent);
    owner.setGeometry(20, 20, 300, 200);
    owner.show();
    owner.setFocus();
    PopupText popup(&owner);
    EXPECT_FALSE(popup.isVisible());
    popup.showText(QRect(50, 40, 120, 14), QRect(), QStringLiteral("A long plug-in name"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
    EXPECT_EQ(popup.geometry().topLeft(), owner.mapToGlobal(QPoint(46, 37)));
    EXPECT_TRUE(owner.hasFocus());
    QTest::mouseClick(&popup, Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_FALSE(popup.isVisible());
    ASSERT_EQ(owner.presses.size(), 1u);
    EXPECT_EQ(owner.presses[0], popup.mapToGlobal(QPoint(10, 5)));
}

}  // namespace
}  // namespace mirelva::controls
