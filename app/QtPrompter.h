// Messages and questions of the core as message boxes, and the progress dialog of long runs.
#pragma once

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

// The progress dialog ("処理中", "音声を合成中...") with the wait cursor, shown while a run
// reports progress; the cancel button ends the run.
class ProgressDialog : public platform::ProgressSink {
  public:
    explicit ProgressDialog(QWidget* parent) : m_parent(parent) {}
    ~ProgressDialog() override;
    void pump() override;
    bool cancelled() const override;
    void setProgress(double fraction) override;
    // Closes the dialog at the end of a run.
    void finish();

  private:
    void show();

    QWidget* m_parent;
    QProgressDialog* m_dialog = nullptr;
    bool m_cursor = false;
};

}  // namespace mirelva::app
