/*
 * Qt dialogs that each build one inline command. CommandDialog lays a subclass's form above OK and
 * Cancel buttons. On OK, tryAccept asks the subclass's makeCommand for the text: a refusal is
 * shown as a warning and the dialog stays open, otherwise the text is stored and the dialog
 * accepted. Checking and formatting are left to CommandInput and FixedSound, so the dialogs only
 * read their widgets. Each constructor calls finish after creating its widgets, since finish
 * searches them for a line edit to focus.
 */
#include "text/ui/CommandDialogs.h"

#include "platform/Prompter.h"
#include "text/CommandInput.h"
#include "text/FixedSound.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace mirelva::text::ui {

CommandDialog::CommandDialog(const QString& title, platform::Prompter& prompter, QWidget* parent)
    : QDialog(parent), m_prompter(prompter) {
    setWindowTitle(title);
}

void CommandDialog::finish(QLayout* form) {
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    // OK is wired to tryAccept rather than accept, so the dialog cannot close with a refused
    // command. Cancel closes at once.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CommandDialog::tryAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Typing goes to the text to enter, where a dialog has one.
    if (auto* edit = findChild<QLineEdit*>())
        edit->setFocus();
}

void CommandDialog::tryAccept() {
    // Must start as null: the control and fixed-sound versions of makeCommand never write it, and
    // a leftover value would read as a refusal.
    const char* refusal = nullptr;
    const QString command = makeCommand(&refusal);
    if (refusal) {
        m_prompter.message(refusal, platform::PromptIcon::Warning);
        return;
    }
    // The command is stored only once it is accepted, so a refused attempt leaves the earlier
    // value alone.
    m_command = command;
    accept();
}

ReadingDialog::ReadingDialog(platform::Prompter& prompter, QWidget* parent)
    : CommandDialog(QStringLiteral("発音文字指定コマンド"), prompter, parent) {
    auto* form = new QFormLayout;
    m_text = new QLineEdit(this);
    m_reading = new QLineEdit(this);
    // Object names let findChild reach these fields by name.
    m_text->setObjectName(QStringLiteral("text"));
    m_reading->setObjectName(QStringLiteral("reading"));
    form->addRow(QStringLiteral("文字列"), m_text);
    form->addRow(QStringLiteral("よみ（全角カタカナ）"), m_reading);
    finish(form);
}

QString ReadingDialog::makeCommand(const char** refusal) {
    const CommandInput input =
        readingCommand(m_text->text().toStdU16String(), m_reading->text().toStdU16String());
    *refusal = input.refusal;
    return QString::fromStdU16String(input.text);
}

ControlCommandDialog::ControlCommandDialog(platform::Prompter& prompter, QWidget* parent)
    : CommandDialog(QStringLiteral("制御文字コマンド"), prompter, parent) {
    auto* form = new QFormLayout;
    m_command = new QComboBox(this);
    m_value = new QComboBox(this);
    m_command->setObjectName(QStringLiteral("command"));
    m_value->setObjectName(QStringLiteral("value"));
    // Items are added in table order, so the combo index is also the index into kControlCommands,
    // which fillValues and makeCommand rely on.
    for (const ControlCommand& c : kControlCommands)
        m_command->addItem(QString::fromStdU16String(c.name));
    form->addRow(QStringLiteral("コマンド"), m_command);
    form->addRow(QStringLiteral("値"), m_value);
    // Connected before the first fill, so the value list always matches the command shown.
    connect(m_command, &QComboBox::currentIndexChanged, this, [this] { fillValues(); });
    fillValues();
    finish(form);
}

void ControlCommandDialog::fillValues() {
    // std::max keeps the index at 0 when the combo reports -1 for having no selection.
    const ControlCommand& c = kControlCommands[std::max(0, m_command->currentIndex())];
    m_value->clear();
    // Each value is stored as item data from minimum to maximum inclusive, and makeCommand reads
    // the data rather than the label.
    for (int v = c.minimum; v <= c.maximum; ++v)
        m_value->addItem(QString::number(v), v);
    m_value->setCurrentIndex(0);
}

