/*
 * ScaleControl pairs a slider of tenths with a one-decimal spin box. RecordingOptionsDialog reads
 * the recording kind, the voice-fitting flag and two multipliers from the profile's main section
 * when built, and writes them back only when accepted. RecordingDialog owns a Recorder: its button
 * starts and stops recording, and a 50 ms timer polls the level and the elapsed time. The level is
 * painted by the dialog itself over an empty placeholder widget. reject() lets the recorder decide
 * whether the dialog may close.
 */
#include "app/RecordingDialogs.h"

#include "app/DialogButtons.h"

#include "audio/Recorder.h"
#include "platform/Profile.h"
#include "platform/Prompter.h"
#include "session/EditorSession.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

namespace mirelva::app {

// A multiplier 0.0-4.0 as a slider of tenths with an edit beside it; each follows the other.
class ScaleControl {
  public:
    ScaleControl(QWidget* parent, QGridLayout* grid, int row, const QString& label, int tenths,
                 const QString& name) {
        m_slider = new QSlider(Qt::Horizontal, parent);
        m_slider->setRange(0, 40);
        // A stored 15 shows as 1.5, and values outside 0 to 40 are pulled to the nearest end.
        m_slider->setValue(std::clamp(tenths, 0, 40));
        m_edit = new QDoubleSpinBox(parent);
        m_edit->setObjectName(name);
        m_edit->setRange(0.0, 4.0);  // a value typed above 4 becomes 4.0
        m_edit->setDecimals(1);
        m_edit->setSingleStep(0.1);
        m_edit->setValue(m_slider->value() / 10.0);
        // The two connections do not loop, because setValue() emits valueChanged only when the
        // value actually changes.
        QObject::connect(m_slider, &QSlider::valueChanged, m_edit,
                         [this](int v) { m_edit->setValue(v / 10.0); });
        QObject::connect(m_edit, &QDoubleSpinBox::valueChanged, m_slider,
                         [this](double v) { m_slider->setValue(int(std::lround(v * 10))); });
        grid->addWidget(new QLabel(label, parent), row, 0);
        grid->addWidget(m_slider, row, 1);
        grid->addWidget(m_edit, row, 2);
    }
    // The slider's value is what gets stored, in tenths.
    int tenths() const { return m_slider->value(); }

