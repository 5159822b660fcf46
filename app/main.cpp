// mirelvatalk: the editor program.
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <QApplication>
#include <QFileInfo>
#include <QSocketNotifier>

#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "app/Translations.h"
#include "platform/Folders.h"
#include "platform/TempFolder.h"

namespace {

// Printed as is to standard output by -h or --help, after which main returns 0 before any Qt
// object exists.
constexpr const char* kHelp = R"(usage: mirelvatalk [options] [FILE]

The MirelvaTalk talk editor. FILE is a project (.tlk) or a text file (.txt) to open; when the
editor already runs on this display, it opens the file there and this start ends.

options:
  --screenshot PNG  open FILE (if any), synthesize every row, save the main window as PNG and
                    exit (for checking the window without a screen: xvfb-run mirelvatalk ...)
  --version         the version
  -h, --help        this text

Without a display, use mirelvatalk-render to render projects and text files to WAV, MP3 or
VSQX, or run the editor under xvfb-run.
)";

// Plug-in editors are X11 windows: in a Wayland session the editor runs on XWayland, unless the
// user chose a platform (QT_QPA_PLATFORM) or there is no X server to reach, in which case
// plug-ins show the generic editor.
void preferXcbOnWayland() {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x11 = std::getenv("DISPLAY");
    // Leaves the environment alone when the user set a non-empty QT_QPA_PLATFORM, when there is no
    // Wayland socket, or when there is no X display to fall back on; xcb is forced only when both
    // displays are present and nothing was chosen.
    if ((chosen && *chosen) || !wayland || !*wayland || !x11 || !*x11)
        return;
    // Qt picks its platform plug-in when QApplication is built, so this has to run before that;
    // the overwrite flag cannot replace a real choice because the check above has already returned
    // in that case.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
}

// SIGTERM, SIGINT and SIGHUP (a logout, `kill`, Ctrl+C in a terminal) close the window as its
// close button does, so unsaved work is asked about and the temporary folder is removed. The
// handler only writes a byte to a socket that the event loop watches.
class TerminationSignals {
  public:
    explicit TerminationSignals(std::function<void()> onSignal) {
        // On failure the descriptors stay -1, no notifier or handler is installed, and the three
        // signals keep their default action of ending the process.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_fds) != 0)
            return;
        // The notifier watches the read end s_fds[1] while the handler writes to s_fds[0], so the
        // handler does nothing but one write() and onSignal runs later on the event loop's thread.
        m_notifier = std::make_unique<QSocketNotifier>(s_fds[1], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated,
                         [onSignal = std::move(onSignal)] {
                             char signal = 0;
                             // One byte is read per activation; bytes still queued make the
                             // notifier fire again, so each delivered signal leads to one onSignal
                             // call.
                             if (::read(s_fds[1], &signal, 1) == 1)
                                 onSignal();
                         });
        struct sigaction action {};
        // A lambda without captures converts to the plain function pointer sa_handler needs, which
        // is why the descriptors are static members; the write's result is ignored, since nothing
        // can be reported from inside a handler.
        action.sa_handler = [](int signal) {
            const char byte = char(signal);
            (void)!::write(s_fds[0], &byte, 1);
        };
        sigemptyset(&action.sa_mask);
        // System calls interrupted by one of these signals resume instead of failing with EINTR.
        action.sa_flags = SA_RESTART;
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(signal, &action, nullptr);
    }
    // Puts the default actions back while the notifier still exists (members are destroyed after
    // this body), so a later signal ends the process instead of writing to a socket nobody reads.
    ~TerminationSignals() {
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            ::signal(signal, SIG_DFL);
    }
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

