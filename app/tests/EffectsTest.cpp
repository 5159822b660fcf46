// The voice effects and the mixer as a user meets them: the operation panel's イコライザ and
// フォルマント open the plug-ins' windows (the equalizer's generic knob, Quellin's own panel),
// which switch the effect on and turn its parameters; playback on the null device is captured
// and measured. The mixer takes a plug-in from its menu and its fader scales the output. Windows
// and parameters come back with the project, and a plug-in whose editor misbehaves does not take
// the editor down.
#include "app/tests/EffectsTestSupport.h"

namespace mirelva::app::effectstest {
namespace {

// イコライザ opens 2BandEQ's window; its knob switches it on, puts the high shelf at 1 kHz and
// raises it: the played high band rises by the gain the window shows.
TEST_F(EffectsTest, TheEqualizerWindowRaisesTheHighBandByItsGain) {
    auto frame = makeFrame();
    synthesize(*frame);
    const std::vector<int16_t> before = play(*frame);
    ASSERT_GT(before.size(), size_t(kRate));

    PluginWindow* window = openVoiceWindow(*frame, 1134, 0);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), QStringLiteral(" 1 : 2BandEQ"));
    GenericPluginEditor* editor = window->genericEditor();
    ASSERT_NE(editor, nullptr);
    chooseParameter(editor, 0);  // Power
    turnKnob(editor->knob(), 1.0);
    EXPECT_EQ(editor->valueText().trimmed(), QStringLiteral("On"));
    EXPECT_TRUE(frame->effectHost()->voiceEffectOn(0));
    chooseParameter(editor, 4);  // High frequency: its lowest, 1 kHz
    turnKnob(editor->knob(), 0.0);
    chooseParameter(editor, 3);  // High gain: three quarters of the travel
    turnKnob(editor->knob(), 0.75);
    bool parsed = false;
    const double gainDb = editor->valueText().split(QLatin1Char(' ')).front().toDouble(&parsed);
    ASSERT_TRUE(parsed) << editor->valueText().toStdString();
    EXPECT_NEAR(gainDb, 9.0, 0.2);

    const std::vector<int16_t> after = play(*frame);
    EXPECT_NEAR(bandDb(after, 3000, 8000) - bandDb(before, 3000, 8000), gainDb, 1.0);
    EXPECT_NEAR(bandDb(after, 100, 400), bandDb(before, 100, 400), 1.5);
}

// フォルマント opens Quellin's window, which holds the plug-in's own panel: its power switch on
// and +600 cents typed into its Formant box (real X events) move the spectral envelope up.
TEST_F(EffectsTest, TheFormantWindowMovesTheSpectralEnvelope) {
    auto frame = makeFrame();
    synthesize(*frame);
    const std::vector<int16_t> before = play(*frame);

    PluginWindow* window = openVoiceWindow(*frame, 1135, 1);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->genericEditor(), nullptr);
    ASSERT_NE(window->editorView(), nullptr);
    EXPECT_EQ(window->editorView()->size(), QSize(467, 240));
    EXPECT_FALSE(frame->effectHost()->voiceEffectOn(1));  // voice effects start switched off

    // The power switch, then the Formant box.
    vsthost::testing::XTestInput input;
    ASSERT_TRUE(input.ok());
    const QPoint power = window->editorView()->mapToGlobal(QPoint(37, 18));
    input.click(power.x(), power.y());
    ASSERT_TRUE(pumpUntil([&] { return frame->effectHost()->voiceEffectOn(1); }, 5000));
    const QPoint box = window->editorView()->mapToGlobal(QPoint(231, 193));  // the Formant box
    input.click(box.x(), box.y());
    QTest::qWait(100);
    for (int k = 0; k < 8; ++k) {
        input.key("BackSpace");
    }
    for (const char* key : {"6", "0", "0", "Return"}) {
        input.key(key);
    }
    vsthost::PluginInstance* formant = frame->effectHost()->voiceSlot(1);
    ASSERT_TRUE(pumpUntil([&] { return std::fabs(formant->parameter(3) - 0.75f) < 1e-4f; }, 5000))
        << formant->parameter(3);

    const std::vector<int16_t> after = play(*frame);
    ASSERT_GT(after.size(), size_t(kRate));
    EXPECT_GT(centroidHz(after), centroidHz(before) * 1.1)
        << centroidHz(before) << " Hz before, " << centroidHz(after) << " Hz after";
}