  private:
    QSlider* m_slider;
    QDoubleSpinBox* m_edit;
};

RecordingOptionsDialog::RecordingOptionsDialog(platform::Profile& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings) {
    setWindowTitle(QStringLiteral("韻律抽出"));
    using namespace session;
    const auto read = [&settings](std::string_view key, int fallback) {
        // The fallback applies when the key is missing from the main section.
        return settings.readInt(platform::kMainSection, key, fallback);
    };
    auto* layout = new QVBoxLayout(this);
    m_microphone = new QRadioButton(QStringLiteral("マイク入力から韻律を抽出"), this);
    m_file = new QRadioButton(QStringLiteral("オーディオファイルから韻律を抽出"), this);
    m_microphone->setObjectName(QStringLiteral("microphone"));
    m_file->setObjectName(QStringLiteral("file"));
    (read(kRecordingKindKey, 0) == 1 ? m_file : m_microphone)->setChecked(true);
    m_fitToVoice = new QCheckBox(QStringLiteral("Mirelva Talkの音域に合わせる "), this);
    // The flag is on unless 0 is stored, and the default is 1.
    m_fitToVoice->setChecked(read(kRecordingPitchShiftKey, 1) != 0);
    layout->addWidget(m_microphone);
    layout->addWidget(m_file);
    layout->addWidget(m_fitToVoice);
    auto* grid = new QGridLayout;
    // A default of 10 tenths is a multiplier of 1.0.
    m_pitch = new ScaleControl(this, grid, 0, QStringLiteral("ピッチ倍率"),
                               read(kRecordingPitchMagniKey, 10), QStringLiteral("pitch"));
    m_range = new ScaleControl(this, grid, 1, QStringLiteral("ピッチ・レンジ"),
                               read(kRecordingRangeMagniKey, 10), QStringLiteral("range"));
    layout->addLayout(grid);
    auto* buttons = okCancelButtons(this);
    layout->addWidget(buttons);
    // Cancelling writes nothing back.
    connect(this, &QDialog::accepted, this, &RecordingOptionsDialog::store);
}

void RecordingOptionsDialog::store() {
    using namespace session;
    // The kind is stored as 1 for file and 0 for microphone. On reading, any value other than 1
    // selects the microphone.
    m_settings.writeInt(platform::kMainSection, kRecordingKindKey, m_file->isChecked() ? 1 : 0);
    m_settings.writeInt(platform::kMainSection, kRecordingPitchShiftKey,
                        m_fitToVoice->isChecked() ? 1 : 0);
    m_settings.writeInt(platform::kMainSection, kRecordingPitchMagniKey, m_pitch->tenths());
    m_settings.writeInt(platform::kMainSection, kRecordingRangeMagniKey, m_range->tenths());
}

RecordingDialog::RecordingDialog(const QString& sentence, std::unique_ptr<audio::Recorder> recorder,
                                 platform::Prompter& prompter, QWidget* parent)
    : QDialog(parent), m_recorder(std::move(recorder)), m_prompter(prompter) {
    setWindowTitle(QStringLiteral("マイク入力から韻律を抽出"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QPlainTextEdit(sentence, this);
    text->setReadOnly(true);
    text->setMaximumHeight(fontMetrics().height() * 4);
    layout->addWidget(text);
    m_elapsed = new QLabel(QStringLiteral("00:00:00.00"), this);
    m_elapsed->setObjectName(QStringLiteral("elapsed"));
    QFont big = m_elapsed->font();
    big.setPointSize(big.pointSize() * 2);
    m_elapsed->setFont(big);
    m_elapsed->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_elapsed);
    // When no input device opened, a notice is shown and the record button stays disabled.
    if (!m_recorder->deviceOpened()) {
        auto* none = new QLabel(
            QStringLiteral("マイクを開けませんでした。録音できる入力デバイスを確認してください。"),
            this);
        none->setObjectName(QStringLiteral("noDevice"));
        none->setWordWrap(true);
        layout->addWidget(none);
    }
    // The widget only reserves space. paintEvent() draws the meter at its geometry, and mouse
    // events go through to what lies under it.
    m_meter = new QWidget(this);
    m_meter->setFixedHeight(20);
    m_meter->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_meter);
    auto* row = new QHBoxLayout;
    m_record = new QPushButton(QString::fromUtf8(audio::Recorder::kStartText), this);
    m_record->setObjectName(QStringLiteral("record"));
    m_record->setEnabled(m_recorder->deviceOpened());
    m_buttons = okCancelButtons(this);
    row->addWidget(m_record);
    row->addWidget(m_buttons);
    layout->addLayout(row);
    connect(m_record, &QPushButton::clicked, this, &RecordingDialog::toggleRecording);
    connect(&m_timer, &QTimer::timeout, this, &RecordingDialog::tick);
    m_timer.start(50);
    // This sets the button text and the OK state before the first tick.
    updateButtons();
}

RecordingDialog::~RecordingDialog() {
    // Stopping the timer keeps tick() from running during destruction.
    m_timer.stop();
}

const std::string& RecordingDialog::filePath() const {
    return m_recorder->filePath();
}

void RecordingDialog::toggleRecording() {
    if (m_recorder->isRecording()) {
        m_recorder->stop();
    } else if (m_recorder->start()) {
        // The elapsed time is shown at once on start, rather than up to 50 ms later at the next
        // tick.
        m_elapsed->setText(QString::fromStdString(m_recorder->elapsedText()));
    }
    updateButtons();
}

void RecordingDialog::updateButtons() {
    m_record->setText(QString::fromUtf8(m_recorder->recordButtonText()));
    // Whether OK is usable is decided by the recorder.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(m_recorder->okEnabled());
}

void RecordingDialog::tick() {
    m_level = m_recorder->meterLevel();
    if (m_recorder->isRecording())
        m_elapsed->setText(QString::fromStdString(m_recorder->elapsedText()));
    // Only the meter's rectangle is repainted each tick.
    update(m_meter->geometry());
}

void RecordingDialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // The meter: black for the level, white for the rest.
    QPainter painter(this);
    const QRect bar = m_meter->geometry();
    // The level runs 0 to 255. For example, on a 300 px bar a level of 128 fills 150 px with
    // black.
    const int filled = bar.width() * m_level / 255;
    painter.fillRect(QRect(bar.left(), bar.top(), filled, bar.height()), Qt::black);
    painter.fillRect(QRect(bar.left() + filled, bar.top(), bar.width() - filled, bar.height()),
                     Qt::white);
}

void RecordingDialog::reject() {
    // Cancel, Escape and the close box: while recording the user is told to stop first and the
    // dialog stays; otherwise the file goes.
    if (m_recorder->cancel(m_prompter))
        QDialog::reject();
}

}  // namespace mirelva::app
