// What the effect window tests share: measurements of the captured playback, the knob and the
// parameter chooser worked with the mouse and keys, answers to file dialogs and pop-up menus,
// and a main window with the null sound devices whose playback is captured.
#pragma once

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
#include "vsthost/testing/XTestInput.h"
#include "vsthost/ui/GenericPluginEditor.h"
#include "vsthost/ui/PluginEditorView.h"
#include "vsthost/ui/PluginWindow.h"
#include "vsthost/ui/PluginWindows.h"
#include "wave/testing/WaveSamples.h"

namespace mirelva::app::effectstest {

using testsupport::chooseFromMenu;
using testsupport::DialogWatcher;
using testsupport::fileDialogsAnswer;
using testsupport::pressSynthesize;
using testsupport::pumpUntil;
using testsupport::typeInto;
using vsthost::ui::GenericPluginEditor;
using vsthost::ui::PluginWindow;

inline constexpr int kRate = 44100;

// Energy of the samples between two frequencies, in dB, summed over 4096-sample frames.
inline double bandDb(const std::vector<int16_t>& x, double fromHz, double toHz) {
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
inline double centroidHz(const std::vector<int16_t>& x) {
    double weighted = 0, total = 0;
    for (double from = 100; from < 8000; from += 100) {
        const double energy = std::pow(10.0, bandDb(x, from, from + 100) / 10);
        weighted += energy * (from + 50);
        total += energy;
    }
    return weighted / total;
}

inline double levelDb(const std::vector<int16_t>& x) {
    double sum = 1e-9;
    for (int16_t s : x)
        sum += double(s) * s;
    return 10 * std::log10(sum);
}

// Drags a knob with the mouse to a share of its travel (0 at 30°, 1 at 330°).
inline void turnKnob(controls::Knob* knob, double share) {
    const double degrees = controls::Knob::kStartDegrees + controls::Knob::kTravelDegrees * share;
    const double a = qDegreesToRadians(degrees);
    const QPointF centre = QRectF(knob->rect()).center();
    const QPoint to = (centre + QPointF(-std::sin(a), std::cos(a)) * 200).toPoint();
    QTest::mousePress(knob, Qt::LeftButton, {}, centre.toPoint() + QPoint(0, 4));
    QTest::mouseMove(knob, to);
    QTest::mouseRelease(knob, Qt::LeftButton, {}, to);
}

// Chooses a parameter of the generic editor with the keyboard, as after clicking its chooser.
inline void chooseParameter(GenericPluginEditor* editor, int index) {
    QComboBox* chooser = editor->parameterChooser();
    chooser->setFocus();
    QTest::keyClick(chooser, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(chooser, Qt::Key_Down);
    ASSERT_EQ(editor->selectedParameter(), index);
}

class EffectsTest : public testsupport::EditorWindowTest {
  protected:
    // A sentence typed into the first row and synthesized with the panel's button.
    void synthesize(MainWindow& frame) {
        auto* row = frame.rows()->rowEdit(0);
        QTest::mouseClick(row, Qt::LeftButton);
        typeInto(row, QStringLiteral("今日はとても良い天気ですね。"));
        pressSynthesize(frame);
        ASSERT_FALSE(frame.session().editor().wavePath().empty());
    }
    // Plays with the panel's button and returns what the null device heard (left channel).
    std::vector<int16_t> play(MainWindow& frame) {
        QTest::mouseClick(frame.panel()->button(1002), Qt::LeftButton);
        EXPECT_TRUE(pumpUntil([&] { return !frame.isPlaying(); }));
        return testsupport::readWaveChannel(m_folder.file("heard.wav"));
    }
    // The plug-in folder the editor scans at start: a folder of the test's holding copies of
    // these plug-in files.
    void usePluginFiles(std::initializer_list<std::string> files) {
        const std::string plugins = m_folder.path() + "/plugins/";
        std::filesystem::create_directories(plugins);
        for (const std::string& file : files)
            std::filesystem::copy_file(file,
                                       plugins + std::filesystem::path(file).filename().string());
        platform::Profile settings(m_folder.file("MirelvaTalk.ini"));
        settings.writeString(platform::kVstSection, "VSTPath0", plugins);
    }
    // The window of a voice slot after its panel button was clicked.
    PluginWindow* openVoiceWindow(MainWindow& frame, int button, int slot) {
        QTest::mouseClick(frame.panel()->button(button), Qt::LeftButton);
        vsthost::PluginInstance* instance = frame.effectHost()->voiceSlot(slot);
        return instance ? frame.pluginWindows()->window(*instance) : nullptr;
    }
};

// Clicks the item of the next pop-up menu whose text is `text`, once the menu is on the screen.
// `seen` gets the menu's items first, a checked one marked with "*".
inline void chooseFromNextMenu(const QString& text, QStringList* seen = nullptr) {
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, text, seen] {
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
                for (QAction* item : menu->actions()) {
                    if (seen && !item->isSeparator())
                        *seen << item->text() +
                                     (item->isChecked() ? QStringLiteral("*") : QString());
                }
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
    });
    poll->start();
}

}  // namespace mirelva::app::effectstest
