/*
 * Builds the five settings pages that the settings dialog shows, and writes each page's values
 * when it is applied. Every page follows one cycle: the constructor loads stored values into
 * widgets, user edits emit modified, and apply() writes the widgets back and ORs any change into a
 * flag kept across later applies. The speech page passes slider, checkbox, combo and separator
 * edits to a SpeechSettingsEditor as they happen. It redraws all its controls from the editor in
 * refresh(), with m_refreshing stopping the redraw from echoing back. The other pages write
 * profile keys, the pause page through writePauseLengths.
 */
#include "app/settings/SettingsPages.h"

#include "movie/MovieDecoder.h"
#include "platform/Profile.h"
#include "vsthost/PluginScan.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mirelva::app {
namespace {

using synthesis::EngineMode;
using synthesis::EngineParam;

// Pairs an engine parameter with its row label; the array index is the slider index used by
// refresh, sliderMoved and sliderSettled.
struct SliderSpec {
    EngineParam param;
    const char* label;
};
// The five sliders in page order.
constexpr SliderSpec kSliders[5] = {{synthesis::kParamSpeed, "スピード："},
                                    {synthesis::kParamSpeedRate, "スピード変化率："},
                                    {synthesis::kParamPitch, "ピッチ："},
                                    {synthesis::kParamVolume, "ボリューム："},
                                    {synthesis::kParamIntonation, "イントネーション："}};
// Entry i names the checkbox for bit i of the parse mode, e.g. the third name belongs to bit value
// 4; the boxes lie four to a row.
constexpr const char* kSeparatorNames[8] = {"句点",   "読点",   "コンマ", "ピリオド",
                                            "感嘆符", "疑問符", "改行",   "罫線"};

QString fromUtf8(const char* text) {
    return QString::fromUtf8(text);
}

// Items are added in list order, so the combo index of an item is its position in the list, which
// the mode mapping below relies on.
QComboBox* comboWith(std::initializer_list<const char*> items, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    for (const char* item : items)
        combo->addItem(fromUtf8(item));
    return combo;
}

// A number edit with up and down arrows for 20-990 ms in steps of 10; held arrows speed up.
QSpinBox* pauseEdit(int value, QWidget* parent) {
    // The touten edit built with this also takes its range from the kuten setting's spec.
    const synthesis::SettingSpec& spec = *synthesis::findSetting(synthesis::keys::kPauseKuten);
    auto* edit = new QSpinBox(parent);
    edit->setRange(int(spec.minimum), int(spec.maximum));
    edit->setSingleStep(10);
    edit->setAccelerated(true);
    // The value is set after the range, so it is checked against that range rather than against
    // the spin box's default one.
    edit->setValue(value);
    return edit;
}

}  // namespace

