#pragma once

#include "dictionary/UserDictionaryEditor.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QTableWidget;

namespace mirelva::platform {
class Prompter;
}

namespace mirelva::dictionary::ui {

// "単語追加" / "単語編集": a word's surface, reading and part of speech.
class WordDialog final : public QDialog {
    Q_OBJECT
  public:
    // With a surface and a reading given, the dialog edits that word.
    WordDialog(const synthesis::UserWord& word, QWidget* parent = nullptr);
    synthesis::UserWord word() const;

  private:
    QLineEdit* m_surface;
    QLineEdit* m_reading;
    QComboBox* m_partOfSpeech;
};

// "ユーザー辞書": the words of the user dictionary with 新規, 編集 and 削除. A preset word (the
// row's selection) opens the word dialog for it as soon as the list is shown.
class UserDictionaryDialog final : public QDialog {
    Q_OBJECT
  public:
    UserDictionaryDialog(UserDictionaryEditor& editor, platform::Prompter& prompter,
                         const QString& presetWord, QWidget* parent = nullptr);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void fill();
    void addWord(const QString& surface);
    void editWord();
    void deleteWords();
    // Tells the user why an addition or a change did not happen.
    void tell(EditResult result);

    UserDictionaryEditor& m_editor;
    platform::Prompter& m_prompter;
    QString m_preset;
    QTableWidget* m_list;
};

}  // namespace mirelva::dictionary::ui
