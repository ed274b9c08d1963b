#pragma once

#include "core/link/message.h"

#include <QObject>

class QLocalSocket;

namespace tonebird {

// A pair of connected local stream sockets that nothing in the file system
// names: one end for this process, one for a child to inherit. Both are
// closed on exec until a child is let to keep its end (keepOnExec); -1, -1
// when the system gives none.
struct SocketPair {
    int ours = -1;
    int theirs = -1;
};
SocketPair makeSocketPair();
// Lets the end `fd` pass into a program this process execs (after fork, in the child).
bool keepOnExec(int fd);
// True when `fd` is a connected local stream socket.
bool isLocalStreamSocket(int fd);

// One end of the link between the player process and its window process.
// Messages go out without waiting: what the peer has not taken stays queued,
// up to a bound; a peer that lets more pile up (stopped, or hung) is left,
// and so is one that sends a frame too long to be a message. Messages of a
// wrong shape are refused and logged, one by one.
class LinkChannel final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxQueued = 1024 * 1024;

    // Takes over `fd`, a connected local stream socket, and says Hello.
    explicit LinkChannel(int fd, QObject *parent = nullptr);
    ~LinkChannel() override;

    bool isOpen() const;
    // True once the peer said Hello in our version.
    bool isGreeted() const { return m_greeted; }
    // False when the link is closed, or is closed now because the peer
    // does not take what is sent.
    bool send(const link::Message &message);
    void close();
    // Hands what is queued to the system now, as far as it takes it
    // without waiting (before the event loop ends).
    void flush();
    // Messages refused since the link opened.
    int refused() const { return m_refused; }

signals:
    void greeted();
    void received(const tonebird::link::Message &message);
    void closed();

private:
    void readFrames();
    void lost();

    QLocalSocket *m_socket = nullptr;
    link::FrameReader m_reader;
    bool m_greeted = false;
    bool m_closed = false;
    int m_refused = 0;
};

} // namespace tonebird