SpeechSettingsPage::SpeechSettingsPage(synthesis::SpeechEngine& engine, platform::Profile& settings,
                                       QWidget* parent)
    : SettingsPage(parent), m_editor(engine, settings) {
    auto* layout = new QVBoxLayout(this);

    auto* sliders = new QGridLayout;
    for (int i = 0; i < 5; ++i) {
        // The editor's range sets the slider's ends; both are truncated to int.
        const synthesis::SpeechSettingsEditor::Range range = m_editor.range(kSliders[i].param);
        auto* slider = new QSlider(Qt::Horizontal, this);
        // Names the slider by its parameter's number, e.g. "slider2" for a parameter whose value
        // is 2, so it can be found by name.
        slider->setObjectName(QStringLiteral("slider%1").arg(int(kSliders[i].param)));
        slider->setRange(int(range.minimum), int(range.maximum));
        // A page step and tick interval of 1 make each click beside the thumb, and each tick, one
        // unit of the parameter.
        slider->setPageStep(1);
        slider->setTickPosition(QSlider::TicksBelow);
        slider->setTickInterval(1);
        auto* value = new QLabel(this);
        // Sized for three digits, so the row does not shift as the number changes.
        value->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("000")));
        connect(slider, &QSlider::valueChanged, value,
                [value](int v) { value->setText(QString::number(v)); });
        // Only user drags raise sliderMoved; each drag step goes to the editor at once.
        connect(slider, &QSlider::sliderMoved, this,
                [this, i](int position) { sliderMoved(i, position); });
        // The end of any slider action: a drag released, an arrow key, a click beside the thumb.
        connect(slider, &QSlider::actionTriggered, this, [this](int action) {
            // SliderMove is skipped because drags are handled by sliderMoved and finished by
            // sliderReleased; the call is queued because actionTriggered arrives before the slider
            // has taken its new value, so an immediate sliderSettled would read the old one.
            if (action != QAbstractSlider::SliderMove)
                QMetaObject::invokeMethod(
                    this, [this] { sliderSettled(); }, Qt::QueuedConnection);
        });
        connect(slider, &QSlider::sliderReleased, this, [this] { sliderSettled(); });
        auto* label = new QLabel(fromUtf8(kSliders[i].label), this);
        label->setBuddy(slider);
        sliders->addWidget(label, i, 0);
        sliders->addWidget(slider, i, 1);
        sliders->addWidget(value, i, 2);
        m_sliders[size_t(i)] = slider;
    }
    layout->addLayout(sliders);

    auto* boxes = new QHBoxLayout;
    m_treble = new QCheckBox(QStringLiteral("高音強調"), this);
    m_filter = new QCheckBox(QStringLiteral("フィルタ処理"), this);
    boxes->addWidget(m_treble);
    boxes->addWidget(m_filter);
    boxes->addStretch(1);
    layout->addLayout(boxes);
    for (auto [box, param] : {std::pair{m_treble, synthesis::kParamTone},
                              std::pair{m_filter, synthesis::kParamFilter}}) {
        // The m_refreshing check keeps refresh()'s setChecked calls from writing back into the
        // editor and marking the page modified.
        connect(box, &QCheckBox::toggled, this, [this, param = param](bool on) {
            if (m_refreshing)
                return;
            // refresh() reads any value of 1 or more as on, matching these two values.
            m_editor.setParam(param, on ? 1.0 : 0.0);
            emit modified();
        });
    }

    auto* modes = new QGridLayout;
    m_numerals = comboWith({"自動読みモード", "桁読みモード", "棒読みモード"}, this);
    m_symbols = comboWith({"データを読まない", "データを読む"}, this);
    m_textCommands = comboWith({"無効", "有効"}, this);
    const std::pair<const char*, QComboBox*> combos[] = {
        {"数字読み：", m_numerals}, {"記号読み：", m_symbols}, {"文書コマンド：", m_textCommands}};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(fromUtf8(combos[i].first), this);
        label->setBuddy(combos[i].second);
        modes->addWidget(label, i, 0);
        modes->addWidget(combos[i].second, i, 1);
    }
    modes->setColumnStretch(2, 1);
    layout->addLayout(modes);
    // After any mode change the whole page is redrawn from the editor, so every control shows what
    // the editor now holds.
    auto comboChosen = [this](EngineMode mode, int value) {
        if (m_refreshing)
            return;
        m_editor.setMode(mode, value);
        refresh();
        emit modified();
    };
    connect(m_numerals, &QComboBox::activated, this,
            [comboChosen](int item) { comboChosen(synthesis::kModeNumeric, item + 1); });
    connect(m_symbols, &QComboBox::activated, this,
            [comboChosen](int item) { comboChosen(synthesis::kModeSign, item + 1); });
    // The text command mode counts from 0, so the item index is the mode itself.
    connect(m_textCommands, &QComboBox::activated, this,
            [comboChosen](int item) { comboChosen(synthesis::kModeTextCommand, item); });

    auto* separators = new QGroupBox(QStringLiteral("区切りモード"), this);
    auto* separatorLayout = new QGridLayout(separators);
    m_separatorsAuto = new QRadioButton(QStringLiteral("自動"), separators);
    m_separatorsEach = new QRadioButton(QStringLiteral("個別"), separators);
    separatorLayout->addWidget(m_separatorsAuto, 0, 0);
    separatorLayout->addWidget(m_separatorsEach, 0, 1);
    for (int bit = 0; bit < 8; ++bit) {
        auto* box = new QCheckBox(fromUtf8(kSeparatorNames[bit]), separators);
        separatorLayout->addWidget(box, 1 + bit / 4, bit % 4);
        // clicked rather than toggled, so the setChecked calls in refresh() and
        // separatorBoxToggled do not re-enter it.
        connect(box, &QCheckBox::clicked, this, [this] { separatorBoxToggled(); });
        m_separators[size_t(bit)] = box;
    }
    connect(m_separatorsAuto, &QRadioButton::clicked, this, [this] { separatorModeChosen(false); });
    connect(m_separatorsEach, &QRadioButton::clicked, this, [this] { separatorModeChosen(true); });
    layout->addWidget(separators);

    auto* reset = new QPushButton(QStringLiteral("初期化"), this);
    connect(reset, &QPushButton::clicked, this, [this] {
        m_editor.reset();
        refresh();
        emit modified();
    });
    auto* resetRow = new QHBoxLayout;
    resetRow->addStretch(1);
    resetRow->addWidget(reset);
    layout->addLayout(resetRow);
    layout->addStretch(1);

    refresh();
    // The separator boxes start as the engine's mode shows them.
    const int bits = m_editor.mode(synthesis::kModeParse);
    // Needed because refresh() leaves the boxes' ticks alone when the mode is 0.
    for (int bit = 0; bit < 8; ++bit)
        m_separators[size_t(bit)]->setChecked(bits & (1 << bit));
}

