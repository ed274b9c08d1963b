// The link between the player process and its window process, over a real
// socket pair: what a peer sends that is not a message is refused, and a
// peer that floods or stops reading is left, without blocking this side.

#include "core/link/message.h"
#include "platform/linkchannel.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tonebird;

namespace {

// The far end, written to by hand as a hostile window process would.
struct RawPeer {
    int fd = -1;
    ~RawPeer()
    {
        if (fd >= 0)
            ::close(fd);
    }
    void write(const QByteArray &bytes) const
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            QVERIFY(n > 0);
            done += n;
        }
    }
};

QByteArray frame(const QByteArray &payload)
{
    QByteArray head(4, Qt::Uninitialized);
    qToBigEndian(static_cast<quint32>(payload.size()), head.data());
    return head + payload;
}

} // namespace

class LinkChannelTest : public QObject {
    Q_OBJECT

private slots:
    void malformedMessagesAreRefusedOneByOne()
    {
        const SocketPair pair = makeSocketPair();
        QVERIFY(pair.ours >= 0);
        QVERIFY(isLocalStreamSocket(pair.ours));
        RawPeer peer{pair.theirs};
        LinkChannel channel(pair.ours);
        QSignalSpy received(&channel, &LinkChannel::received);
        QSignalSpy closed(&channel, &LinkChannel::closed);

        // Nothing counts before the peer greets in our version.
        peer.write(link::encode(link::hello()));
        peer.write(frame(QByteArray("\x1e\x00\x01", 3)));                      // Press without its number
        peer.write(frame(QByteArray("\x63\x00\x00", 3)));                      // no such kind
        peer.write(frame(QByteArray("\x1f\x02\x00\x7f\xff\xff\xfe", 7)));     // a title claiming 2 GiB
        peer.write(link::encode({link::Kind::Press, {}, {0}}));
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(channel.refused(), 3);
        QVERIFY(channel.isOpen());
        QCOMPARE(closed.size(), 0);
    }

    void aPeerWithoutOurGreetingIsLeft()
    {
        const SocketPair pair = makeSocketPair();
        RawPeer peer{pair.theirs};
        LinkChannel channel(pair.ours);
        QSignalSpy closed(&channel, &LinkChannel::closed);
        peer.write(link::encode({link::Kind::Hello, {QStringLiteral("tonebird-link")}, {link::kVersion + 1}}));
        QTRY_COMPARE(closed.size(), 1);
        QVERIFY(!channel.isGreeted());
    }

    void anOversizedFrameClosesTheLink()
    {
        const SocketPair pair = makeSocketPair();
        RawPeer peer{pair.theirs};
        LinkChannel channel(pair.ours);
        QSignalSpy received(&channel, &LinkChannel::received);
        QSignalSpy closed(&channel, &LinkChannel::closed);
        peer.write(link::encode(link::hello()));
        QByteArray head(4, Qt::Uninitialized);
        qToBigEndian(static_cast<quint32>(link::kMaxFrame + 1), head.data());
        peer.write(head + QByteArray(1024, 'x'));
        QTRY_COMPARE(closed.size(), 1);
        QCOMPARE(received.size(), 0);
        QVERIFY(!channel.isOpen());
    }

    // A window process that stops (SIGSTOP) reads nothing: sending never
    // waits for it, and past the bound the link is given up.
    void aPeerThatReadsNothingNeverBlocksTheSender()
    {
        const SocketPair pair = makeSocketPair();
        RawPeer peer{pair.theirs};
        LinkChannel channel(pair.ours);
        QSignalSpy closed(&channel, &LinkChannel::closed);
        const link::Message big{link::Kind::Navigate, {QString(link::kMaxText, QChar(u'页'))}, {}};
        int sent = 0;
        while (channel.send(big) && sent < 10000)
            ++sent;
        QVERIFY2(sent < 10000, "the queue has no bound");
        QVERIFY(sent * 16 * 1024 >= LinkChannel::kMaxQueued / 2);
        QCOMPARE(closed.size(), 1);
        QVERIFY(!channel.isOpen());
    }
};

QTEST_GUILESS_MAIN(LinkChannelTest)
#include "linkchannel_test.moc"