  private:
    // Static because a signal handler has no object to reach; the handler and the notifier's
    // callback both use them.
    static inline int s_fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace

// Parses the arguments, hands the file to a running editor when there is one, otherwise opens the
// private temporary folder, builds the main window and runs it, and finally empties the temporary
// folder.
int main(int argc, char** argv) {
    std::string file;
    std::string screenshot;
    // The last argument that is not an option becomes FILE; a --screenshot with nothing after it
    // falls through to the unknown-option error below.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::puts("MirelvaTalk Version 1.00.2");
            return 0;
        }
        if (arg == "--screenshot" && i + 1 < argc) {
            screenshot = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "mirelvatalk: unknown option %s (see --help)\n", arg.c_str());
            return 2;
        } else {
            file = arg;
        }
    }

    preferXcbOnWayland();
    // The window's class names the desktop entry (mirelvatalk.desktop) however the program was
    // started, so a desktop groups the window under its menu entry and icon.
    setenv("RESOURCE_NAME", "mirelvatalk", 0);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("MirelvaTalk"));
    QGuiApplication::setDesktopFileName(QStringLiteral("mirelvatalk"));
    QApplication::setWindowIcon(mirelva::app::MainWindow::programIcon());
    mirelva::app::installQtJapanese();
    // Made absolute before the hand-over, since the running editor may have another working
    // directory than this start.
    const QString absoluteFile =
        file.empty() ? QString() : QFileInfo(QString::fromStdString(file)).absoluteFilePath();

    mirelva::app::SingleInstance instance;
    // A screenshot run neither hands over nor listens, so it opens its own window even when an
    // editor runs and never receives later starts' files.
    if (screenshot.empty()) {
        std::string why;
        if (mirelva::app::SingleInstance::handOver(mirelva::app::SingleInstance::sessionName(),
                                                   absoluteFile, &why))
            return 0;  // the running editor took the file
        // why stays empty when simply no editor listens, so only a socket of another user or an
        // editor that does not answer is reported.
        if (!why.empty())
            std::fprintf(stderr, "mirelvatalk: %s; this start opens a window of its own\n",
                         why.c_str());
        // The result is ignored: without the socket this editor still runs, and later starts open
        // windows of their own.
        instance.listen();
    }

    mirelva::app::StartupPaths paths;
    std::string error;
    // Opened only after the hand-over attempt, so a start that just passes its file on never
    // creates a temporary folder.
    const std::unique_ptr<mirelva::platform::TempFolder> temp =
        mirelva::platform::TempFolder::open(mirelva::platform::TempFolder::defaultBase(), &error);
    if (!temp) {
        std::fprintf(stderr, "mirelvatalk: no private temporary folder: %s\n", error.c_str());
        return 1;
    }
    paths.program = mirelva::platform::runningProgramFolders();
    paths.temp = temp.get();
    // When no settings folder is found under the config home, the fallback lies inside the
    // temporary folder and is removed with it at the end.
    paths.settings = mirelva::platform::locateSettingsFolders(mirelva::platform::configHome(),
                                                              temp->path() + "settings/");
    if (screenshot.empty())
        paths.recoveryFolder =
            mirelva::document::RecoveryFile::folderIn(mirelva::platform::dataHome());
    paths.userMovieFolder = mirelva::movie::userMovieFolderIn(mirelva::platform::dataHome());

    int status = 0;
    {
        // Scoped to this block, so the window and the termination handler are gone before
        // removeAll deletes the folder they used.
        mirelva::app::MainWindow frame(std::move(paths));
        frame.show();
        frame.startEffects();
        QObject::connect(&instance, &mirelva::app::SingleInstance::handedOver, &frame,
                         &mirelva::app::MainWindow::takeHandOver);
        // Declared after frame, so it is destroyed first and its callback, which holds a reference
        // to frame, can never run on a destroyed window.
        const TerminationSignals termination([&frame] { frame.closeOnRequest(); });
        frame.offerRecovery();
        if (!absoluteFile.isEmpty())
            frame.openFile(absoluteFile);
        if (!screenshot.empty()) {
            frame.synthesizeAllRows();
            // Runs the pending events once so layout and repaints requested while synthesizing are
            // applied before grab() copies the window.
            QApplication::processEvents();
            const bool saved = frame.grab().save(QString::fromStdString(screenshot), "PNG");
            if (!saved)
                std::fprintf(stderr, "mirelvatalk: cannot write %s\n", screenshot.c_str());
            status = saved ? 0 : 1;
        } else {
            status = QApplication::exec();
        }
    }
    // Reached after both the screenshot path and the event loop, including a close requested by a
    // signal; the earlier returns have no temporary folder yet.
    temp->removeAll();
    return status;
}
