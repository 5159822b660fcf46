#include "app/PluginScanWindow.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace mirelva::app {

PluginScanWindow::PluginScanWindow(QWidget* owner) : m_owner(owner) {
    m_window = new QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    m_window->setObjectName(QStringLiteral("PluginScanWindow"));
    m_window->setWindowTitle(QString());
    m_window->setModal(false);
    auto* layout = new QVBoxLayout(m_window);
    layout->addWidget(new QLabel(QStringLiteral("VST ﾌﾟﾗｸﾞｲﾝをﾁｪｯｸ中..."), m_window));
    m_file = new QLabel(m_window);
    m_file->setMinimumWidth(m_window->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 32);
    m_count = new QLabel(m_window);
    layout->addWidget(m_file);
    layout->addWidget(m_count);
}

PluginScanWindow::~PluginScanWindow() {
    // The window belongs to its owner when there is one; otherwise it is ours.
    if (!m_owner)
        delete m_window;
}

bool PluginScanWindow::skipFolder(const std::string&) {
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

void PluginScanWindow::folderStarted(const std::string&) {
    if (m_owner) {
        m_owner->setEnabled(false);
        // The window stays enabled although it is the disabled owner's child.
        m_window->setEnabled(true);
    }
    m_file->clear();
    m_window->show();
    m_window->raise();
    QApplication::processEvents();
}

void PluginScanWindow::checkingFile(const std::string& fileName) {
    ++m_checked;
    m_file->setText(QString::fromStdString(fileName));
    m_count->setText(QStringLiteral("%1 ファイル").arg(m_checked));
    // Between two files the editor draws and takes what is pending; its window is disabled.
    QApplication::processEvents();
}

void PluginScanWindow::folderFinished(const std::string&) {
    m_window->hide();
    if (m_owner) {
        m_owner->setEnabled(true);
        m_owner->activateWindow();
    }
}

}  // namespace mirelva::app