void SpeechSettingsPage::refresh() {
    // Held for the whole redraw so the checkbox and combo handlers ignore the signals these
    // setters raise.
    m_refreshing = true;
    for (int i = 0; i < 5; ++i)
        m_sliders[size_t(i)]->setValue(int(m_editor.param(kSliders[i].param)));
    m_treble->setChecked(m_editor.param(synthesis::kParamTone) >= 1);
    m_filter->setChecked(m_editor.param(synthesis::kParamFilter) >= 1);
    m_numerals->setCurrentIndex(m_editor.mode(synthesis::kModeNumeric) - 1);
    m_symbols->setCurrentIndex(m_editor.mode(synthesis::kModeSign) - 1);
    m_textCommands->setCurrentIndex(m_editor.mode(synthesis::kModeTextCommand));
    const int bits = m_editor.mode(synthesis::kModeParse);
    // Mode 0 means automatic; any set bit means individual.
    m_separatorsAuto->setChecked(bits == 0);
    m_separatorsEach->setChecked(bits != 0);
    for (int bit = 0; bit < 8; ++bit) {
        QCheckBox* box = m_separators[size_t(bit)];
        // In automatic mode the boxes are disabled but keep their ticks, so choosing individual
        // again restores the last selection.
        box->setEnabled(bits != 0);
        if (bits != 0)
            box->setChecked(bits & (1 << bit));
    }
    m_refreshing = false;
}

void SpeechSettingsPage::sliderMoved(int index, int position) {
    // setParam returns the value held; if it differs from the drag position, e.g. 10 for 12, the
    // slider is set to it so the thumb and label match the editor.
    const double held = m_editor.setParam(kSliders[index].param, position);
    if (int(held) != position)
        m_sliders[size_t(index)]->setValue(int(held));
}

void SpeechSettingsPage::sliderSettled() {
    // All five are written, because the settled action does not say which slider it came from.
    for (int i = 0; i < 5; ++i)
        m_editor.setParam(kSliders[i].param, m_sliders[size_t(i)]->value());
    emit modified();
}

void SpeechSettingsPage::separatorModeChosen(bool individual) {
    int bits = 0;
    for (int bit = 0; bit < 8; ++bit) {
        // Example: individual with the first and fourth boxes ticked gives bits 1 | 8 = 9;
        // automatic always gives 0.
        m_separators[size_t(bit)]->setEnabled(individual);
        if (individual && m_separators[size_t(bit)]->isChecked())
            bits |= 1 << bit;
    }
    m_editor.setMode(synthesis::kModeParse, bits);
    emit modified();
}