// A project saved with the equalizer's window open and a parameter turned opens with the window
// where it was and the parameter as it was; a new document closes the window first. Saved with
// the window closed, it opens with the window closed.
TEST_F(EffectsTest, TheWindowAndItsParameterComeBackWithTheProject) {
    const std::string project = m_folder.file("effects.tlk");
    auto frame = makeFrame();
    synthesize(*frame);
    PluginWindow* window = openVoiceWindow(*frame, 1134, 0);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    chooseParameter(window->genericEditor(), 3);
    turnKnob(window->genericEditor()->knob(), 0.25);
    const float gain = frame->effectHost()->voiceSlot(0)->parameter(3);
    window->move(window->pos() + QPoint(40, 30));
    ASSERT_TRUE(pumpUntil([&] { return window->frameGeometry().isValid(); }, 2000));
    const QPoint placed = window->frameGeometry().topLeft();

    // Saved under a name typed into the save dialog.
    DialogWatcher saveAs = fileDialogsAnswer(project);
    chooseFromMenu(*frame, 57604);
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(project); }, 10000));
    chooseFromMenu(*frame, 57600);  // new document: the window closes, the slot is reloaded
    ASSERT_TRUE(pumpUntil([&] { return frame->pluginWindows()->openCount() == 0; }, 10000));
    EXPECT_NE(frame->effectHost()->voiceSlot(0)->parameter(3), gain);

    chooseFromMenu(*frame, 57601);  // open it again
    ASSERT_TRUE(pumpUntil([&] { return frame->pluginWindows()->openCount() == 1; }, 10000));
    vsthost::PluginInstance* equalizer = frame->effectHost()->voiceSlot(0);
    EXPECT_EQ(equalizer->parameter(3), gain);
    PluginWindow* reopened = frame->pluginWindows()->window(*equalizer);
    ASSERT_NE(reopened, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(reopened));
    EXPECT_LE((reopened->frameGeometry().topLeft() - placed).manhattanLength(), 2);

    // Closed before saving, it stays closed when the project opens; the parameter stays.
    reopened->close();
    ASSERT_TRUE(pumpUntil([&] { return frame->pluginWindows()->openCount() == 0; }, 2000));
    chooseFromMenu(*frame, 57603);  // save
    chooseFromMenu(*frame, 57600);
    chooseFromMenu(*frame, 57601);
    ASSERT_TRUE(
        pumpUntil([&] { return frame->effectHost()->voiceSlot(0)->parameter(3) == gain; }, 10000));
    EXPECT_EQ(frame->pluginWindows()->openCount(), 0);
}

