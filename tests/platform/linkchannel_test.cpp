// The link between the player process and its window process, over a real
// socket pair: what a peer sends that is not a message is refused, and a
// peer that floods or stops reading is left, without blocking this side.

#include "core/link/message.h"
#include "platform/linkchannel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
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
        LinkChannel channel(pair.ours, LinkChannel::Peer::Window);
        QSignalSpy received(&channel, &LinkChannel::received);
        QSignalSpy closed(&channel, &LinkChannel::closed);

        // Nothing counts before the peer greets in our version.
        peer.write(link::encode(link::hello()));
        peer.write(frame(QByteArray("\x1e\x00\x01", 3)));                      // Press without its number
        peer.write(frame(QByteArray("\x63\x00\x00", 3)));                      // no such kind
        peer.write(frame(QByteArray("\x1f\x02\x00\x7f\xff\xff\xfe", 7)));     // a title claiming 2 GiB
        peer.write(link::encode({link::Kind::Navigate, {QStringLiteral("x")}, {}})); // the player's to send
        peer.write(link::encode({link::Kind::Press, {}, {0}}));
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(channel.refused(), 4);
        QVERIFY(channel.isOpen());
        QCOMPARE(closed.size(), 0);
    }

    void aPeerWithoutOurGreetingIsLeft()
    {
        const SocketPair pair = makeSocketPair();
        RawPeer peer{pair.theirs};
        LinkChannel channel(pair.ours, LinkChannel::Peer::Window);
        QSignalSpy closed(&channel, &LinkChannel::closed);
        peer.write(link::encode({link::Kind::Hello, {QStringLiteral("tonebird-link")}, {link::kVersion + 1}}));
        QTRY_COMPARE(closed.size(), 1);
        QVERIFY(!channel.isGreeted());
    }

    void anOversizedFrameClosesTheLink()
    {
        const SocketPair pair = makeSocketPair();
        RawPeer peer{pair.theirs};
        LinkChannel channel(pair.ours, LinkChannel::Peer::Window);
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
        LinkChannel channel(pair.ours, LinkChannel::Peer::Window);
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

    // A handler that runs an event loop of its own (as a box does) goes on
    // hearing the peer: what comes meanwhile is delivered then, in order,
    // and what is left once it returns is read too.
    void aHandlerInANestedLoopStillHearsThePeer()
    {
        const SocketPair pair = makeSocketPair();
        RawPeer peer{pair.theirs};
        LinkChannel channel(pair.ours, LinkChannel::Peer::Window);
        QList<qint64> got;
        QList<qint64> gotInsideLoop;
        bool inLoop = false;
        connect(&channel, &LinkChannel::received, this, [&](const link::Message &m) {
            got << m.numbers.value(1);
            if (inLoop)
                gotInsideLoop << m.numbers.value(1);
            if (got.size() != 1)
                return;
            inLoop = true;
            QEventLoop loop;
            // More frames come while the loop runs, then the loop ends.
            QTimer::singleShot(50, [&] {
                for (int i = 1; i <= 5; ++i)
                    peer.write(link::encode(link::PlacedMessage{QRect(0, i, 500, 550)}));
            });
            QTimer::singleShot(200, [&] {
                for (int i = 6; i <= 8; ++i)
                    peer.write(link::encode(link::PlacedMessage{QRect(0, i, 500, 550)}));
                loop.quit();
            });
            loop.exec();
            inLoop = false;
        });
        peer.write(link::encode(link::hello()) + link::encode(link::PlacedMessage{QRect(0, 0, 500, 550)}));
        QTRY_COMPARE(got.size(), 9);
        QCOMPARE(got, (QList<qint64>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
        QVERIFY2(gotInsideLoop.size() >= 5, "the link was deaf while the handler's loop ran");
    }

    // The peer ends while a handler's loop runs, and the owner lets the
    // channel go (deleteLater, as the window host does when the process
    // ends): the channel lives until the handler has returned, then goes.
    // Run under valgrind too: nothing is read after it is freed.
    void thePeerEndingInsideAHandlerFreesNothingUnderIt()
    {
        const SocketPair pair = makeSocketPair();
        auto *peer = new RawPeer{pair.theirs};
        QPointer<LinkChannel> channel = new LinkChannel(pair.ours, LinkChannel::Peer::Window);
        int received = 0;
        bool aliveAfterLoop = false;
        connect(channel, &LinkChannel::closed, this, [&] { channel->deleteLater(); });
        connect(channel, &LinkChannel::received, this, [&](const link::Message &) {
            if (++received != 1)
                return;
            QEventLoop loop;
            QTimer::singleShot(20, [&] { delete peer; peer = nullptr; });
            QTimer::singleShot(300, &loop, &QEventLoop::quit);
            loop.exec();
            aliveAfterLoop = !channel.isNull();
        });
        // Frames behind the first: read after the handler returns, if at all,
        // never from freed memory.
        QByteArray bytes = link::encode(link::hello());
        for (int i = 0; i < 50; ++i)
            bytes += link::encode(link::PressMessage{Control::Play});
        peer->write(bytes);
        QTRY_VERIFY(channel.isNull());
        QVERIFY(aliveAfterLoop);
        QVERIFY(received >= 1);
        delete peer;
    }

    // The frames a peer sends before it goes are all read.
    void framesBeforeThePeerEndsAreRead()
    {
        const SocketPair pair = makeSocketPair();
        auto *peer = new RawPeer{pair.theirs};
        LinkChannel channel(pair.ours, LinkChannel::Peer::Window);
        QSignalSpy received(&channel, &LinkChannel::received);
        QSignalSpy closed(&channel, &LinkChannel::closed);
        QByteArray bytes = link::encode(link::hello());
        for (int i = 0; i < 3; ++i)
            bytes += link::encode(link::PressMessage{Control::Stop});
        bytes += link::encode(link::ClosedMessage{});
        peer->write(bytes);
        delete peer;
        QTRY_COMPARE(closed.size(), 1);
        QCOMPARE(received.size(), 4);
    }

    // A flood far beyond what is read ahead: every frame is delivered, in
    // order, and the read-ahead stays bounded.
    void aFloodIsReadWhole()
    {
        const SocketPair pair = makeSocketPair();
        RawPeer peer{pair.theirs};
        LinkChannel channel(pair.ours, LinkChannel::Peer::Window);
        constexpr int kFrames = 60000;
        int next = 0;
        bool inOrder = true;
        connect(&channel, &LinkChannel::received, this, [&](const link::Message &m) {
            inOrder = inOrder && m.numbers.value(1) == next;
            ++next;
        });
        QByteArray bytes = link::encode(link::hello());
        for (int i = 0; i < kFrames; ++i)
            bytes += link::encode(link::PlacedMessage{QRect(0, i, 500, 550)});
        QVERIFY(bytes.size() > 2 * (LinkChannel::kMaxReadAhead + LinkChannel::kMaxTaken));
        // Written from the event loop in pieces, as the socket takes them.
        ::fcntl(peer.fd, F_SETFL, ::fcntl(peer.fd, F_GETFL) | O_NONBLOCK);
        qsizetype written = 0;
        QTimer writer;
        connect(&writer, &QTimer::timeout, this, [&] {
            while (written < bytes.size()) {
                const ssize_t n = ::write(peer.fd, bytes.constData() + written, size_t(bytes.size() - written));
                if (n <= 0)
                    break;
                written += n;
            }
        });
        writer.start(1);
        QTRY_COMPARE_WITH_TIMEOUT(next, kFrames, 30000);
        QVERIFY(inOrder);
        QVERIFY(channel.isOpen());
    }

    // A peer that sends refused frames by the thousand: each is counted,
    // and the log holds a line for the first and a count, not a line each.
    void refusedFramesAreCountedNotLoggedOneByOne()
    {
        static int warnings = 0;
        warnings = 0;
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &, const QString &) {
                if (type == QtWarningMsg)
                    ++warnings;
            });
        {
            const SocketPair pair = makeSocketPair();
            RawPeer peer{pair.theirs};
            LinkChannel channel(pair.ours, LinkChannel::Peer::Window);
            QSignalSpy received(&channel, &LinkChannel::received);
            QByteArray bytes = link::encode(link::hello());
            for (int i = 0; i < 5000; ++i)
                bytes += frame(QByteArray("\x63\x00\x00", 3));
            bytes += link::encode(link::PressMessage{Control::Play});
            peer.write(bytes);
            QTRY_COMPARE(received.size(), 1);
            QCOMPARE(channel.refused(), 5000);
        } // closed: the count so far is logged
        qInstallMessageHandler(previous);
        QVERIFY2(warnings >= 1 && warnings <= 3, qPrintable(QString::number(warnings)));
    }
};

QTEST_GUILESS_MAIN(LinkChannelTest)
#include "linkchannel_test.moc"
