// Synthesis from a recording as a user meets it, headless: the options dialog, the recording
// dialog on the null microphone playing a spoken sentence, and the pitch editor filled with the
// recording's timing.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>

#include "app/MainWindow.h"
#include "app/RecordingDialogs.h"
#include "app/panel/OperationPanel.h"
#include "app/tests/AppTestSupport.h"
#include "platform/Profile.h"
#include "platform/testing/TestFolder.h"
#include "text/ui/SentenceRowEdit.h"
#include "text/ui/SentenceRowsView.h"
#include "wave/WaveFile.h"
#include "wave/testing/WaveSamples.h"

namespace mirelva::app {
namespace {

using testsupport::DialogWatcher;
using testsupport::pumpUntil;

const std::string kBin = MIRELVA_BIN_DIR;
constexpr const char* kSentence = "今日は良い天気です。";

// Speaks the sentence into `wav` with these settings and returns its speaking time: from the
// first to the last sample louder than the silence around it.
double sayAndMeasure(const std::string& params, const std::string& wav) {
    const std::string command =
        kBin + "/sabrel3-say " + params + " " + kSentence + " " + wav + " >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<int16_t> samples = testsupport::readWaveSamples(wav);
    size_t first = samples.size(), last = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > 600) {
            first = std::min(first, i);
            last = i;
        }
    }
    return first < last ? (last - first) * 1000.0 / 22050 : 0.0;
}

// The 22050 Hz mono wave at 44100 Hz, as a microphone delivers it (linear interpolation).
void writeAt44100(const std::string& from, const std::string& to) {
    const std::vector<int16_t> in = testsupport::readWaveSamples(from);
    std::vector<int16_t> out;
    for (size_t i = 0; i < in.size(); ++i) {
        out.push_back(in[i]);
        out.push_back(int16_t(i + 1 < in.size() ? (int(in[i]) + in[i + 1]) / 2 : in[i]));
    }
    wave::WaveWriter writer;
    ASSERT_TRUE(writer.create(to, 1, 44100));
    ASSERT_TRUE(writer.appendFrames(out.data(), out.size()));
    ASSERT_TRUE(writer.close());
}

class RecordingTest : public ::testing::Test {
  protected:
    RecordingTest() {
        testsupport::application();
        std::string error;
        m_temp = platform::TempFolder::open(m_folder.path(), &error);
        qputenv("MIRELVA_AUDIO", "null");
    }
    ~RecordingTest() override { qunsetenv("MIRELVA_AUDIO_MICROPHONE"); }
    testsupport::TestFolder m_folder;
    std::unique_ptr<platform::TempFolder> m_temp;
};