// Plug-ins whose editors misbehave leave the editor running: one takes 2 s to open its view and
// raises an X error there, one asks for a bigger view once it is open. A new document with their
// windows and the equalizer's open closes every editor before its plug-in goes (the test
// plug-ins abort otherwise).
TEST_F(EffectsTest, PluginEditorsThatMisbehaveLeaveTheEditorRunning) {
    usePluginFiles({std::string(VSTHOST_TEST_PLUGIN_DIR) + "/tp_editor_rude.so",
                    std::string(VSTHOST_TEST_PLUGIN_DIR) + "/tp_editor_resize.so"});
    auto frame = makeFrame();
    MixerPanel* mixer = frame->mixer();
    ASSERT_TRUE(pumpUntil([&] { return mixer->isVisible() && mixer->height() > 300; }, 5000));
    const struct {
        const char* name;
        QSize view;
    } cases[] = {{"tp_editor_rude", {240, 120}}, {"tp_editor_resize", {480, 240}}};
    for (int slot = 0; slot < 2; ++slot) {
        chooseFromNextMenu(QString::fromLatin1(cases[slot].name));
        QTest::mouseClick(mixer, Qt::LeftButton, {}, MixerPanel::nameBoxRect(slot).center());
        vsthost::PluginInstance* instance = frame->effectHost()->mixerSlot(slot);
        ASSERT_NE(instance, nullptr) << cases[slot].name;
        PluginWindow* window = frame->pluginWindows()->window(*instance);
        ASSERT_NE(window, nullptr);
        ASSERT_NE(window->editorView(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QSize expected(std::max(cases[slot].view.width(), PluginWindow::kMinimumWidth),
                             PluginWindow::kToolbarHeight + cases[slot].view.height());
        EXPECT_TRUE(pumpUntil([&] { return window->size() == expected; }, 3000))
            << cases[slot].name << ": " << window->width() << " x " << window->height();
    }
    QTest::mouseClick(frame->panel()->button(1134), Qt::LeftButton);
    EXPECT_EQ(frame->pluginWindows()->openCount(), 3);
    EXPECT_TRUE(frame->isVisible());

    DialogWatcher answer = fileDialogsAnswer(m_folder.file("unused.tlk"));
    chooseFromMenu(*frame, 57600);
    ASSERT_TRUE(pumpUntil([&] { return frame->pluginWindows()->openCount() == 0; }, 10000));
    EXPECT_EQ(frame->effectHost()->mixerSlot(0), nullptr);
    // The editor still answers: a row typed and synthesized.
    synthesize(*frame);
}

// The window's toolbar with a plug-in of two programs: the program menu shows them with the
// current one checked and chooses another; previous and next stop at the ends; a right click
// on the name renames the program. The mixer's slot button closes and opens the window.
TEST_F(EffectsTest, TheToolbarChangesProgramsAndTheSlotButtonTheWindow) {
    usePluginFiles({std::string(VSTHOST_TEST_PLUGIN_DIR) + "/tp_editor.so"});
    auto frame = makeFrame();
    MixerPanel* mixer = frame->mixer();
    ASSERT_TRUE(pumpUntil([&] { return mixer->isVisible() && mixer->height() > 300; }, 5000));
    chooseFromNextMenu(QStringLiteral("tp_editor"));
    QTest::mouseClick(mixer, Qt::LeftButton, {}, MixerPanel::nameBoxRect(0).center());
    vsthost::PluginInstance* instance = frame->effectHost()->mixerSlot(0);
    ASSERT_NE(instance, nullptr);
    PluginWindow* window = frame->pluginWindows()->window(*instance);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->programName(), QStringLiteral("First"));

    // The program menu: both programs, the current one checked; the second chosen.
    QStringList offered;
    chooseFromNextMenu(QStringLiteral("Second"), &offered);
    QTest::mouseClick(window, Qt::LeftButton, {}, PluginWindow::nameBox().center());
    EXPECT_EQ(offered.join(QLatin1Char(',')), QStringLiteral("First*,Second"));
    EXPECT_EQ(instance->getProgram(), 1);
    EXPECT_EQ(window->programName(), QStringLiteral("Second"));

    const struct {
        PluginWindow::Button button;
        int program;
    } steps[] = {{PluginWindow::kNextProgram, 1},
                 {PluginWindow::kPreviousProgram, 0},
                 {PluginWindow::kPreviousProgram, 0}};
    for (const auto& step : steps) {
        QTest::mouseClick(window->toolbarButton(step.button), Qt::LeftButton);
        EXPECT_EQ(instance->getProgram(), step.program) << step.button;
    }

    // Renamed: a right click on the name, a new name typed, Return.
    QTest::mouseClick(window, Qt::RightButton, {}, PluginWindow::nameBox().center());
    auto* edit = window->findChild<QLineEdit*>(QStringLiteral("programName"));
    ASSERT_TRUE(edit && edit->isVisible());
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Mine"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(instance->getProgramName(0), u"Mine");
    EXPECT_EQ(window->programName(), QStringLiteral("Mine"));

    // The slot button: lit while the window is open; a click closes it, another opens it.
    ASSERT_TRUE(pumpUntil([&] { return mixer->slotButton(0)->isOn(); }, 2000));
    QTest::mouseClick(mixer->slotButton(0), Qt::LeftButton);
    EXPECT_EQ(frame->pluginWindows()->window(*instance), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !mixer->slotButton(0)->isOn(); }, 2000));
    QTest::mouseClick(mixer->slotButton(0), Qt::LeftButton);
    EXPECT_NE(frame->pluginWindows()->window(*instance), nullptr);
}

}  // namespace
}  // namespace mirelva::app::effectstest
