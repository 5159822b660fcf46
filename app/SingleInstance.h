// One editor per user: a second start hands its file to the running editor over a local
// socket and ends.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace mirelva::app {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // The server name, per user.
    static QString serverName();
    // Hands `path` (may be empty) to a running editor; true when one took it.
    static bool handOver(const QString& path);

    // Starts listening as the running editor; false when that is not possible.
    bool listen();

  signals:
    // A second start asked to be brought to the front and to open `path` (empty: nothing).
    void handedOver(const QString& path);

  private:
    QLocalServer m_server;
};

}  // namespace mirelva::app
