#include "platform/singleinstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace tonebird {

namespace {

constexpr int kWaitMs = 1500;

} // namespace

SingleInstance::SingleInstance(const QString &name, QObject *parent) : QObject(parent)
{
    // A full path keeps players of different users, and of test runs with
    // their own runtime folder, apart.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    m_name = dir + u'/' + name + u'-' + QString::number(getuid()) + QStringLiteral(".sock");
}

bool SingleInstance::becomePrimary()
{
    QLocalSocket probe;
    probe.connectToServer(m_name);
    if (probe.waitForConnected(kWaitMs))
        return false;

    // Nobody answers: whatever socket file is left belongs to a player that died.
    QLocalServer::removeServer(m_name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name))
        return true; // run anyway: a player that cannot guard is better than none
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *s = m_server->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (s->readAll().contains("show"))
                    emit activationRequested();
                s->disconnectFromServer();
            });
        }
    });
    return true;
}

bool SingleInstance::signalPrimary()
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(kWaitMs))
        return false;
    socket.write("show\n");
    socket.flush();
    socket.waitForBytesWritten(kWaitMs);
    socket.waitForDisconnected(kWaitMs);
    return true;
}

} // namespace tonebird
