// The voice effects and the mixer as a user meets them: the operation panel's イコライザ and
// フォルマント open the plug-ins' windows, whose knob switches the effect on and turns its
// parameters; playback on the null device is captured and measured. The mixer takes a plug-in
// from its menu and its fader scales the output. Windows and parameters come back with the
// project, and a plug-in whose editor misbehaves does not take the editor down.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QWindow>
#include <QtMath>

#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/MainWindow.h"
#include "app/MixerPanel.h"
#include "app/panel/OperationPanel.h"
#include "app/tests/AppTestSupport.h"
#include "controls/ImageSwitch.h"
#include "controls/Knob.h"
#include "dsp/testing/Measure.h"
#include "platform/Profile.h"
#include "platform/testing/TestFolder.h"
#include "text/ui/SentenceRowEdit.h"
#include "text/ui/SentenceRowsView.h"
#include "vsthost/ui/GenericPluginEditor.h"
#include "vsthost/ui/PluginEditorView.h"
#include "vsthost/ui/PluginWindow.h"
#include "vsthost/ui/PluginWindows.h"
#include "wave/testing/WaveSamples.h"

namespace mirelva::app {
namespace {

using testsupport::chooseFromMenu;
using testsupport::DialogWatcher;
using testsupport::pumpUntil;
using testsupport::typeInto;
using vsthost::ui::GenericPluginEditor;
using vsthost::ui::PluginWindow;

constexpr int kRate = 44100;

// Energy of the samples between two frequencies, in dB, summed over 4096-sample frames.
double bandDb(const std::vector<int16_t>& x, double fromHz, double toHz) {
    constexpr size_t kFrame = 4096;
    double energy = 1e-9;
    for (size_t at = 0; at + kFrame <= x.size(); at += kFrame) {
        std::vector<std::complex<double>> spectrum(kFrame);
        for (size_t i = 0; i < kFrame; ++i) {
            const double window = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / kFrame);
            spectrum[i] = x[at + i] * window;
        }
        testsupport::fft(spectrum);
        for (size_t bin = 1; bin < kFrame / 2; ++bin) {
            const double hz = double(bin) * kRate / kFrame;
            if (hz >= fromHz && hz < toHz)
                energy += std::norm(spectrum[bin]);
        }
    }
    return 10 * std::log10(energy);
}

// The spectral centroid between 100 Hz and 8 kHz.
double centroidHz(const std::vector<int16_t>& x) {
    double weighted = 0, total = 0;
    for (double from = 100; from < 8000; from += 100) {
        const double energy = std::pow(10.0, bandDb(x, from, from + 100) / 10);
        weighted += energy * (from + 50);
        total += energy;
    }
    return weighted / total;
}

double levelDb(const std::vector<int16_t>& x) {
    double sum = 1e-9;
    for (int16_t s : x)
        sum += double(s) * s;
    return 10 * std::log10(sum);
}

// Drags a knob with the mouse to a share of its travel (0 at 30°, 1 at 330°).
void turnKnob(controls::Knob* knob, double share) {
    const double degrees = controls::Knob::kStartDegrees + controls::Knob::kTravelDegrees * share;
    const double a = qDegreesToRadians(degrees);
    const QPointF centre = QRectF(knob->rect()).center();
    const QPoint to = (centre + QPointF(-std::sin(a), std::cos(a)) * 200).toPoint();
    QTest::mousePress(knob, Qt::LeftButton, {}, centre.toPoint() + QPoint(0, 4));
    QTest::mouseMove(knob, to);
    QTest::mouseRelease(knob, Qt::LeftButton, {}, to);
}

// Chooses a parameter of the generic editor with the keyboard, as after clicking its chooser.
void chooseParameter(GenericPluginEditor* editor, int index) {
    QComboBox* chooser = editor->parameterChooser();
    chooser->setFocus();
    QTest::keyClick(chooser, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(chooser, Qt::Key_Down);
    ASSERT_EQ(editor->selectedParameter(), index);
}

class EffectsTest : public ::testing::Test {
  protected:
    EffectsTest() {
        testsupport::application();
        std::string error;
        m_temp = platform::TempFolder::open(m_folder.path(), &error);
        qputenv("MIRELVA_AUDIO", "null");
        qputenv("MIRELVA_AUDIO_CAPTURE", QByteArray::fromStdString(m_folder.file("heard.wav")));
    }
    ~EffectsTest() override { qunsetenv("MIRELVA_AUDIO_CAPTURE"); }

    std::unique_ptr<MainWindow> makeFrame() {
        return testsupport::startFrame(m_folder.path(), m_temp.get());
    }
    // A sentence typed into the first row and synthesized with the panel's button.
    void synthesize(MainWindow& frame) {
        auto* row = frame.rows()->rowEdit(0);
        QTest::mouseClick(row, Qt::LeftButton);
        typeInto(row, QStringLiteral("今日はとても良い天気ですね。"));
        QTest::mouseClick(frame.panel()->button(1000), Qt::LeftButton);
        ASSERT_FALSE(frame.session().editor().wavePath().empty());
    }
    // Plays with the panel's button and returns what the null device heard (left channel).
    std::vector<int16_t> play(MainWindow& frame) {
        QTest::mouseClick(frame.panel()->button(1002), Qt::LeftButton);
        EXPECT_TRUE(pumpUntil([&] { return !frame.isPlaying(); }));
        return testsupport::readWaveChannel(m_folder.file("heard.wav"));
    }
    // The window of a voice slot after its panel button was clicked.
    PluginWindow* openVoiceWindow(MainWindow& frame, int button, int slot) {
        QTest::mouseClick(frame.panel()->button(button), Qt::LeftButton);
        vsthost::PluginInstance* instance = frame.effectHost()->voiceSlot(slot);
        return instance ? frame.pluginWindows()->window(*instance) : nullptr;
    }

    testsupport::TestFolder m_folder;
    std::unique_ptr<platform::TempFolder> m_temp;
};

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

// フォルマント opens Quellin's window; with the formant shift up the spectral envelope moves up.
TEST_F(EffectsTest, TheFormantWindowMovesTheSpectralEnvelope) {
    auto frame = makeFrame();
    synthesize(*frame);
    const std::vector<int16_t> before = play(*frame);

    PluginWindow* window = openVoiceWindow(*frame, 1135, 1);
    ASSERT_NE(window, nullptr);
    GenericPluginEditor* editor = window->genericEditor();
    ASSERT_NE(editor, nullptr);
    chooseParameter(editor, 0);  // ON/OFF
    turnKnob(editor->knob(), 1.0);
    EXPECT_TRUE(frame->effectHost()->voiceEffectOn(1));
    chooseParameter(editor, 3);  // Formant: +600 cents
    turnKnob(editor->knob(), 0.75);
    EXPECT_NEAR(editor->valueText().split(QLatin1Char(' ')).front().toDouble(), 600.0, 10.0)
        << editor->valueText().toStdString();

    const std::vector<int16_t> after = play(*frame);
    ASSERT_GT(after.size(), size_t(kRate));
    EXPECT_GT(centroidHz(after), centroidHz(before) * 1.1)
        << centroidHz(before) << " Hz before, " << centroidHz(after) << " Hz after";
}

// A project saved with the equalizer's window open and a parameter turned opens with the window
// where it was and the parameter as it was; a new document closes the window first.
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
    DialogWatcher saveAs([&](QDialog* dialog) {
        if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
            QTimer::singleShot(0, files, [files, project] {
                auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                name->setText(QString::fromStdString(project));
                QTest::keyClick(name, Qt::Key_Return);
            });
        } else if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            QTimer::singleShot(0, box, [box] {
                if (QAbstractButton* no = box->button(QMessageBox::No))
                    QTest::mouseClick(no, Qt::LeftButton);
            });
        }
    });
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
}

