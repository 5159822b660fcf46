// The operation panel as a widget, with real mouse events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/panel/OperationPanel.h"
#include "app/panel/PictureButton.h"
#include "app/panel/TimeDisplay.h"

namespace mirelva::app {
namespace {

// One application shared by every test. argc and argv are static because QApplication keeps
// references to them for its whole lifetime.
QApplication& application() {
    static int argc = 1;
    static char name[] = "app_panel_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: the widgets' statics may outlive the tests.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

struct ButtonCase {
    int command;
    const char* text;
};

// The expected commands and labels, left to right, spelled out literally rather than read from
// kPanelButtons.
const ButtonCase kButtons[] = {
    {1000, "合成"},       {1001, "マイク合成"},   {1005, "先頭"},
    {1002, "再生"},       {1004, "ミキサー"},     {1003, "設定"},
    {1134, "イコライザ"}, {1135, "フォルマント"}, {1163, "ピッチエディット"},
};

// The bar colour as RGB. Its bytes are kBarColourRef's, low byte red, as colourRefToRgb splits
// them.
const QColor kBarColour(0x2E, 0x38, 0x41);

// Both sides are converted to one format, so pixmaps held in different formats still compare pixel
// by pixel.
bool sameImage(const QPixmap& a, const QPixmap& b) {
    return a.toImage().convertToFormat(QImage::Format_ARGB32) ==
           b.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Pixels inside `area` of `image` whose colour is not `colour`.
int pixelsOtherThan(const QImage& image, const QRect& area, const QColor& colour) {
    int count = 0;
    // QRect's bottom() and right() are inclusive, hence <=.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y).rgb() != colour.rgb()) {
                ++count;
            }
        }
    }
    return count;
}

class OperationPanelTest : public ::testing::Test {
  protected:
    // Makes sure the application exists before any widget is built.
    void SetUp() override { application(); }

    // A shown bar of the given width whose main window is as wide.
    void showBar(OperationPanel& bar, int width) {
        // The frame width equals the bar width, so at widths over 1250 the logo is drawn too.
        // Waiting for exposure lets the mouse events that follow reach real, painted widgets.
        bar.resize(width, 90);
        bar.setFrameWidth(width);
        bar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    }

    // Clicks the button of `command` at its centre, found through the bar's own layout.
    void clickButton(OperationPanel& bar, int command) {
        PictureButton* button = bar.button(command);
        ASSERT_NE(button, nullptr) << command;
        const QPoint centre = button->geometry().center();
        // Checks that the button is the topmost child at its centre, so nothing from the layout
        // covers it.
        ASSERT_EQ(bar.childAt(centre), button) << command;
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    }
};

TEST_F(OperationPanelTest, ButtonsRunLeftToRightWithTheirTextsAndImages) {
    OperationPanel bar;
    // Child order is not relied on; sorting by x gives the visual left-to-right order.
    QList<PictureButton*> buttons = bar.findChildren<PictureButton*>();
    std::sort(buttons.begin(), buttons.end(),
              [](const PictureButton* a, const PictureButton* b) { return a->x() < b->x(); });
    ASSERT_EQ(static_cast<std::size_t>(buttons.size()), std::size(kButtons));
    EXPECT_EQ(buttons.front()->x(), 15);
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const QString text = QString::fromUtf8(kButtons[i].text);
        EXPECT_EQ(buttons[i]->command(), kButtons[i].command) << i;
        EXPECT_EQ(bar.button(kButtons[i].command), buttons[i]) << i;
        EXPECT_EQ(buttons[i]->toolTip(), text) << i;
        EXPECT_EQ(buttons[i]->accessibleName(), text) << i;
        EXPECT_EQ(buttons[i]->y(), 21) << i;
        EXPECT_EQ(buttons[i]->size(),
                  buttons[i]->currentImages().normal.deviceIndependentSize().toSize())
            << i;
        // Each button is at least 48 high and its bottom stays within the 90-pixel bar.
        EXPECT_GE(buttons[i]->height(), 48) << i;
        EXPECT_LE(buttons[i]->y() + buttons[i]->height(), 90) << i;
    }
}

