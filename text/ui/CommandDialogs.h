#pragma once

// The four dialogs that write an inline command for the user: a reading for a text, a control
// command, a numeral reading and a fixed sound. Each checks what was entered on OK, says what
// is wrong through the prompter and stays open; commandText() is the command to insert.

#include <QDialog>

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace mirelva::platform {
class Prompter;
}

namespace mirelva::text::ui {

class CommandDialog : public QDialog {
    Q_OBJECT
  public:
    // The command for the row, valid after the dialog was accepted.
    QString commandText() const { return m_command; }

  protected:
    CommandDialog(const QString& title, platform::Prompter& prompter, QWidget* parent);
    // Lays out the form above the OK and Cancel buttons.
    void finish(QLayout* form);
    // The command, or the message to show; accept() is done when there is no message.
    virtual QString makeCommand(const char** refusal) = 0;

    platform::Prompter& m_prompter;

  private:
    void tryAccept();
    QString m_command;
};

// "発音文字指定コマンド": a text and its reading in full-width katakana.
class ReadingDialog final : public CommandDialog {
    Q_OBJECT
  public:
    ReadingDialog(platform::Prompter& prompter, QWidget* parent = nullptr);

  private:
    QString makeCommand(const char** refusal) override;
    QLineEdit* m_text;
    QLineEdit* m_reading;
};

// "制御文字コマンド": a control command and its value.
class ControlCommandDialog final : public CommandDialog {
    Q_OBJECT
  public:
    ControlCommandDialog(platform::Prompter& prompter, QWidget* parent = nullptr);

  private:
    QString makeCommand(const char** refusal) override;
    void fillValues();
    QComboBox* m_command;
    QComboBox* m_value;
};

// "数詞読み指定コマンド": letters and digits read digit by digit or with place values.
class NumeralReadingDialog final : public CommandDialog {
    Q_OBJECT
  public:
    NumeralReadingDialog(platform::Prompter& prompter, QWidget* parent = nullptr);

  private:
    QString makeCommand(const char** refusal) override;
    QRadioButton* m_digitByDigit;
    QRadioButton* m_placeValues;
    QLineEdit* m_text;
};

// "定型音": a fixed sound by kind, detail and length.
class FixedSoundDialog final : public CommandDialog {
    Q_OBJECT
  public:
    FixedSoundDialog(platform::Prompter& prompter, QWidget* parent = nullptr);

  private:
    QString makeCommand(const char** refusal) override;
    void fillChoices();
    QComboBox* m_kind;
    QComboBox* m_detail;
    QComboBox* m_length;
};

}  // namespace mirelva::text::ui