// Answers file dialogs with `path` typed into their name field.
DialogWatcher fileDialogsAnswer(const std::string& path) {
    return DialogWatcher([path](QDialog* dialog) {
        if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
            QTimer::singleShot(0, files, [files, path] {
                auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                name->setText(QString::fromStdString(path));
                QTest::keyClick(name, Qt::Key_Return);
            });
        } else if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            QTimer::singleShot(0, box, [box] {
                if (QAbstractButton* no = box->button(QMessageBox::No))
                    QTest::mouseClick(no, Qt::LeftButton);
            });
        }
    });
}

// Clicks the item of the next pop-up menu whose text is `text`, once the menu is on the screen.
void chooseFromNextMenu(const QString& text) {
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, text] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* menu = qobject_cast<QMenu*>(w);
            if (!menu || !menu->isVisible() || !menu->windowHandle() ||
                !menu->windowHandle()->isExposed())
                continue;
            for (QAction* action : menu->actions()) {
                if (action->text() != text)
                    continue;
                poll->stop();
                poll->deleteLater();
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
    });
    poll->start();
}

// A DPF plug-in from the system's folder in a mixer slot, chosen from the slot's menu: its own
// editor opens embedded; a program saved and loaded again with the window's buttons (its high
// band at -24 dB) changes the sound; the master fader dragged to -6 dB lowers the output by
// 6 dB; the slot, the program and the volume come back with the project.
TEST_F(EffectsTest, AMixerPluginAndTheMasterFaderReachThePlayback) {
    const std::string plugins = m_folder.path() + "/plugins/";
    std::filesystem::create_directories(plugins);
    std::filesystem::copy_file("/usr/lib/vst/3BandEQ-vst.so", plugins + "3BandEQ-vst.so");
    {
        platform::Profile settings(m_folder.file("MirelvaTalk.ini"));
        settings.writeString(platform::kVstSection, "VSTPath0", plugins);
    }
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
    const QRect slot = MixerPanel::faderSlotRect();
    const int top = slot.top() + 13, bottom = slot.bottom() + 1 - 13;
    const int y = int(std::lround(bottom - MixerPanel::travelOfVolume(target) * (bottom - top)));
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

// Plug-ins whose editors misbehave leave the editor running: one takes 2 s to open its view and
// raises an X error there, one asks for a bigger view once it is open. A new document with their
// windows and the equalizer's open closes every editor before its plug-in goes (the test
// plug-ins abort otherwise).
TEST_F(EffectsTest, PluginEditorsThatMisbehaveLeaveTheEditorRunning) {
    const std::string plugins = m_folder.path() + "/plugins/";
    std::filesystem::create_directories(plugins);
    for (const char* name : {"tp_editor_rude.so", "tp_editor_resize.so"})
        std::filesystem::copy_file(std::string(VSTHOST_TEST_PLUGIN_DIR) + "/" + name,
                                   plugins + name);
    {
        platform::Profile settings(m_folder.file("MirelvaTalk.ini"));
        settings.writeString(platform::kVstSection, "VSTPath0", plugins);
    }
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

}  // namespace
}  // namespace mirelva::app
