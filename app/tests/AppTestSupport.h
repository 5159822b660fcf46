// What the window tests share: the one application object and waiting on the event loop.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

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

}  // namespace mirelva::testsupport