TEST_F(OperationPanelTest, ButtonsAreSevenPixelsApartAndTheTimeDisplayHasFourteenEachSide) {
    OperationPanel bar;
    for (std::size_t i = 1; i < std::size(kButtons); ++i) {
        const PictureButton* left = bar.button(kButtons[i - 1].command);
        const PictureButton* right = bar.button(kButtons[i].command);
        // Play is followed by the time display, not by the mixer button, so that pair has its own
        // check below.
        if (kButtons[i - 1].command == 1002) {
            continue;  // the time display sits between these two
        }
        EXPECT_EQ(right->x() - (left->x() + left->width()), 7) << kButtons[i].command;
    }
    const TimeDisplay* display = bar.timeDisplay();
    const PictureButton* play = bar.button(1002);
    const PictureButton* mixer = bar.button(1004);
    EXPECT_EQ(display->y(), 14);
    EXPECT_EQ(display->x() - (play->x() + play->width()), 14);
    EXPECT_EQ(mixer->x() - (display->x() + display->width()), 14);
}

TEST_F(OperationPanelTest, EachButtonClickEmitsItsCommand) {
    OperationPanel bar;
    // Shown 1300 wide so the clicks go through real window events.
    showBar(bar, 1300);
    QSignalSpy spy(&bar, &OperationPanel::commandTriggered);
    for (const ButtonCase& c : kButtons) {
        spy.clear();
        clickButton(bar, c.command);
        ASSERT_EQ(spy.count(), 1) << c.command;
        EXPECT_EQ(spy.at(0).at(0).toInt(), c.command);
    }
}

TEST_F(OperationPanelTest, DisabledButtonsEmitNothingAndShowTheirDisabledImage) {
    OperationPanel bar;
    showBar(bar, 1300);
    QSignalSpy spy(&bar, &OperationPanel::commandTriggered);
    for (const ButtonCase& c : kButtons) {
        // The spy is not cleared in this loop, so an emission from any disabled button also fails
        // every later case.
        bar.setButtonEnabled(c.command, false);
        PictureButton* button = bar.button(c.command);
        EXPECT_FALSE(button->isEnabled());
        clickButton(bar, c.command);
        EXPECT_EQ(spy.count(), 0) << c.command;
        EXPECT_TRUE(sameImage(button->grab(), button->currentImages().disabled)) << c.command;
        // Without this check, an unchanged disabled picture would make the grab comparison prove
        // nothing.
        EXPECT_FALSE(sameImage(button->currentImages().disabled, button->currentImages().normal))
            << c.command;
    }
    for (const ButtonCase& c : kButtons) {
        spy.clear();
        bar.setButtonEnabled(c.command, true);
        clickButton(bar, c.command);
        EXPECT_EQ(spy.count(), 1) << c.command;
    }
}

TEST_F(OperationPanelTest, EnablingAnUnknownCommandChangesNothing) {
    OperationPanel bar;
    // 1082 is the time display's control and 57600 matches nothing; neither is a picture button,
    // so both calls must leave every button enabled.
    bar.setButtonEnabled(1082, false);
    bar.setButtonEnabled(57600, false);
    for (const ButtonCase& c : kButtons) {
        EXPECT_TRUE(bar.button(c.command)->isEnabled()) << c.command;
    }
    EXPECT_EQ(bar.button(1082), nullptr);
}

TEST_F(OperationPanelTest, PressedButtonShowsItsPressedImage) {
    OperationPanel bar;
    showBar(bar, 1300);
    PictureButton* button = bar.button(1000);
    // While the press has no release, isDown() holds, so the grab shows the pressed picture.
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    EXPECT_TRUE(sameImage(button->grab(), button->currentImages().pressed));
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    EXPECT_TRUE(sameImage(button->grab(), button->currentImages().normal));
}

