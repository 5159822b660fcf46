#include "app/SingleInstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalSocket>

#include "platform/TempFolder.h"

namespace mirelva::app {
namespace {

// A second start waits this long for the running editor's answer.
constexpr int kAnswerMs = 2000;
// A hand-over is one path; a peer sending more without a line end is cut off.
constexpr qint64 kMaxLine = 64 * 1024;

// The user id of the process at the other end of a connected local socket; -1 when unknown.
long peerUid(const QLocalSocket& socket) {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                     &size) != 0) {
        return -1;
    }
    return long(credentials.uid);
}

// ":0.0", "unix:0" and ":0" are the same display.
QString displayName(QString display) {
    if (display.startsWith(QLatin1String("unix:")))
        display.remove(0, 4);
    const int colon = int(display.lastIndexOf(QLatin1Char(':')));
    const int dot = int(display.indexOf(QLatin1Char('.'), colon));
    if (colon >= 0 && dot > colon)
        display.truncate(dot);
    return display;
}

}  // namespace

QString SingleInstance::sessionName() {
    const QString platform = QGuiApplication::platformName();
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    const QString display = qEnvironmentVariable("DISPLAY");
    if (platform.startsWith(QLatin1String("wayland")) && !wayland.isEmpty())
        return QStringLiteral("wayland-") + QFileInfo(wayland).fileName();
    if (!display.isEmpty())
        return QStringLiteral("x11-") + displayName(display);
    return platform;
}

QString SingleInstance::serverPath(const QString& session) {
    const std::string folder = platform::sharedUserFolder({});
    if (folder.empty())
        return {};
    // Only characters that are safe in a file name.
    QString name = session;
    for (QChar& c : name) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('.'))
            c = QLatin1Char('_');
    }
    return QString::fromStdString(folder) + QStringLiteral("editor-") + name +
           QStringLiteral(".socket");
}

bool SingleInstance::handOver(const QString& session, const QString& path, std::string* why) {
    const QString server = serverPath(session);
    struct stat st {};
    if (server.isEmpty() || ::lstat(QFile::encodeName(server).constData(), &st) != 0)
        return false;
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
        if (why)
            *why = server.toStdString() + " is not this user's editor";
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(server);
    if (!socket.waitForConnected(kAnswerMs))
        return false;  // a socket left behind by an editor that ended
    if (peerUid(socket) != long(::geteuid())) {
        if (why)
            *why = server.toStdString() + " is held by another user";
        return false;
    }
    socket.write(path.toUtf8() + '\n');
    socket.flush();
    // The receiver answers once it has the path, so it is not lost when this process ends.
    QElapsedTimer waited;
    waited.start();
    while (!socket.canReadLine() && waited.elapsed() < kAnswerMs &&
           socket.state() == QLocalSocket::ConnectedState) {
        socket.waitForReadyRead(int(kAnswerMs - waited.elapsed()));
    }
    if (!socket.canReadLine() || socket.readLine().trimmed() != "ok") {
        if (why)
            *why = "the running editor did not answer";
        return false;
    }
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen() {
    const QString server = serverPath(m_session);
    if (server.isEmpty())
        return false;
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(server)) {
        // A socket left behind by an editor that ended, or one that does not answer: this
        // editor takes the name over, so later starts reach a window that answers.
        QLocalServer::removeServer(server);
        if (!m_server.listen(server))
            return false;
    }
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (peerUid(*socket) != long(::geteuid())) {
                socket->abort();
                continue;
            }
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > kMaxLine)
                        socket->abort();
                    return;
                }
                QByteArray line = socket->readLine();
                line.chop(1);  // the line end
                const QString path = QString::fromUtf8(line);
                socket->write("ok\n");
                socket->flush();
                socket->disconnectFromServer();
                emit handedOver(path);
            });
        }
    });
    return true;
}

}  // namespace mirelva::app
