/*
 * Provides the user dictionary list dialog and the single-word dialog it opens. The list dialog
 * shows the editor's words in a three-column table. Its buttons open WordDialog or delete the
 * selected rows, hand the result to UserDictionaryEditor, report a refused or unwritten edit
 * through the Prompter, and then rebuild the table with fill. Table rows therefore line up with
 * the editor's word indices, and editWord and deleteWords rely on that. A preset surface given at
 * construction opens the add dialog once, right after the first show.
 */
#include "dictionary/ui/UserDictionaryDialog.h"

#include "platform/Prompter.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <set>

namespace mirelva::dictionary::ui {
namespace {

// Both the surface and the reading fields accept at most this many characters.
constexpr int kMaxWordChars = 1024;

QString qs(const std::u16string& s) {
    return QString::fromStdU16String(s);
}

}  // namespace

WordDialog::WordDialog(const synthesis::UserWord& word, QWidget* parent) : QDialog(parent) {
    // A word counts as being edited only when both its surface and its reading are given, so a
    // preset surface alone still opens an add dialog. Focus goes to the reading field when editing
    // or when a surface is preset; otherwise it goes to the empty surface field.
    const bool editing = !word.surface.empty() && !word.reading.empty();
    setWindowTitle(editing ? QStringLiteral("単語編集") : QStringLiteral("単語追加"));
    auto* form = new QFormLayout;
    m_surface = new QLineEdit(qs(word.surface), this);
    m_reading = new QLineEdit(qs(word.reading), this);
    m_surface->setObjectName(QStringLiteral("surface"));
    m_reading->setObjectName(QStringLiteral("reading"));
    m_surface->setMaxLength(kMaxWordChars);
    m_reading->setMaxLength(kMaxWordChars);
    m_partOfSpeech = new QComboBox(this);
    m_partOfSpeech->setObjectName(QStringLiteral("partOfSpeech"));
    for (const char* name : kPartsOfSpeech)
        m_partOfSpeech->addItem(QString::fromUtf8(name));
    // Part-of-speech codes are 1-based while combo indices are 0-based, so code 5 selects index 4;
    // a code outside 1-16 selects the first entry.
    m_partOfSpeech->setCurrentIndex(
        word.partOfSpeech >= 1 && word.partOfSpeech <= 16 ? word.partOfSpeech - 1 : 0);
    form->addRow(QStringLiteral("表記:"), m_surface);
    form->addRow(QStringLiteral("読み:"), m_reading);
    form->addRow(QStringLiteral("品詞:"), m_partOfSpeech);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)
        ->setText(editing ? QStringLiteral("OK") : QStringLiteral("追加"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    (editing ? m_reading : m_surface->text().isEmpty() ? m_surface : m_reading)->setFocus();
}

// The combo index is mapped back to a 1-based code. The texts are returned as typed, and it is
// left to the engine to accept or refuse them.
synthesis::UserWord WordDialog::word() const {
    return {m_surface->text().toStdU16String(), m_reading->text().toStdU16String(),
            m_partOfSpeech->currentIndex() + 1};
}

UserDictionaryDialog::UserDictionaryDialog(UserDictionaryEditor& editor,
                                           platform::Prompter& prompter, const QString& presetWord,
                                           QWidget* parent)
    : QDialog(parent), m_editor(editor), m_prompter(prompter), m_preset(presetWord) {
    setWindowTitle(QStringLiteral("ユーザー辞書"));
    m_list = new QTableWidget(0, 3, this);
    m_list->setHorizontalHeaderLabels(
        {QStringLiteral("表記"), QStringLiteral("読み"), QStringLiteral("品詞")});
    // Whole rows are selected, and several can be selected at once for deletion. Cells cannot be
    // edited in place, because every change has to go through the editor.
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(true);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_list->setMinimumSize(420, 240);

    auto* path = new QLineEdit(QString::fromStdString(editor.path()), this);
    path->setReadOnly(true);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(new QLabel(QStringLiteral("辞書ファイル："), this));
    pathRow->addWidget(path, 1);

    auto* buttons = new QVBoxLayout;
    // A null action marks 新規. Its slot needs an argument, so it is connected through a lambda that
    // adds a word with an empty surface.
    const std::pair<const char*, void (UserDictionaryDialog::*)()> actions[] = {
        {"新規", nullptr},
        {"編集", &UserDictionaryDialog::editWord},
        {"削除", &UserDictionaryDialog::deleteWords}};
    for (const auto& [text, action] : actions) {
        auto* button = new QPushButton(QString::fromUtf8(text), this);
        buttons->addWidget(button);
        if (action)
            connect(button, &QPushButton::clicked, this, action);
        else
            connect(button, &QPushButton::clicked, this, [this] { addWord(QString()); });
    }
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("閉じる"), this);
    // Closing simply accepts the dialog, because each edit was already written when it was made.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);

    auto* body = new QHBoxLayout;
    body->addWidget(m_list, 1);
    body->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(pathRow);
    fill();
}

void UserDictionaryDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The preset is cleared before it is used, so a later show does not open the add dialog again.
    // The zero-delay timer lets the list appear before the modal word dialog starts its own event
    // loop.
    if (!m_preset.isEmpty()) {
        const QString preset = m_preset;
        m_preset.clear();
        QTimer::singleShot(0, this, [this, preset] { addWord(preset); });
    }
}

void UserDictionaryDialog::fill() {
    const auto& words = m_editor.words();
    // All rows are rebuilt from the editor's list, so row i stands for words()[i].
    m_list->setRowCount(int(words.size()));
    for (int i = 0; i < int(words.size()); ++i) {
        const synthesis::UserWord& w = words[size_t(i)];
        m_list->setItem(i, 0, new QTableWidgetItem(qs(w.surface)));
        m_list->setItem(i, 1, new QTableWidgetItem(qs(w.reading)));
        m_list->setItem(i, 2,
                        new QTableWidgetItem(QString::fromUtf8(partOfSpeechName(w.partOfSpeech))));
    }
}

// Done shows nothing. The not-written message puts the dictionary's path on the line after the
// text.
void UserDictionaryDialog::tell(EditResult result) {
    if (result == EditResult::WordRefused)
        m_prompter.message(kWordRefusedMessage, platform::PromptIcon::Warning);
    else if (result == EditResult::NotWritten)
        m_prompter.message(std::string(kDictionaryNotWrittenMessage) + "\n" + m_editor.path(),
                           platform::PromptIcon::Warning);
}

void UserDictionaryDialog::addWord(const QString& surface) {
    // A new word starts with part-of-speech code 1 and an empty reading.
    WordDialog dialog({surface.toStdU16String(), {}, 1}, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The table is rebuilt even after a failure, because the editor has reloaded its words either
    // way.
    tell(m_editor.add(dialog.word()));
    fill();
}

void UserDictionaryDialog::editWord() {
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    // Editing needs exactly one selected row; with none or several selected, nothing happens.
    if (rows.size() != 1)
        return;
    const size_t index = size_t(rows.front().row());
    WordDialog dialog(m_editor.words().at(index), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    tell(m_editor.change(index, dialog.word()));
    fill();
}

void UserDictionaryDialog::deleteWords() {
    std::vector<size_t> indices;
    for (const QModelIndex& row : m_list->selectionModel()->selectedRows())
        indices.push_back(size_t(row.row()));
    if (indices.empty())
        return;
    // The editor deletes the words and reloads its list; fill then drops the deleted rows from the
    // table.
    m_editor.remove(indices);
    fill();
}

}  // namespace mirelva::dictionary::ui
