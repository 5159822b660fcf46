// mirelvatalk: the editor program.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include "app/MainFrame.h"
#include "app/SingleInstance.h"
#include "platform/Folders.h"
#include "platform/TempFolder.h"

namespace {

constexpr const char* kHelp = R"(usage: mirelvatalk [options] [FILE]

The MirelvaTalk talk editor. FILE is a project (.tlk) or a text file (.txt) to open; when the
editor already runs, it opens the file there and this start ends.

options:
  --screenshot PNG  open FILE (if any), synthesize every row, save the main window as PNG and
                    exit (for checking the window without a screen: xvfb-run mirelvatalk ...)
  --version         the version
  -h, --help        this text

Without a display, use mirelvatalk-render to render projects and text files to WAV, MP3 or
VSQX, or run the editor under xvfb-run.
)";

}  // namespace

int main(int argc, char** argv) {
    std::string file;
    std::string screenshot;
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

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("MirelvaTalk"));
    const QString absoluteFile =
        file.empty() ? QString() : QFileInfo(QString::fromStdString(file)).absoluteFilePath();

    mirelva::app::SingleInstance instance;
    if (screenshot.empty()) {
        if (mirelva::app::SingleInstance::handOver(absoluteFile))
            return 0;  // the running editor took the file
        instance.listen();
    }

    mirelva::app::StartupPaths paths;
    std::string error;
    const std::unique_ptr<mirelva::platform::TempFolder> temp =
        mirelva::platform::TempFolder::open(mirelva::platform::TempFolder::defaultBase(), &error);
    if (!temp) {
        std::fprintf(stderr, "mirelvatalk: no private temporary folder: %s\n", error.c_str());
        return 1;
    }
    paths.program.program = mirelva::platform::programFolder();
    paths.temp = temp.get();
    paths.settings = mirelva::platform::locateSettingsFolders(mirelva::platform::configHome(),
                                                              temp->path() + "settings/");

    int status = 0;
    {
        mirelva::app::CMainFrame frame(std::move(paths));
        frame.show();
        frame.startEffects();
        QObject::connect(&instance, &mirelva::app::SingleInstance::handedOver, &frame,
                         [&frame](const QString& path) {
                             frame.showNormal();
                             frame.raise();
                             frame.activateWindow();
                             if (!path.isEmpty())
                                 frame.openFile(path);
                         });
        if (!absoluteFile.isEmpty())
            frame.openFile(absoluteFile);
        if (!screenshot.empty()) {
            frame.synthesizeAllRows();
            QApplication::processEvents();
            const bool saved = frame.grab().save(QString::fromStdString(screenshot), "PNG");
            if (!saved)
                std::fprintf(stderr, "mirelvatalk: cannot write %s\n", screenshot.c_str());
            status = saved ? 0 : 1;
        } else {
            status = QApplication::exec();
        }
    }
    temp->removeAll();
    return status;
}
