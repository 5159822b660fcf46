/*
 * QtPrompter turns the core's button and icon choices into a QMessageBox and maps the clicked
 * button back to a PromptAnswer. ProgressDialog follows one run. begin() installs an
 * application-wide event filter and the wait cursor. pump() and setProgress() create the dialog on
 * first use and show it once the run has lasted 300 ms. cancelled() reads its cancel button.
 * finish(), also called from the destructor, closes the dialog and removes the filter and the
 * cursor.
 */
#include "app/QtPrompter.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QWindow>
#include <limits>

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
    // A question during a run is answered with the ordinary pointer.
    const bool busy = QApplication::overrideCursor() != nullptr;
    // The arrow is pushed over the run's wait cursor and popped once the box closes.
    if (busy)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int answer = box.exec();
    if (busy)
        QApplication::restoreOverrideCursor();
    switch (answer) {
        case QMessageBox::Ok:
            return PromptAnswer::Ok;
        case QMessageBox::Yes:
            return PromptAnswer::Yes;
        case QMessageBox::No:
            return PromptAnswer::No;
        // Any other result, such as Cancel or a box closed without a button, becomes Cancel. YesNo
        // has no Cancel, so there it becomes No.
        default:
            return buttons == PromptButtons::YesNo ? PromptAnswer::No : PromptAnswer::Cancel;
    }
}

ProgressDialog::~ProgressDialog() {
    finish();
}

// m_running guards the filter and the cursor, so calling begin() twice installs them once and
// finish() restores once.
void ProgressDialog::begin() {
    closeDialog();  // a new run starts with a cleared cancel flag
    if (!m_running) {
        qApp->installEventFilter(this);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    m_running = true;
    m_clock.start();
}

void ProgressDialog::finish() {
    closeDialog();
    if (m_running) {
        qApp->removeEventFilter(this);
        QApplication::restoreOverrideCursor();
    }
    m_running = false;
}

void ProgressDialog::showIfLong() {
    if (!m_dialog) {
        // The range 0 to 1000 matches setProgress(), which scales the fraction by 1000.
        m_dialog = new QProgressDialog(QStringLiteral("音声を合成中..."),
                                       QStringLiteral("キャンセル"), 0, 1000, m_parent);
        m_dialog->setWindowTitle(QStringLiteral("処理中"));
        m_dialog->setWindowModality(Qt::WindowModal);
        // Without these two settings, reaching 1000 would reset and hide the dialog, and a reset
        // also clears its cancelled state.
        m_dialog->setAutoReset(false);
        m_dialog->setAutoClose(false);
        // Shown from here only: its own timer would also fire in the event loop of a question
        // asked before the run's work begins.
        m_dialog->setMinimumDuration(std::numeric_limits<int>::max());
    }
    // Short runs finish without it.
    if (!m_dialog->isVisible() && (!m_clock.isValid() || m_clock.elapsed() >= kShowAfterMs))
        m_dialog->show();
}

// Deleting the dialog also discards its cancel flag, so cancelled() is false until a new dialog is
// made.
void ProgressDialog::closeDialog() {
    if (m_dialog) {
        const bool shown = m_dialog->isVisible();
        m_dialog->reset();
        delete m_dialog;
        m_dialog = nullptr;
        // The keyboard goes back to the window the dialog stood over (a window manager may do
        // so too; without one nothing would).
        if (shown && m_parent && !QApplication::activeWindow())
            m_parent->window()->activateWindow();
    }
}

void ProgressDialog::pump() {
    showIfLong();
    QApplication::processEvents();
}

// Before the first pump there is no dialog, so a run cannot be cancelled yet.
bool ProgressDialog::cancelled() const {
    return m_dialog && m_dialog->wasCanceled();
}

// showIfLong() always leaves m_dialog set, so it can be used here. For example, 0.25 sets the bar
// to 250.
void ProgressDialog::setProgress(double fraction) {
    showIfLong();
    m_dialog->setValue(static_cast<int>(fraction * 1000.0));
}

// Only input events are considered. Such an event is swallowed when its target belongs to the
// parent's window; all other events pass. With no parent, window is null, and nothing matches it.
bool ProgressDialog::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            break;
        default:
            return false;
    }
    const QWidget* window = m_parent ? m_parent->window() : nullptr;
    if (const auto* widget = qobject_cast<const QWidget*>(watched))
        return widget->window() == window;
    if (const auto* handle = qobject_cast<const QWindow*>(watched))
        return window && handle == window->windowHandle();
    // Shortcuts go to actions; those of the window are its menus' and accelerators'.
    if (const auto* action = qobject_cast<const QAction*>(watched))
        return action->parent() && action->parent()->isWidgetType() &&
               static_cast<const QWidget*>(action->parent())->window() == window;
    // Objects that are not a widget, a window or an action are left alone.
    return false;
}

}  // namespace mirelva::app