void SpeechSettingsPage::separatorBoxToggled() {
    // Reached only while the boxes are enabled, that is, in individual mode.
    int bits = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (m_separators[size_t(bit)]->isChecked())
            bits |= 1 << bit;
    }
    m_editor.setMode(synthesis::kModeParse, bits);
    if (bits == 0) {
        // The last box cleared: back to automatic, the boxes cleared and disabled.
        for (QCheckBox* box : m_separators) {
            box->setChecked(false);
            box->setEnabled(false);
        }
        m_separatorsAuto->setChecked(true);
    } else {
        // Keeps the radio buttons in step when a box is ticked.
        m_separatorsEach->setChecked(true);
    }
    emit modified();
}

void SpeechSettingsPage::apply() {
    // Flushes the current slider values first, so a value left without a settled action still
    // reaches the editor; this also emits modified, after which the dialog's Apply handler
    // disables the button again.
    sliderSettled();
    m_editor.setParam(synthesis::kParamTone, m_treble->isChecked() ? 1.0 : 0.0);
    const synthesis::SpeechSettingsEditor::Changes now = m_editor.apply();
    // The OR keeps true flags from an earlier apply, so changes() reports everything applied while
    // the dialog was open.
    m_changes.modes = m_changes.modes || now.modes;
    m_changes.params = m_changes.params || now.params;
}

PauseSettingsPage::PauseSettingsPage(platform::Profile& settings, QWidget* parent)
    : SettingsPage(parent), m_settings(settings), m_shown(synthesis::readPauseLengths(settings)) {
    auto* layout = new QGridLayout(this);
    m_touten = pauseEdit(m_shown.toutenMs, this);
    m_kuten = pauseEdit(m_shown.kutenMs, this);
    m_touten->setObjectName(QStringLiteral("touten"));
    m_kuten->setObjectName(QStringLiteral("kuten"));
    const std::pair<const char*, QSpinBox*> rows[] = {
        {"、（読点） ，（コンマ） ・（中点）", m_touten}, {"。（句点）．（ピリオド）", m_kuten}};
    for (int i = 0; i < 2; ++i) {
        auto* label = new QLabel(fromUtf8(rows[i].first), this);
        label->setBuddy(rows[i].second);
        layout->addWidget(label, i, 0);
        layout->addWidget(rows[i].second, i, 1);
        layout->addWidget(new QLabel(QStringLiteral("ms"), this), i, 2);
        // Connected after the values are set, so filling the edits does not count as a
        // modification.
        connect(rows[i].second, &QSpinBox::valueChanged, this, &SettingsPage::modified);
    }
    layout->setColumnStretch(3, 1);
    layout->setRowStretch(2, 1);
}

void PauseSettingsPage::apply() {
    // A spin box holds only numbers of its range; text typed beyond it is put back on focus out.
    m_kuten->interpretText();
    m_touten->interpretText();
    const synthesis::PauseLengths now{m_kuten->value(), m_touten->value()};
    // m_changed persists: once a write reports a change, later applies that change nothing leave
    // it true.
    m_changed = synthesis::writePauseLengths(m_settings, now, m_shown) || m_changed;
}

