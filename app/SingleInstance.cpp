#include "app/SingleInstance.h"

#include <unistd.h>

#include <QLocalSocket>

namespace mirelva::app {

QString SingleInstance::serverName() {
    return QStringLiteral("mirelvatalk-editor-%1").arg(::getuid());
}

bool SingleInstance::handOver(const QString& path) {
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(path.toUtf8() + '\n');
    socket.flush();
    // The receiver answers once it has the path, so it is not lost when this process ends.
    socket.waitForReadyRead(5000);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen() {
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(serverName())) {
        // A server left behind by a crashed editor: nobody answers on it, so it is replaced.
        QLocalServer::removeServer(serverName());
        if (!m_server.listen(serverName()))
            return false;
    }
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine())
                    return;
                const QString path = QString::fromUtf8(socket->readLine()).trimmed();
                socket->write("ok\n");
                socket->flush();
                socket->disconnectFromServer();
                emit handedOver(path);
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return true;
}

}  // namespace mirelva::app
