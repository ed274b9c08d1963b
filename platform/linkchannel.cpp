/*
 * Wraps an inherited socket descriptor in a QLocalSocket and turns its bytes into link messages.
 * takeBytes moves bytes from the socket into m_reader, up to kMaxTaken. readSoon queues a single
 * readFrames call, which pulls whole frames, requires the Hello greeting first, checks that each
 * kind belongs to the peer, and emits received. m_depth counts readFrames runs on the stack, so
 * event() can hold back a DeferredDelete until they unwind. Closing goes through end, which runs
 * its body only once, logs pending refusals and emits closed.
 */
#include "platform/linkchannel.h"

#include "core/logging.h"

#include <QEvent>
#include <QLocalSocket>
#include <QPointer>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonebird {

SocketPair makeSocketPair()
{
    int fds[2] = {-1, -1};
    // SOCK_CLOEXEC is set when the sockets are created, so neither end slips into a program exec'd
    // before keepOnExec runs.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return {};
    return {fds[0], fds[1]};
}

bool keepOnExec(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    // Only FD_CLOEXEC is cleared; the descriptor's other flags are kept.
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
    // Each check needs the one before it: a socket, then the stream type, then the local address
    // family; any failure gives false.
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM
           && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &addressLength) == 0
           && address.ss_family == AF_UNIX;
}

LinkChannel::LinkChannel(int fd, Peer peer, QObject *parent)
    : QObject(parent), m_socket(new QLocalSocket(this)), m_peer(peer), m_refusedLog(new QTimer(this))
{
    m_refusedLog->setSingleShot(true);
    m_refusedLog->setInterval(kRefusedLogMs);
    connect(m_refusedLog, &QTimer::timeout, this, &LinkChannel::logRefused);
    connect(m_socket, &QLocalSocket::readyRead, this, &LinkChannel::readSoon);
    connect(m_socket, &QLocalSocket::disconnected, this, &LinkChannel::lost);
    connect(m_socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError error) {
        // OperationError reports an operation tried in a state that does not allow it, not a peer
        // that has gone.
        if (error != QLocalSocket::OperationError)
            lost();
    });
    // On failure no one owns the descriptor, so it is closed here; the channel starts closed and
    // never emits closed().
    if (!m_socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(fd);
        m_closed = true;
        return;
    }
    // What the peer sends is read from the socket as it is handled, not
    // piled up beside it.
    m_socket->setReadBufferSize(kMaxReadAhead);
    // Hello is queued before anything else, so the peer's first frame is the greeting it requires.
    send(link::hello());
}

LinkChannel::~LinkChannel()
{
    m_closed = true;
    logRefused();
    // Disconnecting first keeps abort() from calling lost() on an object that is being destroyed.
    m_socket->disconnect(this);
    m_socket->abort();
}

bool LinkChannel::event(QEvent *event)
{
    // Freed by a nested event loop that one of our own handlers runs: freed
    // once that handler has returned.
    if (event->type() == QEvent::DeferredDelete && m_depth > 0) {
        m_deleteWhenDone = true;
        return true;
    }
    return QObject::event(event);
}

bool LinkChannel::isOpen() const
{
    return !m_closed && !m_peerGone && m_socket->state() == QLocalSocket::ConnectedState;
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
    // Example: with 1,000,000 bytes still unwritten, a 100,000-byte frame would bring the total to
    // 1,100,000, past kMaxQueued's 1,048,576, so the link is closed.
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
    // abort() drops whatever is still queued; end() then marks the channel closed and emits
    // closed() once.
    m_socket->abort();
    end();
}

void LinkChannel::lost()
{
    // What the peer sent before it went is read first.
    if (m_closed || m_peerGone)
        return;
    // This is set before reading, so readFrames ends the link once the last whole frame has been
    // handled.
    m_peerGone = true;
    takeBytes();
    readSoon();
}

void LinkChannel::takeBytes()
{
    // Out of the socket, which drops what it holds once the peer is gone;
    // bounded: the rest waits in the socket, and the peer's writes wait.
    const qint64 room = kMaxTaken - m_reader.buffered();
    // room is zero or below when the reader already holds kMaxTaken; the bytes then stay in the
    // socket.
    if (room > 0 && m_socket->bytesAvailable() > 0)
        m_reader.feed(m_socket->read(room));
}

void LinkChannel::end()
{
    if (m_closed)
        return;
    m_closed = true;
    logRefused();
    emit closed();
}

void LinkChannel::refuse(const QString &why)
{
    ++m_refused;
    // The first refusal is logged at once; later ones are only counted, and the timer logs their
    // total at most once per kRefusedLogMs.
    if (m_refused == 1) {
        qCWarning(lcLink) << "refused a message:" << why;
        return;
    }
    ++m_refusedUnlogged;
    m_lastRefusal = why;
    if (!m_refusedLog->isActive())
        m_refusedLog->start();
}

void LinkChannel::logRefused()
{
    m_refusedLog->stop();
    if (m_refusedUnlogged == 0)
        return;
    qCWarning(lcLink) << "refused" << m_refusedUnlogged << "more messages, the last:" << m_lastRefusal;
    m_refusedUnlogged = 0;
}

void LinkChannel::readSoon()
{
    if (m_closed)
        return;
    takeBytes();
    // Bytes are still taken now, but only one readFrames is ever queued at a time.
    if (m_readQueued)
        return;
    m_readQueued = true;
    QMetaObject::invokeMethod(this, &LinkChannel::readFrames, Qt::QueuedConnection);
}

void LinkChannel::readFrames()
{
    m_readQueued = false;
    if (m_closed || m_deleteWhenDone)
        return;
    // A handler may delete the channel outright: then nothing of it is
    // touched again.
    const QPointer<LinkChannel> self(this);
    ++m_depth;
    for (;;) {
        if (m_closed || m_deleteWhenDone)
            break;
        // Bytes that came meanwhile (while a handler ran) are read too.
        takeBytes();
        link::Message message;
        QString why;
        const link::FrameReader::Status status = m_reader.next(message, &why);
        if (status == link::FrameReader::Status::NeedMore) {
            // The reader needs more, yet the socket still holds bytes and the reader has room, so
            // the loop goes round and takeBytes feeds them in.
            if (m_socket->bytesAvailable() > 0 && m_reader.buffered() < kMaxTaken)
                continue;
            if (m_peerGone)
                end();
            break;
        }
        if (status == link::FrameReader::Status::Refused) {
            refuse(why);
            continue;
        }
        if (status == link::FrameReader::Status::Broken) {
            ++m_refused;
            qCWarning(lcLink) << "refused the link:" << why;
            close();
            break;
        }
        if (!m_greeted) {
            if (!link::isHello(message)) {
                qCWarning(lcLink) << "refused the link: no greeting in our version";
                close();
                break;
            }
            m_greeted = true;
            emit greeted();
            // A handler of greeted() may have deleted the channel; if so, it returns without
            // touching any member.
            if (!self)
                return;
            continue;
        }
        // A Hello that comes after the greeting is ignored.
        if (message.kind == link::Kind::Hello)
            continue;
        if (link::sentByWindow(message.kind) != (m_peer == Peer::Window)) {
            refuse(QStringLiteral("kind %1 is not the other side's to send").arg(int(message.kind)));
            continue;
        }
        emit received(message);
        if (!self)
            return;
    }
    --m_depth;
    // A deleteLater held back during a handler is issued again once the outermost run has unwound.
    if (m_depth == 0 && m_deleteWhenDone)
        deleteLater();
}

} // namespace tonebird