MovieSettingsPage::MovieSettingsPage(platform::Profile& settings, movie::MovieFolders folders,
                                     QWidget* parent)
    : SettingsPage(parent), m_settings(settings), m_folders(std::move(folders)) {
    auto* layout = new QGridLayout(this);
    m_stopped = new QComboBox(this);
    m_playing = new QComboBox(this);
    const std::pair<const char*, QComboBox*> rows[] = {{"停止時のムービー：", m_stopped},
                                                       {"再生時のムービー：", m_playing}};
    for (int i = 0; i < 2; ++i) {
        auto* label = new QLabel(fromUtf8(rows[i].first), this);
        label->setBuddy(rows[i].second);
        layout->addWidget(label, i, 0);
        layout->addWidget(rows[i].second, i, 1);
        connect(rows[i].second, &QComboBox::activated, this, &SettingsPage::modified);
    }
    // The stored choice is read once here; fillLists selects the matching names.
    const movie::MovieChoice choice = movie::readMovieChoice(settings);
    fillLists(QString::fromStdString(choice.stopped), QString::fromStdString(choice.playing));
    m_disable =
        new QCheckBox(QStringLiteral("ムービーを表示しない　（次回起動時に反映されます）"), this);
    m_disable->setChecked(choice.disabled);
    connect(m_disable, &QCheckBox::toggled, this, &SettingsPage::modified);
    layout->addWidget(m_disable, 2, 0, 1, 2);
    auto* add = new QPushButton(QStringLiteral("ムービーを追加(&M)..."), this);
    // The add button works only when a user movie folder is known; that folder's path is its
    // tooltip.
    add->setEnabled(!m_folders.user.empty());
    add->setToolTip(QString::fromStdString(m_folders.user));
    connect(add, &QPushButton::clicked, this, &MovieSettingsPage::addOwnMovie);
    layout->addWidget(add, 3, 0, Qt::AlignLeft);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(4, 1);
}

void MovieSettingsPage::fillLists(const QString& stopped, const QString& playing) {
    // Both lists are rebuilt with the same names, read from the folders on every call, so a movie
    // just added appears in both.
    const std::vector<std::string> names = movie::movieNames(m_folders);
    const std::pair<QComboBox*, const QString*> lists[] = {{m_stopped, &stopped},
                                                           {m_playing, &playing}};
    for (const auto& [combo, wanted] : lists) {
        combo->clear();
        for (const std::string& name : names)
            combo->addItem(QString::fromStdString(name));
        // The stored name, compared without case (the playing movie by its beginning); the
        // first entry when none matches.
        for (int item = 0; item < combo->count(); ++item) {
            const QString text = combo->itemText(item);
            // Example: a stored playing name "intro" selects the first item starting with it, such
            // as "Intro.wmv", while the stopped name must match a whole item.
            if (combo == m_stopped ? text.compare(*wanted, Qt::CaseInsensitive) == 0
                                   : text.startsWith(*wanted, Qt::CaseInsensitive)) {
                combo->setCurrentIndex(item);
                break;
            }
        }
    }
}

void MovieSettingsPage::addOwnMovie() {
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("ムービーを追加"), QString(),
        QStringLiteral("ムービー (*.wmv *.asf *.avi *.mp4 *.m4v *.mov *.mkv *.webm *.ogv *.mpg "
                       "*.mpeg *.flv *.gif);;すべてのファイル (*)"));
    if (file.isEmpty())
        return;
    const std::string source = file.toStdString();
    const std::string name = QFileInfo(file).fileName().toStdString();
    // Reason shown if the name check fails; open() is also handed this string.
    std::string why = "対応していない種類のファイルです。";
    if (!movie::isMovieFileName(name) || !movie::MovieDecoder::open(source, &why)) {
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("このファイルはムービーとして再生できません。\n") +
                                 QString::fromStdString(why));
        return;
    }
    const std::vector<std::string> names = movie::movieNames(m_folders);
    // A name already listed needs Yes to be replaced; any other answer stops here.
    if (std::find(names.begin(), names.end(), name) != names.end() &&
        QMessageBox::question(this, windowTitle(),
                              QStringLiteral("同じ名前のムービーがあります。置き換えますか？")) !=
            QMessageBox::Yes)
        return;
    // An empty result means the movie was not added; the reason is in why.
    if (movie::addUserMovie(m_folders, source, &why).empty()) {
        QMessageBox::warning(
            this, windowTitle(),
            QStringLiteral("ムービーを追加できませんでした。\n") + QString::fromStdString(why));
        return;
    }
    // Rebuilding with the current texts keeps both selections; adding a movie does not itself mark
    // the page modified.
    fillLists(m_stopped->currentText(), m_playing->currentText());
}

