// The desktop's list of recently used files ($XDG_DATA_HOME/recently-used.xbel), which file
// choosers and launchers of every desktop show.
#pragma once

#include <QDateTime>
#include <QString>

namespace mirelva::app {

// Adds `path` to the list, or marks it used again: its bookmark (with the project MIME type)
// names MirelvaTalk among its applications with a use count. The other programs' entries stay
// as they are; a list that cannot be read as XBEL is left alone. False when nothing was written.
bool addToDesktopRecentFiles(const QString& path,
                             const QDateTime& now = QDateTime::currentDateTimeUtc());

// Where the list lives.
QString desktopRecentFilesPath();

}  // namespace mirelva::app
