#include "platform/linkchannel.h"

#include "core/logging.h"

#include <QLocalSocket>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonebird {

SocketPair makeSocketPair()
{
    int fds[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return {};
    return {fds[0], fds[1]};
}

bool keepOnExec(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) == 0;
}

bool isLocalStreamSocket(int fd)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
        return false;
    int type = 0;
    socklen_t length = sizeof type;
    sockaddr_storage address {};
    socklen_t addressLength = sizeof address;
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM
           && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &addressLength) == 0
           && address.ss_family == AF_UNIX;
}

LinkChannel::LinkChannel(int fd, QObject *parent) : QObject(parent), m_socket(new QLocalSocket(this))
{
    connect(m_socket, &QLocalSocket::readyRead, this, &LinkChannel::readFrames);
    connect(m_socket, &QLocalSocket::disconnected, this, &LinkChannel::lost);
    connect(m_socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError error) {
        if (error != QLocalSocket::OperationError)
            lost();
    });
    if (!m_socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(fd);
        m_closed = true;
        return;
    }
    send(link::hello());
}

LinkChannel::~LinkChannel()
{
    m_closed = true;
    m_socket->disconnect(this);
    m_socket->abort();
}

bool LinkChannel::isOpen() const
{
    return !m_closed && m_socket->state() == QLocalSocket::ConnectedState;
}

bool LinkChannel::send(const link::Message &message)
{
    if (!isOpen())
        return false;
    const QByteArray frame = link::encode(message);
    if (frame.isEmpty()) {
        qCWarning(lcLink) << "not sent: a message of kind" << int(message.kind) << "without its shape";
        return false;
    }
    if (m_socket->bytesToWrite() + frame.size() > kMaxQueued) {
        qCWarning(lcLink) << "the other process takes nothing: the link is closed";
        close();
        return false;
    }
    m_socket->write(frame);
    return true;
}

void LinkChannel::flush()
{
    if (isOpen())
        m_socket->flush();
}

void LinkChannel::close()
{
    if (m_closed)
        return;
    m_socket->abort();
    lost();
}

void LinkChannel::lost()
{
    if (m_closed)
        return;
    m_closed = true;
    emit closed();
}

void LinkChannel::readFrames()
{
    m_reader.feed(m_socket->readAll());
    for (;;) {
        link::Message message;
        QString why;
        switch (m_reader.next(message, &why)) {
        case link::FrameReader::Status::NeedMore:
            return;
        case link::FrameReader::Status::Refused:
            ++m_refused;
            qCWarning(lcLink) << "refused a message:" << why;
            continue;
        case link::FrameReader::Status::Broken:
            ++m_refused;
            qCWarning(lcLink) << "refused the link:" << why;
            close();
            return;
        case link::FrameReader::Status::Message:
            break;
        }
        if (!m_greeted) {
            if (!link::isHello(message)) {
                qCWarning(lcLink) << "refused the link: no greeting in our version";
                close();
                return;
            }
            m_greeted = true;
            emit greeted();
            continue;
        }
        if (message.kind == link::Kind::Hello)
            continue;
        emit received(message);
        if (m_closed)
            return;
    }
}

} // namespace tonebird