TEST_F(OperationPanelTest, TimeDisplayShowsPositionsAt44100FramesPerSecond) {
    OperationPanel bar;
    TimeDisplay* display = bar.timeDisplay();
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->text(), QStringLiteral("00:00:00.00"));
    struct Case {
        std::int64_t frames;
        const char* text;
    };
    // At 44100 frames per second, 2712150 frames is 61.5 s, shown as 00:01:01.50. 4409 frames is
    // about 0.09998 s, shown as .09, so hundredths are truncated, not rounded. 158760000 frames is
    // 3600 s. A negative count shows as zero.
    const Case cases[] = {
        {2712150, "00:01:01.50"}, {0, "00:00:00.00"},         {4409, "00:00:00.09"},
        {4410, "00:00:00.10"},    {158760000, "01:00:00.00"}, {-5, "00:00:00.00"},
    };
    for (const Case& c : cases) {
        display->setFrames(c.frames);
        EXPECT_EQ(display->text(), QString::fromLatin1(c.text)) << c.frames;
    }
}

TEST_F(OperationPanelTest, TimeDisplayDrawsItsTextInWhiteInAnEighteenPointSerifFont) {
    OperationPanel bar;
    TimeDisplay* display = bar.timeDisplay();
    EXPECT_EQ(display->font().pointSize(), 18);
    const QString family = QFontInfo(display->font()).family();
    // Either font family is accepted.
    EXPECT_TRUE(family == QStringLiteral("MS Mincho") ||
                family == QStringLiteral("Noto Serif CJK JP"))
        << family.toStdString();

    const QImage zero = display->grab().toImage();
    int white = 0;
    for (int y = 0; y < zero.height(); ++y) {
        for (int x = 0; x < zero.width(); ++x) {
            const QColor c = zero.pixelColor(x, y);
            // A threshold instead of pure white lets antialiased edges count. More than 50 such
            // pixels shows the text was drawn on the background.
            if (c.red() > 240 && c.green() > 240 && c.blue() > 240) {
                ++white;
            }
        }
    }
    EXPECT_GT(white, 50);
    display->setFrames(2712150);
    // A new position must change the painted image, not only text().
    EXPECT_NE(display->grab().toImage(), zero);
}

TEST_F(OperationPanelTest, BarIsNinetyPixelsHighWithItsBackgroundColour) {
    OperationPanel bar;
    EXPECT_EQ(bar.height(), 90);
    // Asking for 200 high leaves the height at 90, because minimum, maximum and hint are all fixed
    // at 90.
    bar.resize(1300, 200);
    EXPECT_EQ(bar.height(), 90);
    EXPECT_EQ(bar.minimumHeight(), 90);
    EXPECT_EQ(bar.maximumHeight(), 90);
    EXPECT_EQ(bar.sizeHint().height(), 90);
    const QImage image = bar.grab().toImage();
    // Points left of the first button (x 15) and below the buttons show bare bar.
    EXPECT_EQ(image.pixelColor(2, 2).rgb(), kBarColour.rgb());
    EXPECT_EQ(image.pixelColor(10, 85).rgb(), kBarColour.rgb());
    // The gap between the first two buttons shows the bar.
    const PictureButton* first = bar.button(1000);
    // Three pixels past the first button lies inside the 7-pixel gap.
    EXPECT_EQ(image.pixelColor(first->x() + first->width() + 3, 40).rgb(), kBarColour.rgb());
}

TEST_F(OperationPanelTest, LogoIsDrawnOnlyWhenTheFrameIsWiderThan1250) {
    struct Case {
        int barWidth;
        int frameWidth;  // -1: never told
        bool drawn;
    };
    // The main window's frame width decides, not the bar's own width: a 1400-wide bar in a 1250
    // frame has no logo. Without a frame width, the cases expect the bar's width to decide.
    const Case cases[] = {
        {1251, 1251, true}, {1250, 1250, false}, {1400, 1250, false},
        {1400, 1251, true}, {1251, -1, true},    {1250, -1, false},
    };
    for (const Case& c : cases) {
        OperationPanel bar;
        bar.resize(c.barWidth, 90);
        if (c.frameWidth >= 0) {
            bar.setFrameWidth(c.frameWidth);
        }
        const QImage image = bar.grab().toImage();
        // The same rectangle as logoRect: 10 from the right edge, 160 x 78 at y 7.
        const QRect logoArea(c.barWidth - 10 - 160, 7, 160, 78);
        const int marked = pixelsOtherThan(image, logoArea, kBarColour);
        if (c.drawn) {
            // Over 1000 marked pixels means the logo is there; none means no trace of it is
            // painted.
            EXPECT_GT(marked, 1000) << c.barWidth << " / " << c.frameWidth;
        } else {
            EXPECT_EQ(marked, 0) << c.barWidth << " / " << c.frameWidth;
        }
        // Nothing of the logo spills outside its place on the right.
        const QRect rightMargin(c.barWidth - 10, 0, 10, 90);
        EXPECT_EQ(pixelsOtherThan(image, rightMargin, kBarColour), 0) << c.barWidth;
    }
}