void MovieSettingsPage::apply() {
    // Index −1 means the list is empty, and the stored name is then left as it was.
    if (m_stopped->currentIndex() >= 0)
        m_settings.writeString(platform::kMainSection, movie::kStoppedMovieKey,
                               m_stopped->currentText().toStdString());
    if (m_playing->currentIndex() >= 0)
        m_settings.writeString(platform::kMainSection, movie::kPlayingMovieKey,
                               m_playing->currentText().toStdString());
    m_settings.writeInt(platform::kMainSection, movie::kMovieDisableKey,
                        m_disable->isChecked() ? 1 : 0);
    // Emitted on every apply, whether or not the choice changed.
    emit applied();
}

PluginFoldersPage::PluginFoldersPage(platform::Profile& settings, QWidget* parent)
    : SettingsPage(parent), m_settings(settings) {
    auto* layout = new QHBoxLayout(this);
    m_folders = new QListWidget(this);
    for (const std::string& folder : vsthost::configuredPluginFolders(settings))
        m_folders->addItem(QString::fromStdString(folder));
    layout->addWidget(m_folders, 1);
    auto* buttons = new QVBoxLayout;
    auto* add = new QPushButton(QStringLiteral("追加"), this);
    auto* remove = new QPushButton(QStringLiteral("削除"), this);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, [this] {
        QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("フォルダの選択"),
                                                           QString(), QFileDialog::ShowDirsOnly);
        // A cancelled picker, or a list already holding kPluginFolderKeys folders, leaves the list
        // unchanged without any message.
        if (folder.isEmpty() || m_folders->count() >= vsthost::kPluginFolderKeys)
            return;
        // Folders are kept with a trailing slash, e.g. "/plugins" becomes "/plugins/".
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        m_folders->addItem(folder);
        m_edited = true;
        emit modified();
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem* item = m_folders->currentItem()) {
            // Deleting the item also removes it from the list widget.
            delete item;
            m_edited = true;
            emit modified();
        }
    });
}

void PluginFoldersPage::apply() {
    std::vector<std::string> folders;
    for (int i = 0; i < m_folders->count(); ++i)
        folders.push_back(m_folders->item(i)->text().toStdString());
    // The whole list is written on every apply, edited or not.
    vsthost::writePluginFolders(m_settings, folders);
    // m_edited covers edits since the last apply and is cleared here; m_changed records that some
    // apply carried an edit.
    m_changed = m_changed || m_edited;
    m_edited = false;
}

VoiceDictionaryPage::VoiceDictionaryPage(platform::Profile& settings, const std::string& dicFolder,
                                         QWidget* parent)
    : SettingsPage(parent), m_settings(settings) {
    auto* layout = new QGridLayout(this);
    m_voice = new QComboBox(this);
    // Lists the dictionary names found in dicFolder for the .vsd extension.
    for (const std::string& name : synthesis::dictionaryNames(dicFolder, ".vsd"))
        m_voice->addItem(QString::fromStdString(name));
    m_opened = QString::fromStdString(
        settings.readString(platform::kMainSection, synthesis::keys::kWaveDictionary,
                            std::string(synthesis::kDefaultWaveDictionary)));
    // findText gives −1 when the stored name is not among them, leaving no selection; apply then
    // writes nothing until the user picks one.
    m_voice->setCurrentIndex(m_voice->findText(m_opened));
    auto* label = new QLabel(QStringLiteral("波形辞書："), this);
    label->setBuddy(m_voice);
    layout->addWidget(label, 0, 0);
    layout->addWidget(m_voice, 0, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(1, 1);
    connect(m_voice, &QComboBox::activated, this, &SettingsPage::modified);
}

void VoiceDictionaryPage::apply() {
    if (m_voice->currentIndex() < 0)
        return;
    const QString chosen = m_voice->currentText();
    m_settings.writeString(platform::kMainSection, synthesis::keys::kWaveDictionary,
                           chosen.toStdString());
    // Compared with the name read when the page was built, not with the one applied last.
    m_changed = m_changed || chosen != m_opened;
}

}  // namespace mirelva::app
