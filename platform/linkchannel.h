#pragma once

#include "core/link/message.h"

#include <QObject>
#include <QTimer>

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
// wrong shape, or of a kind the peer does not send, are refused and counted:
// the first is logged, then how many more at most once every few seconds.
//
// Frames are read from the event loop, never inside the socket's own
// notification, and every whole frame is read: a handler that runs a
// nested event loop (a box) goes on hearing the peer, and once it returns
// the rest is read. The channel is never freed while one of its handlers
// runs: a deleteLater() then waits until the handler has returned.
class LinkChannel final : public QObject {
    Q_OBJECT
public:
    // Who is at the other end: what it may send.
    enum class Peer { Window, Player };

    static constexpr qint64 kMaxQueued = 1024 * 1024;
    // Bytes the socket reads ahead of what has been taken, and bytes taken
    // ahead of what has been handled.
    static constexpr qint64 kMaxReadAhead = 4 * link::kMaxFrame;
    static constexpr qint64 kMaxTaken = 4 * link::kMaxFrame;
    // Refused messages are logged at most this often.
    static constexpr int kRefusedLogMs = 5000;

    // Takes over `fd`, a connected local stream socket, and says Hello.
    LinkChannel(int fd, Peer peer, QObject *parent = nullptr);
    ~LinkChannel() override;

    bool isOpen() const;
    // True once the peer said Hello in our version.
    bool isGreeted() const { return m_greeted; }
    // False when the link is closed, or is closed now because the peer
    // does not take what is sent.
    bool send(const link::Message &message);
    template <typename Typed>
        requires requires(const Typed &t) { t.message(); }
    bool send(const Typed &typed)
    {
        return send(typed.message());
    }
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

protected:
    bool event(QEvent *event) override;

private:
    void readSoon();
    void takeBytes();
    void readFrames();
    void lost();
    void end();
    void refuse(const QString &why);
    void logRefused();

    QLocalSocket *m_socket = nullptr;
    Peer m_peer;
    link::FrameReader m_reader;
    bool m_greeted = false;
    bool m_closed = false;
    bool m_peerGone = false;
    bool m_readQueued = false;
    // Handlers of this channel on the stack now.
    int m_depth = 0;
    bool m_deleteWhenDone = false;
    int m_refused = 0;
    int m_refusedUnlogged = 0;
    QString m_lastRefusal;
    QTimer *m_refusedLog = nullptr;
};

} // namespace tonebird
