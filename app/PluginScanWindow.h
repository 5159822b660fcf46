#pragma once

#include "vsthost/PluginScan.h"

#include <QPointer>
#include <QWidget>

class QDialog;
class QLabel;

namespace mirelva::app {

// The window shown while plug-in folders are scanned: over the main window, which is disabled
// meanwhile but keeps drawing, it names the file being checked and counts the files. Holding
// Shift when a folder's turn comes skips that folder.
class PluginScanWindow final : public vsthost::PluginScanObserver {
  public:
    explicit PluginScanWindow(QWidget* owner);
    ~PluginScanWindow() override;

    bool skipFolder(const std::string& folder) override;
    void folderStarted(const std::string& folder) override;
    void checkingFile(const std::string& fileName) override;
    void folderFinished(const std::string& folder) override;

    // Files looked at since the window was made.
    int filesChecked() const { return m_checked; }

  private:
    QPointer<QWidget> m_owner;
    QDialog* m_window = nullptr;
    QLabel* m_file = nullptr;
    QLabel* m_count = nullptr;
    int m_checked = 0;
};

}  // namespace mirelva::app
