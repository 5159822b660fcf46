#include "app/QtPrompter.h"

#include <QApplication>
#include <QMessageBox>

namespace mirelva::app {

platform::PromptAnswer QtPrompter::ask(const std::string& text, platform::PromptButtons buttons,
                                       platform::PromptIcon icon) {
    using platform::PromptAnswer;
    using platform::PromptButtons;
    QMessageBox box(m_parent);
    box.setWindowTitle(QStringLiteral("MirelvaTalk"));
    box.setText(QString::fromStdString(text));
    switch (icon) {
        case platform::PromptIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case platform::PromptIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case platform::PromptIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case platform::PromptIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
    }
    switch (buttons) {
        case PromptButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case PromptButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case PromptButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        case PromptButtons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
    }
    switch (box.exec()) {
        case QMessageBox::Ok:
            return PromptAnswer::Ok;
        case QMessageBox::Yes:
            return PromptAnswer::Yes;
        case QMessageBox::No:
            return PromptAnswer::No;
        default:
            return buttons == PromptButtons::YesNo ? PromptAnswer::No : PromptAnswer::Cancel;
    }
}

ProgressDialog::~ProgressDialog() {
    finish();
}

void ProgressDialog::show() {
    if (m_dialog)
        return;
    m_dialog = new QProgressDialog(QStringLiteral("音声を合成中..."), QStringLiteral("キャンセル"),
                                   0, 1000, m_parent);
    m_dialog->setWindowTitle(QStringLiteral("処理中"));
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setMinimumDuration(300);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_cursor = true;
}

void ProgressDialog::pump() {
    show();
    QApplication::processEvents();
}

bool ProgressDialog::cancelled() const {
    return m_dialog && m_dialog->wasCanceled();
}

void ProgressDialog::setProgress(double fraction) {
    show();
    m_dialog->setValue(static_cast<int>(fraction * 1000.0));
}

void ProgressDialog::finish() {
    if (m_dialog) {
        m_dialog->reset();
        delete m_dialog;
        m_dialog = nullptr;
    }
    if (m_cursor) {
        QApplication::restoreOverrideCursor();
        m_cursor = false;
    }
}

}  // namespace mirelva::app
