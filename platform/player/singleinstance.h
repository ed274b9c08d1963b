#pragma once

#include "core/panel/remotecommand.h"

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace tonebird {

// One running player per user. The first start listens on a local socket in
// a folder only this user can reach (the runtime folder, else a private
// folder of ours in the temporary folder); a later start asks it to show its
// window, or hands it a command (see RemoteCommand). Both ends check that the other runs as the same user. Without such
// a folder, or when the socket's path is taken by another user, the player
// runs unguarded: a player that cannot guard is better than none.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString &name, QObject *parent = nullptr);

    // True when this process is the one that runs.
    bool becomePrimary();
    // From a later start: asks the running one to show itself, and waits a
    // few seconds for it to confirm. False when it could not be reached or
    // did not answer; failureMessage() then says so.
    bool signalPrimary();
    // From a start with a command: hands `request` to the running player
    // without becoming one. False when no player runs, it could not be
    // reached or did not carry it out; failureMessage() then says so.
    bool sendToPrimary(const RemoteRequest &request);
    // Carries out the requests other than Show (which emits
    // activationRequested) and says why one failed, or what came of it,
    // for the later start to print; it opens no box. Set before the first
    // event is handled.
    using RequestHandler = std::function<RemoteAnswer(const RemoteRequest &)>;
    void setRequestHandler(RequestHandler handler);
    // Why the last signalPrimary() failed, for the terminal: a Chinese line,
    // then an English one, each ending in a line break. "" after success.
    QString failureMessage() const { return m_failure; }
    // After a sendToPrimary() that succeeded: what the running player said
    // came of it (one line, "" for nothing).
    QString note() const { return m_note; }
    // After a failed sendToPrimary(): true when no player was running.
    bool primaryAbsent() const { return m_absent; }
    // The socket's path; "" when running unguarded.
    QString socketPath() const { return m_name; }

signals:
    void activationRequested();

private:
    void acceptClients();
    void serve(QLocalSocket *client);
    void readRequest(QLocalSocket *client);
    bool send(const RemoteRequest &request, bool mayBeAbsent);

    QString m_name; // the socket's full path; empty when running unguarded
    QLocalServer *m_server = nullptr;
    int m_clients = 0; // clients being served now
    QString m_failure;
    QString m_note;
    bool m_absent = false;
    RequestHandler m_handler;
};

} // namespace tonebird
