// Messages and questions of the core as message boxes, and the progress dialog of long runs.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QProgressDialog>
#include <QWidget>

#include "platform/Prompter.h"

namespace mirelva::app {

class QtPrompter : public platform::Prompter {
  public:
    explicit QtPrompter(QWidget* parent) : m_parent(parent) {}
    platform::PromptAnswer ask(const std::string& text, platform::PromptButtons buttons,
                               platform::PromptIcon icon) override;
    void setParent(QWidget* parent) { m_parent = parent; }

  private:
    QWidget* m_parent;
};

// The progress dialog ("処理中", "音声を合成中...") of a run, with the wait cursor from the run's
// start; the dialog appears when a long run lets the event loop go, and its cancel button ends
// the run. From the start of a run to its end the parent's window takes no input: the dialog's
// event pumps must not deliver a click or a key that would start another run or change the
// document under this one. Other windows (the dialog, message boxes) work as usual.
class ProgressDialog : public QObject, public platform::ProgressSink {
  public:
    explicit ProgressDialog(QWidget* parent) : m_parent(parent) {}
    ~ProgressDialog() override;
    void begin() override;
    void finish() override;
    void pump() override;
    bool cancelled() const override;
    void setProgress(double fraction) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The dialog appears at a pump once the run has lasted this long.
    static constexpr int kShowAfterMs = 300;

    // Makes the dialog, and shows it once the run is long.
    void showIfLong();
    void closeDialog();

    QWidget* m_parent;
    QProgressDialog* m_dialog = nullptr;
    QElapsedTimer m_clock;  // since begin()
    bool m_running = false;
};

}  // namespace mirelva::app
