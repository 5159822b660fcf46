// One editor per user and graphical session: a second start hands its file to the running
// editor over a local socket and ends. The socket lives in the user's private folder and its
// name carries the display, so editors on other displays, and other users, leave each other
// alone.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <string>

namespace mirelva::app {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // The graphical session this process shows its windows in: the Wayland socket on Wayland,
    // else the X display (":0.0" and "unix:0" count as ":0"), else the platform's name.
    static QString sessionName();
    // The socket of the editor of `session`; empty when the user has no private folder.
    static QString serverPath(const QString& session);

    // Hands `path` (may be empty) to the editor of `session`. True when it took it; false when
    // no editor listens, or when one does but is not this user's or does not answer within two
    // seconds, with the reason in `why` for those two.
    static bool handOver(const QString& session, const QString& path, std::string* why = nullptr);

    explicit SingleInstance(QString session = sessionName()) : m_session(std::move(session)) {}
    // Starts listening as the editor of the session; false when that is not possible.
    bool listen();

  signals:
    // A second start asked to be brought to the front and to open `path` (empty: nothing).
    void handedOver(const QString& path);

  private:
    QString m_session;
    QLocalServer m_server;
};

}  // namespace mirelva::app
