/*
 * Records a file in the desktop's XBEL list of recently used files. The list is read from disk, or
 * started from an empty skeleton when there is no file yet. The file's bookmark is found by its
 * file URL or appended, then its timestamps, MIME type and this program's application entry are
 * updated. The whole document is written back through QSaveFile, so the old list is replaced in
 * one step or not at all. A list that exists but cannot be opened, parsed, or is not rooted at an
 * xbel element is never rewritten.
 */
#include "app/DesktopRecentFiles.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace mirelva::app {
namespace {

constexpr const char* kApplicationName = "MirelvaTalk";
constexpr const char* kProjectType = "application/x-mirelvatalk-project";
// Skeleton for a first list. It declares the bookmark and mime namespaces whose prefixes the
// element names written below use literally, such as "bookmark:application" and "mime:mime-type".
constexpr const char* kEmptyList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<xbel version=\"1.0\"\n"
    "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
    "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n"
    "></xbel>\n";

// Returns the first child element called `name`, creating and appending one when there is none.
// Repeated calls therefore reuse an existing info, metadata or applications node instead of adding
// a duplicate beside another program's.
QDomElement child(QDomElement parent, const QString& name) {
    QDomElement element = parent.firstChildElement(name);
    if (element.isNull()) {
        element = parent.ownerDocument().createElement(name);
        parent.appendChild(element);
    }
    return element;
}

}  // namespace

QString desktopRecentFilesPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/recently-used.xbel");
}

bool addToDesktopRecentFiles(const QString& path, const QDateTime& now) {
    const QString listPath = desktopRecentFilesPath();
    QDomDocument list;
    QFile existing(listPath);
    if (existing.exists()) {
        // An existing list that cannot be opened or parsed, or whose root is not xbel, makes the
        // call return false before anything is written.
        if (!existing.open(QIODevice::ReadOnly) || !list.setContent(&existing) ||
            list.documentElement().tagName() != QStringLiteral("xbel"))
            return false;  // someone else's file we cannot read: not ours to replace
    } else if (!list.setContent(QByteArray(kEmptyList))) {
        return false;
    }

    const QString href =
        QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
    // UTC time with milliseconds, followed by three literal zeros to fill six fractional digits.
    // For example, 12:34:56.789 is written as "…T12:34:56.789000Z".
    const QString stamp = now.toUTC().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz000Z"));
    QDomElement root = list.documentElement();
    QDomElement bookmark;
    // Should several bookmarks share the href, the last one found is the one updated.
    for (QDomElement e = root.firstChildElement(QStringLiteral("bookmark")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("bookmark"))) {
        if (e.attribute(QStringLiteral("href")) == href)
            bookmark = e;
    }
    // "added" is set only when the bookmark is created. "modified" and "visited" below are
    // refreshed on every call.
    if (bookmark.isNull()) {
        bookmark = list.createElement(QStringLiteral("bookmark"));
        bookmark.setAttribute(QStringLiteral("href"), href);
        bookmark.setAttribute(QStringLiteral("added"), stamp);
        root.appendChild(bookmark);
    }
    bookmark.setAttribute(QStringLiteral("modified"), stamp);
    bookmark.setAttribute(QStringLiteral("visited"), stamp);

    QDomElement metadata =
        child(child(bookmark, QStringLiteral("info")), QStringLiteral("metadata"));
    metadata.setAttribute(QStringLiteral("owner"), QStringLiteral("http://freedesktop.org"));
    QDomElement type = child(metadata, QStringLiteral("mime:mime-type"));
    // A .tlk file (any letter case) always gets the project type, replacing whatever was there.
    // Any other file keeps an existing type and gets text/plain only when it has none.
    if (path.endsWith(QStringLiteral(".tlk"), Qt::CaseInsensitive))
        type.setAttribute(QStringLiteral("type"), QString::fromLatin1(kProjectType));
    else if (!type.hasAttribute(QStringLiteral("type")))
        type.setAttribute(QStringLiteral("type"), QStringLiteral("text/plain"));
    QDomElement applications = child(metadata, QStringLiteral("bookmark:applications"));
    QDomElement application;
    for (QDomElement e = applications.firstChildElement(QStringLiteral("bookmark:application"));
         !e.isNull(); e = e.nextSiblingElement(QStringLiteral("bookmark:application"))) {
        if (e.attribute(QStringLiteral("name")) == QLatin1String(kApplicationName))
            application = e;
    }
    // The exec attribute is set only when this program's entry is created; an entry that already
    // exists keeps its own.
    if (application.isNull()) {
        application = list.createElement(QStringLiteral("bookmark:application"));
        application.setAttribute(QStringLiteral("name"), QString::fromLatin1(kApplicationName));
        application.setAttribute(QStringLiteral("exec"), QStringLiteral("'mirelvatalk %u'"));
        applications.appendChild(application);
    }
    application.setAttribute(QStringLiteral("modified"), stamp);
    // A missing or non-numeric count reads as 0 through toInt, so the first use writes "1" and a
    // third use writes "3".
    application.setAttribute(
        QStringLiteral("count"),
        QString::number(application.attribute(QStringLiteral("count")).toInt() + 1));

    // The mkpath result is not checked; if the folder still does not exist, the open below fails
    // and the call returns false.
    QDir().mkpath(QFileInfo(listPath).absolutePath());
    QSaveFile out(listPath);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(list.toByteArray(2));
    // A failed commit leaves the previous list file untouched and returns false.
    return out.commit();
}

}  // namespace mirelva::app
