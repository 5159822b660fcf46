// What the window tests share: the one application object, waiting on the event loop, and the
// main window as the program starts it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <string>

#include "app/MainWindow.h"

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
inline std::unique_ptr<app::MainWindow> startFrame(const std::string& settingsFolder,
                                                   platform::TempFolder* temp,
                                                   const std::string& recoveryFolder = {}) {
    app::StartupPaths paths;
    paths.program.program = MIRELVA_BIN_DIR "/";
    paths.settings.folder = settingsFolder + "/";
    paths.settings.persistent = true;
    paths.temp = temp;
    paths.recoveryFolder = recoveryFolder;
    auto frame = std::make_unique<app::MainWindow>(std::move(paths));
    frame->show();
    frame->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    frame->startEffects();
    return frame;
}

}  // namespace mirelva::testsupport