TEST_F(OperationPanelTest, EffectTimerRunsEvery300Milliseconds) {
    OperationPanel bar;
    // Takes the first QTimer child to be the effect timer.
    const QTimer* timer = bar.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 300);
    EXPECT_TRUE(timer->isActive());
}

TEST_F(OperationPanelTest, EffectTimerSwitchesTheFormantButtonOffWithinOnePeriod) {
    OperationPanel bar;
    // The pair is (equalizer, formant).
    std::pair<bool, bool> states{false, true};
    bar.setEffectStateSource([&states] { return states; });
    PictureButton* formant = bar.button(1135);
    const QPixmap offNormal = formant->currentImages().normal;

    // Polling directly stands in for a timer tick, so the test needs no 300 ms wait.
    bar.pollEffectStates();
    EXPECT_TRUE(formant->alternate());
    const QPixmap onNormal = formant->currentImages().normal;
    EXPECT_FALSE(sameImage(onNormal, offNormal));
    EXPECT_TRUE(sameImage(formant->grab(), onNormal));

    // The formant plug-in's own panel turns it off: the next tick shows the off images.
    states = {false, false};
    bar.pollEffectStates();
    EXPECT_FALSE(formant->alternate());
    EXPECT_TRUE(sameImage(formant->grab(), offNormal));
    EXPECT_FALSE(bar.button(1134)->alternate());
}

TEST_F(OperationPanelTest, EffectTimerFollowsEveryStateChange) {
    struct Step {
        bool equalizer;
        bool formant;
    };
    // The repeated {true, true} checks that a poll with no change keeps the on sets.
    const Step steps[] = {{true, false},  {true, true}, {false, true},
                          {false, false}, {true, true}, {true, true}};
    OperationPanel bar;
    Step current{false, false};
    bar.setEffectStateSource(
        [&current] { return std::make_pair(current.equalizer, current.formant); });
    for (const Step& s : steps) {
        current = s;
        bar.pollEffectStates();
        EXPECT_EQ(bar.button(1134)->alternate(), s.equalizer);
        EXPECT_EQ(bar.button(1135)->alternate(), s.formant);
        // The other buttons never switch.
        EXPECT_FALSE(bar.button(1002)->alternate());
        EXPECT_FALSE(bar.button(1163)->alternate());
    }
}

TEST_F(OperationPanelTest, WithoutASourceTheTimerKeepsTheStatesSetDirectly) {
    OperationPanel bar;
    bar.setEffectStates(true, true);
    // With no source set, polling keeps the states set directly.
    bar.pollEffectStates();
    EXPECT_TRUE(bar.button(1134)->alternate());
    EXPECT_TRUE(bar.button(1135)->alternate());
    bar.setEffectStates(false, true);
    // setEffectStates applies at once, without a poll.
    EXPECT_FALSE(bar.button(1134)->alternate());
    EXPECT_TRUE(bar.button(1135)->alternate());
}

TEST_F(OperationPanelTest, AStateSetDirectlyCountsAsLastSeen) {
    OperationPanel bar;
    std::pair<bool, bool> states{true, true};
    bar.setEffectStateSource([&states] { return states; });
    // After this call the source agrees with the last seen states, so the first poll changes
    // nothing. The second poll turns only the formant button off.
    bar.setEffectStates(true, true);
    bar.pollEffectStates();
    EXPECT_TRUE(bar.button(1134)->alternate());
    EXPECT_TRUE(bar.button(1135)->alternate());
    states = {true, false};
    bar.pollEffectStates();
    EXPECT_TRUE(bar.button(1134)->alternate());
    EXPECT_FALSE(bar.button(1135)->alternate());
}

