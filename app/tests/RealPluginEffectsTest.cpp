// A plug-in of the system (Debian's DPF plug-ins) in the mixer, as a user meets it: chosen from
// the slot's menu, its own editor embedded, a program saved and loaded with its window's
// buttons, the master fader, and the project keeping all of it.
#include "app/tests/EffectsTestSupport.h"

namespace mirelva::app::effectstest {
namespace {

// A DPF plug-in from the system's folder in a mixer slot, chosen from the slot's menu: its own
// editor opens embedded; a program saved and loaded again with the window's buttons (its high
// band at -24 dB) changes the sound; the master fader dragged to -6 dB lowers the output by
// 6 dB; the slot, the program and the volume come back with the project.
TEST_F(EffectsTest, AMixerPluginAndTheMasterFaderReachThePlayback) {
    usePluginFiles({"/usr/lib/vst/3BandEQ-vst.so"});
    auto frame = makeFrame();
    synthesize(*frame);
    MixerPanel* mixer = frame->mixer();
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(mixer->slotText(0), QStringLiteral("NONE"));
    EXPECT_FALSE(mixer->slotButton(0)->isEnabled());
    const std::vector<int16_t> dry = play(*frame);

    chooseFromNextMenu(QStringLiteral("3BandEQ-vst"));
    QTest::mouseClick(mixer, Qt::LeftButton, {}, MixerPanel::nameBoxRect(0).center());
    vsthost::PluginInstance* eq = frame->effectHost()->mixerSlot(0);
    ASSERT_NE(eq, nullptr);
    PluginWindow* window = frame->pluginWindows()->window(*eq);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->editorView(), nullptr);  // its own editor, embedded
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(pumpUntil([&] { return mixer->slotButton(0)->isOn(); }, 2000));
    EXPECT_EQ(mixer->slotText(0), QStringLiteral("3BandEQ-vst"));
    const std::vector<int16_t> flat = play(*frame);
    EXPECT_NEAR(levelDb(flat), levelDb(dry), 0.5);  // all bands at 0 dB

    // The program saved with the window's button, its "High" parameter put to the bottom in the
    // file, and the file loaded with the window's other button.
    int high = -1;
    for (int i = 0; i < eq->numParams(); ++i) {
        if (eq->parameterName(i) == u"High")
            high = i;
    }
    ASSERT_GE(high, 0);
    const std::string program = m_folder.file("high-cut.fxp");
    {
        DialogWatcher save = fileDialogsAnswer(program);
        QTest::mouseClick(window->toolbarButton(PluginWindow::kSaveProgram), Qt::LeftButton);
    }
    ASSERT_TRUE(std::filesystem::exists(program));
    {
        std::fstream file(program, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(56 + 4 * high);  // the header, the name, then big-endian parameters
        const char zero[4] = {0, 0, 0, 0};
        file.write(zero, 4);
    }
    {
        DialogWatcher load = fileDialogsAnswer(program);
        QTest::mouseClick(window->toolbarButton(PluginWindow::kLoadProgram), Qt::LeftButton);
    }
    EXPECT_EQ(eq->parameter(high), 0.0f);
    const std::vector<int16_t> cut = play(*frame);
    EXPECT_LT(bandDb(cut, 6000, 10000), bandDb(flat, 6000, 10000) - 10);

    // The fader from 0 dB to -6 dB with the mouse.
    const double target = std::pow(10.0, -6.0 / 20);
    const int y = MixerPanel::thumbYOfVolume(target);
    const QPoint thumb = mixer->thumbCentre();
    QTest::mousePress(mixer, Qt::LeftButton, {}, thumb);
    QTest::mouseMove(mixer, QPoint(thumb.x(), y));
    QTest::mouseRelease(mixer, Qt::LeftButton, {}, QPoint(thumb.x(), y));
    const std::vector<int16_t> lower = play(*frame);
    EXPECT_NEAR(levelDb(lower) - levelDb(cut), -6.0, 0.5);

    // Saved, a new document, opened again.
    const std::string project = m_folder.file("mixer.tlk");
    {
        DialogWatcher saveAs = fileDialogsAnswer(project);
        chooseFromMenu(*frame, 57604);
        ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(project); }, 10000));
    }
    {
        DialogWatcher answer = fileDialogsAnswer(project);
        chooseFromMenu(*frame, 57600);
        ASSERT_TRUE(pumpUntil([&] { return frame->effectHost()->mixerSlot(0) == nullptr; }, 10000));
        EXPECT_EQ(mixer->slotText(0), QStringLiteral("NONE"));
        chooseFromMenu(*frame, 57601);
        ASSERT_TRUE(pumpUntil([&] { return frame->effectHost()->mixerSlot(0) != nullptr; }, 10000));
    }
    EXPECT_EQ(frame->effectHost()->mixerSlot(0)->parameter(high), 0.0f);
    EXPECT_EQ(mixer->slotText(0), QStringLiteral("3BandEQ-vst"));
    mixer->refresh();
    EXPECT_LE(std::abs(mixer->thumbCentre().y() - y), 1);
}

}  // namespace
}  // namespace mirelva::app::effectstest