TEST_F(RecordingTest, ASentenceRecordedFromTheMicrophoneGivesItsTimingToTheSynthesis) {
    // The recording: the sentence spoken slowly (speed 0 at rate 0, 1/0.6 of the usual length).
    const double recordedMs = sayAndMeasure("--param ParamSpeed=0 --param ParamSpeedRate=0",
                                            m_folder.file("slow22050.wav"));
    const double usualMs = sayAndMeasure("", m_folder.file("usual.wav"));
    ASSERT_GT(recordedMs, usualMs * 1.4);
    writeAt44100(m_folder.file("slow22050.wav"), m_folder.file("microphone.wav"));
    const double recordingSeconds =
        double(wave::readWaveHeader(m_folder.file("microphone.wav"))->frameCount) / 44100;
    qputenv("MIRELVA_AUDIO_MICROPHONE", QByteArray::fromStdString(m_folder.file("microphone.wav")));

    auto frame = testsupport::startFrame(m_folder.path(), m_temp.get());
    text::ui::SentenceRowEdit* row = frame->rows()->rowEdit(0);
    row->setFocus();
    testsupport::typeInto(row, QString::fromUtf8(kSentence));

    bool optionsShown = false, recorded = false;
    QString elapsedAtStop;
    DialogWatcher act([&](QDialog* dialog) {
        if (qobject_cast<RecordingOptionsDialog*>(dialog)) {
            optionsShown = true;  // the microphone is the stored source
            QAbstractButton* ok =
                dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            QTimer::singleShot(0, ok, [ok] { QTest::mouseClick(ok, Qt::LeftButton); });
        } else if (qobject_cast<RecordingDialog*>(dialog)) {
            auto* record = dialog->findChild<QPushButton*>(QStringLiteral("record"));
            auto* elapsed = dialog->findChild<QLabel*>(QStringLiteral("elapsed"));
            QAbstractButton* ok =
                dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            QTimer::singleShot(0, record, [=, &recorded, &elapsedAtStop] {
                EXPECT_FALSE(ok->isEnabled());
                QTest::mouseClick(record, Qt::LeftButton);
                EXPECT_EQ(record->text(), QStringLiteral("録音停止"));
                // The whole recording and a little silence, in real time.
                QTest::qWait(int(recordingSeconds * 1000) + 600);
                QTest::mouseClick(record, Qt::LeftButton);
                elapsedAtStop = elapsed->text();
                recorded = ok->isEnabled();
                QTest::mouseClick(ok, Qt::LeftButton);
            });
        }
    });
    QTest::mouseClick(frame->panel()->button(1001), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return recorded && !QApplication::activeModalWidget(); }, 60000));
    EXPECT_TRUE(optionsShown);
    EXPECT_NE(elapsedAtStop, QStringLiteral("00:00:00.00"));

    // The pitch editor holds the sentence with the recording's timing: its moras (codes below
    // 40; pauses and silences left out) last as long as the recording speaks.
    double speakingMs = 0;
    for (const auto& segment : frame->session().editor().model().segments) {
        if (segment.code < 40)
            speakingMs += segment.totalMs();
    }
    ASSERT_GT(speakingMs, 0);
    EXPECT_NEAR(speakingMs, recordedMs, recordedMs * 0.15) << "usual " << usualMs;
}

// A microphone that cannot be opened (here one whose file is not at the device's rate): the
// dialog says so and offers no recording; Cancel ends the command without a synthesis.
TEST_F(RecordingTest, WithoutAMicrophoneTheDialogSaysSoAndCannotRecord) {
    sayAndMeasure("", m_folder.file("at22050.wav"));
    qputenv("MIRELVA_AUDIO_MICROPHONE", QByteArray::fromStdString(m_folder.file("at22050.wav")));
    auto frame = testsupport::startFrame(m_folder.path(), m_temp.get());
    text::ui::SentenceRowEdit* row = frame->rows()->rowEdit(0);
    row->setFocus();
    testsupport::typeInto(row, QString::fromUtf8(kSentence));
    QString said;
    bool recordEnabled = true;
    DialogWatcher act([&](QDialog* dialog) {
        QDialogButtonBox::StandardButton answer = QDialogButtonBox::Ok;
        if (qobject_cast<RecordingDialog*>(dialog)) {
            auto* none = dialog->findChild<QLabel*>(QStringLiteral("noDevice"));
            said = none ? none->text() : QString();
            recordEnabled = dialog->findChild<QPushButton*>(QStringLiteral("record"))->isEnabled();
            answer = QDialogButtonBox::Cancel;
        } else if (!qobject_cast<RecordingOptionsDialog*>(dialog)) {
            return;
        }
        QAbstractButton* b = dialog->findChild<QDialogButtonBox*>()->button(answer);
        QTimer::singleShot(0, b, [b] { QTest::mouseClick(b, Qt::LeftButton); });
    });
    QTest::mouseClick(frame->panel()->button(1001), Qt::LeftButton);
    ASSERT_TRUE(
        pumpUntil([&] { return !said.isEmpty() && !QApplication::activeModalWidget(); }, 20000));
    EXPECT_TRUE(said.contains(QStringLiteral("マイク")));
    EXPECT_FALSE(recordEnabled);
    EXPECT_TRUE(frame->session().editor().model().segments.empty());
}

}  // namespace
}  // namespace mirelva::app