TEST_F(OperationPanelTest, EffectOnSetsKeepTheOffSetsDisabledImage) {
    OperationPanel bar;
    for (int command : {1134, 1135}) {
        PictureButton* button = bar.button(command);
        const QPixmap offDisabled = button->currentImages().disabled;
        const QPixmap offNormal = button->currentImages().normal;
        // The states are set back to off at the end of each pass, so the next command starts from
        // its off set.
        bar.setEffectStates(true, true);
        EXPECT_TRUE(sameImage(button->currentImages().disabled, offDisabled)) << command;
        EXPECT_FALSE(sameImage(button->currentImages().normal, offNormal)) << command;
        // In the on set the focused picture is the lit face, like normal.
        EXPECT_TRUE(sameImage(button->currentImages().focused, button->currentImages().normal))
            << command;
        bar.setEffectStates(false, false);
    }
}

TEST_F(OperationPanelTest, PlayButtonShowsItsPlayingImagesWhilePlaying) {
    OperationPanel bar;
    PictureButton* play = bar.button(1002);
    const ButtonImages idle = play->currentImages();
    bar.setPlaying(true);
    EXPECT_TRUE(play->alternate());
    const ButtonImages playing = play->currentImages();
    EXPECT_FALSE(sameImage(playing.normal, idle.normal));
    // Pressed and focused both use the lit pressed face while playing.
    EXPECT_TRUE(sameImage(playing.pressed, playing.normal));
    EXPECT_TRUE(sameImage(playing.focused, playing.normal));
    EXPECT_FALSE(sameImage(playing.disabled, idle.disabled));
    EXPECT_TRUE(sameImage(play->grab(), playing.normal));
    bar.setButtonEnabled(1002, false);
    // Disabling during playback shows the playing set's own disabled picture, not the idle one.
    EXPECT_TRUE(sameImage(play->grab(), playing.disabled));
    bar.setButtonEnabled(1002, true);
    bar.setPlaying(false);
    EXPECT_TRUE(sameImage(play->grab(), idle.normal));
}

TEST_F(OperationPanelTest, PitchEditButtonShowsItsPressedImageWhileTheEditorIsShown) {
    OperationPanel bar;
    PictureButton* pitch = bar.button(1163);
    const ButtonImages hidden = pitch->currentImages();
    bar.setPitchEditorShown(true);
    // The latched set uses the pressed face as its normal picture, so the grab matches the off
    // set's pressed image.
    EXPECT_TRUE(sameImage(pitch->grab(), hidden.pressed));
    EXPECT_TRUE(sameImage(pitch->currentImages().disabled, hidden.disabled));
    bar.setPitchEditorShown(false);
    EXPECT_TRUE(sameImage(pitch->grab(), hidden.normal));
}

TEST_F(OperationPanelTest, GrabsTheBarToPngFiles) {
    // The output folder comes from the MIRELVA_PANEL_PICTURE_DIR macro.
    const QString folder = QStringLiteral(MIRELVA_PANEL_PICTURE_DIR);
    {
        OperationPanel bar;
        showBar(bar, 1300);
        const QPixmap picture = bar.grab();
        const QString path = folder + QStringLiteral("/mirelva_bar.png");
        ASSERT_TRUE(picture.save(path, "PNG"));
        // Reading the saved file back checks that it was written at the bar's size.
        EXPECT_EQ(QImage(path).size(), QSize(1300, 90));
    }
    {
        // Playing, with both effects on, the pitch editor shown and the buttons the main window
        // disables during playback greyed.
        OperationPanel bar;
        showBar(bar, 1300);
        bar.setPlaying(true);
        bar.setEffectStates(true, true);
        bar.setPitchEditorShown(true);
        // Synthesize, mic synthesize, mixer and settings are disabled.
        for (int command : {1000, 1001, 1004, 1003}) {
            bar.setButtonEnabled(command, false);
        }
        // Shows 00:01:01.50.
        bar.timeDisplay()->setFrames(2712150);
        const QString path = folder + QStringLiteral("/mirelva_bar_playing.png");
        ASSERT_TRUE(bar.grab().save(path, "PNG"));
        EXPECT_EQ(QImage(path).size(), QSize(1300, 90));
    }
}

}  // namespace
}  // namespace mirelva::app
