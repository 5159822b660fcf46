// What the window tests share: the one application object, waiting on the event loop, the
// main window as the program starts it, typing, and answering dialogs as a user would.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "platform/Profile.h"
#include "platform/TempFolder.h"
#include "platform/testing/TestFolder.h"

namespace mirelva::testsupport {

// Made once and never destroyed: tearing Qt down during static destruction at exit crashes.
inline QApplication& application() {
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs the event loop until `done` holds; false after `limitMs` (so a fault fails the test
// instead of hanging it).
template <typename Done>
bool pumpUntil(Done done, int limitMs = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// The main window as the program starts it: settings in `settingsFolder`, temporary files in
// `temp`, the recovery copy in `recoveryFolder` (none without), shown, active (as a window
// manager makes a new window) and with its effects.
// Makes `window` the active window, as a user's click on it does under a window manager. There
// is none on the test display: a dialog that closes before it received the focus leaves the focus
// with no window, and X ignores a focus request stamped earlier than its last focus change. So
// the request is repeated, each time after a title change whose property notices give Qt a fresh
// server time to stamp it with.
inline bool giveKeyboardTo(QWidget& window) {
    for (int attempt = 0; attempt < 5 && !window.isActiveWindow(); ++attempt) {
        if (attempt > 0) {
            const QString title = window.windowTitle();
            window.setWindowTitle(title + QLatin1Char(' '));
            window.setWindowTitle(title);
            QTest::qWait(50);
        }
        window.activateWindow();
        (void)QTest::qWaitForWindowActive(&window, 2000);
    }
    return window.isActiveWindow();
}

// The lower pane shows the pitch editor, as for a user who chose it in an earlier session,
// unless the settings already say what it shows.
inline std::unique_ptr<app::MainWindow> startFrame(const std::string& settingsFolder,
                                                   platform::TempFolder* temp,
                                                   const std::string& recoveryFolder = {},
                                                   const std::string& userMovieFolder = {}) {
    platform::Profile settings(settingsFolder + "/MirelvaTalk.ini");
    if (!settings.read(platform::kMainSection, "PitchEditShow"))
        settings.writeInt(platform::kMainSection, "PitchEditShow", 1);
    app::StartupPaths paths;
    paths.program = platform::programFoldersFor(MIRELVA_BIN_DIR "/");
    paths.settings.folder = settingsFolder + "/";
    paths.settings.persistent = true;
    paths.temp = temp;
    paths.recoveryFolder = recoveryFolder;
    paths.userMovieFolder = userMovieFolder;
    auto frame = std::make_unique<app::MainWindow>(std::move(paths));
    frame->show();
    EXPECT_TRUE(giveKeyboardTo(*frame));
    frame->startEffects();
    return frame;
}

// A test of the editor's window: a folder of its own for the settings and the temporary files,
// and the null sound devices, whose playback is captured to the folder's heard.wav.
class EditorWindowTest : public ::testing::Test {
  protected:
    EditorWindowTest() {
        application();
        std::string error;
        m_temp = platform::TempFolder::open(m_folder.path(), &error);
        qputenv("MIRELVA_AUDIO", "null");
        qputenv("MIRELVA_AUDIO_CAPTURE", QByteArray::fromStdString(m_folder.file("heard.wav")));
    }
    ~EditorWindowTest() override { qunsetenv("MIRELVA_AUDIO_CAPTURE"); }

    std::unique_ptr<app::MainWindow> makeFrame() {
        return startFrame(m_folder.path(), m_temp.get());
    }

    TestFolder m_folder;
    std::unique_ptr<platform::TempFolder> m_temp;
};

// Presses the panel's "合成" and returns once the run is over and the window has the keyboard
// again: a progress dialog that was shown hands activation back through the X server, and a row
// clicked before that arrives would take no focus (a row becomes active by taking it).
inline void pressSynthesize(app::MainWindow& frame) {
    QTest::mouseClick(frame.panel()->button(1000), Qt::LeftButton);
    EXPECT_TRUE(giveKeyboardTo(frame));
}

// Clicks a button of a dialog's button box once the dialog's own event loop runs.
inline void clickDialogButtonLater(QDialog* dialog, QDialogButtonBox::StandardButton which) {
    QAbstractButton* button = dialog->findChild<QDialogButtonBox*>()->button(which);
    QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
}

// Japanese text arrives as key events that carry their text (as from an input method).
inline void typeInto(QWidget* row, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(row, &press);
    }
}

// Chooses a command from the menu bar with the mouse: its menu opened, the item clicked.
inline void chooseFromMenu(app::MainWindow& frame, int command) {
    for (QMenu* menu : frame.menuBar()->findChildren<QMenu*>()) {
        for (QAction* action : menu->actions()) {
            if (action->data().toInt() != command)
                continue;
            menu->popup(frame.mapToGlobal(QPoint(20, 20)));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return;
        }
    }
    FAIL() << "no menu item " << command;
}

// Acts on dialogs as a user would, from a timer that also fires inside their own event loops
// and inside the runs' progress pumps: `act` gets every visible top-level dialog once.
class DialogWatcher {
  public:
    explicit DialogWatcher(std::function<void(QDialog*)> act) : m_act(std::move(act)) {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            std::set<QDialog*> visible;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(w);
                if (dialog && dialog->isVisible())
                    visible.insert(dialog);
            }
            // A dialog hidden or destroyed is forgotten: it may be shown again, or a later one
            // made at the same address.
            for (auto it = m_seen.begin(); it != m_seen.end();)
                it = visible.count(*it) ? std::next(it) : m_seen.erase(it);
            for (QDialog* dialog : visible) {
                if (!m_seen.insert(dialog).second)
                    continue;
                QObject::connect(dialog, &QObject::destroyed, &m_timer,
                                 [this, dialog] { m_seen.erase(dialog); });
                m_act(dialog);
            }
        });
        m_timer.start();
    }

  private:
    std::function<void(QDialog*)> m_act;
    std::set<QDialog*> m_seen;
    QTimer m_timer;
};

// Message boxes are answered with `button` and their texts kept.
struct MessageBoxAnswers {
    explicit MessageBoxAnswers(QMessageBox::StandardButton button)
        : watcher([this, button](QDialog* dialog) {
              if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
                  texts.push_back(box->text().toStdString());
                  for (QAbstractButton* b : box->buttons())
                      buttonTexts.push_back(b->text());
                  QTimer::singleShot(0, box, [box, button] {
                      if (QAbstractButton* b = box->button(button))
                          QTest::mouseClick(b, Qt::LeftButton);
                  });
              }
          }) {}
    std::vector<std::string> texts;
    QStringList buttonTexts;
    DialogWatcher watcher;
};

// Answers file dialogs with `path` typed into their name field.
inline DialogWatcher fileDialogsAnswer(const std::string& path) {
    return DialogWatcher([path](QDialog* dialog) {
        if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
            QTimer::singleShot(0, files, [files, path] {
                auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                name->setText(QString::fromStdString(path));
                QTest::keyClick(name, Qt::Key_Return);
            });
        } else if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            QTimer::singleShot(0, box, [box] {
                if (QAbstractButton* no = box->button(QMessageBox::No))
                    QTest::mouseClick(no, Qt::LeftButton);
            });
        }
    });
}

}  // namespace mirelva::testsupport