// Choices come only from the lists, so this never gives a refusal.
QString ControlCommandDialog::makeCommand(const char**) {
    const ControlCommand& c = kControlCommands[std::max(0, m_command->currentIndex())];
    return QString::fromStdU16String(controlCommand(c, m_value->currentData().toInt()));
}

NumeralReadingDialog::NumeralReadingDialog(platform::Prompter& prompter, QWidget* parent)
    : CommandDialog(QStringLiteral("数詞読み指定コマンド"), prompter, parent) {
    auto* form = new QFormLayout;
    m_digitByDigit = new QRadioButton(QStringLiteral("棒読み"), this);
    m_placeValues = new QRadioButton(QStringLiteral("桁読み（英数字読み）"), this);
    m_digitByDigit->setObjectName(QStringLiteral("digitByDigit"));
    // Both buttons share one parent, so Qt makes them exclusive by default. The place-value
    // reading starts checked.
    m_placeValues->setChecked(true);
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("text"));
    form->addRow(m_digitByDigit);
    form->addRow(m_placeValues);
    form->addRow(QStringLiteral("英数文字列"), m_text);
    finish(form);
}

QString NumeralReadingDialog::makeCommand(const char** refusal) {
    // When checked, the digit-by-digit button gives "棒読み"; otherwise "桁読み" is used.
    const CommandInput input =
        numeralCommand(m_text->text().toStdU16String(), m_digitByDigit->isChecked());
    *refusal = input.refusal;
    return QString::fromStdU16String(input.text);
}

FixedSoundDialog::FixedSoundDialog(platform::Prompter& prompter, QWidget* parent)
    : CommandDialog(QStringLiteral("定型音"), prompter, parent) {
    auto* form = new QFormLayout;
    m_kind = new QComboBox(this);
    m_detail = new QComboBox(this);
    m_length = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("kind"));
    m_detail->setObjectName(QStringLiteral("detail"));
    m_length->setObjectName(QStringLiteral("length"));
    // Kinds are listed in fixedSoundKinds order, so the combo index is the kind argument to
    // fixedSoundNumber.
    for (const FixedSoundKind& kind : fixedSoundKinds())
        m_kind->addItem(QString::fromStdU16String(kind.name));
    form->addRow(QStringLiteral("音の種類"), m_kind);
    form->addRow(QStringLiteral("詳細"), m_detail);
    form->addRow(QStringLiteral("長さ"), m_length);
    connect(m_kind, &QComboBox::currentIndexChanged, this, [this] { fillChoices(); });
    fillChoices();
    finish(form);
}

void FixedSoundDialog::fillChoices() {
    const FixedSoundKind& kind = fixedSoundKinds()[size_t(std::max(0, m_kind->currentIndex()))];
    // Both dependent combos are refilled from the chosen kind and reset to their first item. A
    // combo is disabled when its list is empty. PB音, for example, leaves only "400ms" to pick.
    for (auto [combo, items] : {std::pair{m_detail, &kind.details}, {m_length, &kind.lengths}}) {
        combo->clear();
        for (const std::u16string& item : *items)
            combo->addItem(QString::fromStdU16String(item));
        combo->setCurrentIndex(0);
        combo->setEnabled(!items->empty());
    }
}

QString FixedSoundDialog::makeCommand(const char**) {
    // The combo indexes are the table indexes: 矩形波, ミ, 400ms gives (1, 4, 1), which is 25, which
    // is "＜定型音25＞".
    const int number =
        fixedSoundNumber(m_kind->currentIndex(), std::max(0, m_detail->currentIndex()),
                         std::max(0, m_length->currentIndex()));
    return QString::fromStdU16String(fixedSoundTag(number));
}

}  // namespace mirelva::text::ui
