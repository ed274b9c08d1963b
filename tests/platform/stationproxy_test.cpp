// The engine's proxy with hostile requests: what it refuses before any byte
// reaches a host on this machine, what it relays for a station chosen here,
// and the bounds on what it reads. Only 127.0.0.1 is reached: the station
// "on the internet" is a documentation address nothing connects to, and no
// name is looked up (faults_reach_test covers names, in a namespace).

#include "platform/player/engineguard.h"
#include "platform/player/stationproxy.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace tonebird;

namespace {

// Accepts on 127.0.0.1 and keeps what every connection sent; answers each
// complete request with a small page.
class Canary : public QObject {
public:
    Canary()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    received += socket->readAll();
                    if (received.contains("\r\n\r\n")) {
                        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
                        socket->disconnectFromHost();
                    }
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

    // Accepted connections; a refused request leaves this at 0.
    int connections = 0;
    QByteArray received;

private:
    QTcpServer m_server;
};

// Sends `request` to the proxy and returns all it answered until it closed.
QByteArray ask(const StationProxy &proxy, const QByteArray &request)
{
    // The port comes from the proxy's own address, parsed as a URL.
    const QUrl url(QString::fromLatin1(proxy.address()));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(url.port()));
    // On failure the marker text fails the callers' startsWith checks.
    if (!socket.waitForConnected(5000))
        return "not connected";
    socket.write(request);
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    // Reads every 20 ms until the proxy closes or 15 s pass; the final readAll catches bytes that
    // arrived with the close.
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 15000) {
        QTest::qWait(20);
        answer += socket.readAll();
    }
    return answer + socket.readAll();
}

// connect() to 127.0.0.1:`port` from a thread named `name`: 0, or the errno.
int connectFrom(const char *name, quint16 port)
{
    int result = 0;
    std::thread thread([&] {
        pthread_setname_np(pthread_self(), name);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The address is copied into a generic sockaddr rather than cast.
        sockaddr generic{};
        std::memcpy(&generic, &address, sizeof address);
        result = ::connect(fd, &generic, sizeof address) == 0 ? 0 : errno;
        ::close(fd);
    });
    // Joining first means the thread's write to `result` is done before it is read.
    thread.join();
    return result;
}

} // namespace

class StationProxyTest : public QObject {
    Q_OBJECT
private slots:
    void refusesLocalHostsForAStationOnTheInternet_data();
    void refusesLocalHostsForAStationOnTheInternet();
    void malformedRequestsAreRefused_data();
    void malformedRequestsAreRefused();
    void aStationChosenHereReachesThisMachine();
    void theEngineGuardRefusesOnlyTheEnginesLocalConnections();
};

void StationProxyTest::refusesLocalHostsForAStationOnTheInternet_data()
{
    // PORT in each request is replaced with the canary's port.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");
    // Version, headers and a blank line, so each request is complete apart from its target.
    const QByteArray tail = " HTTP/1.1\r\nHost: x\r\nUser-Agent: t\r\n\r\n";
    // Loopback spelled several ways, a mapped IPv6 form, the name and two tunnels: all must get
    // 403.
    QTest::newRow("loopback") << QByteArray("GET http://127.0.0.1:PORT/secret") + tail << QByteArray("403");
    QTest::newRow("loopback, short form") << QByteArray("GET http://127.1:PORT/secret") + tail << QByteArray("403");
    QTest::newRow("loopback in hex") << QByteArray("GET http://0x7f000001:PORT/secret") + tail << QByteArray("403");
    QTest::newRow("mapped") << QByteArray("GET http://[::ffff:127.0.0.1]:PORT/secret") + tail << QByteArray("403");
    QTest::newRow("localhost") << QByteArray("GET http://localhost:PORT/secret") + tail << QByteArray("403");
    QTest::newRow("tunnel") << QByteArray("CONNECT 127.0.0.1:PORT") + tail << QByteArray("403");
    QTest::newRow("tunnel, mapped") << QByteArray("CONNECT [::ffff:127.0.0.1]:PORT") + tail << QByteArray("403");
}

void StationProxyTest::refusesLocalHostsForAStationOnTheInternet()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    // A live canary, so any connection that slipped through would be counted.
    Canary canary;
    StationProxy proxy;
    QVERIFY(!proxy.address().isEmpty());
    // The chosen station is not on this machine, so no local target is permitted.
    proxy.setStation(QStringLiteral("http://203.0.113.9/live.mp3"));
    const QByteArray answer = ask(proxy, request.replace("PORT", QByteArray::number(canary.port())));
    QVERIFY2(answer.startsWith("HTTP/1.1 " + status), answer.constData());
    // Gives a late connection 200 ms to show up before the counts are checked.
    QTest::qWait(200);
    QCOMPARE(canary.connections, 0);
    QVERIFY(canary.received.isEmpty());
}

void StationProxyTest::malformedRequestsAreRefused_data()
{
    // Each malformed request gets its status, here 400 or 431.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");
    QTest::newRow("no version") << QByteArray("GET http://127.0.0.1/\r\n\r\n") << QByteArray("400");
    QTest::newRow("other version") << QByteArray("GET http://127.0.0.1/ HTTP/2\r\n\r\n") << QByteArray("400");
    QTest::newRow("origin form") << QByteArray("GET /secret HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                                 << QByteArray("400");
    QTest::newRow("another scheme") << QByteArray("GET ftp://127.0.0.1/ HTTP/1.1\r\n\r\n") << QByteArray("400");
    QTest::newRow("user info") << QByteArray("GET http://a@127.0.0.1/ HTTP/1.1\r\n\r\n") << QByteArray("400");
    QTest::newRow("tunnel without port") << QByteArray("CONNECT 127.0.0.1 HTTP/1.1\r\n\r\n") << QByteArray("400");
    QTest::newRow("tunnel with a path") << QByteArray("CONNECT 127.0.0.1:80/x HTTP/1.1\r\n\r\n")
                                        << QByteArray("400");
    QTest::newRow("port out of range") << QByteArray("GET http://127.0.0.1:70000/ HTTP/1.1\r\n\r\n")
                                       << QByteArray("400");
    // A head that never ends, 40000 bytes past the request line, is refused with 431.
    QTest::newRow("endless head") << QByteArray("GET http://127.0.0.1/ HTTP/1.1\r\n") + QByteArray(40000, 'a')
                                  << QByteArray("431");
}

void StationProxyTest::malformedRequestsAreRefused()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    StationProxy proxy;
    proxy.setStation(QStringLiteral("http://127.0.0.1/live.mp3")); // even for a station here
    const QByteArray answer = ask(proxy, request);
    QVERIFY2(answer.startsWith("HTTP/1.1 " + status), answer.constData());
}

// A station on the canary itself may be relayed, both as a plain request and as a tunnel.
void StationProxyTest::aStationChosenHereReachesThisMachine()
{
    Canary canary;
    StationProxy proxy;
    const QByteArray port = QByteArray::number(canary.port());
    proxy.setStation(QStringLiteral("http://127.0.0.1:%1/live.mp3").arg(canary.port()));
    // An absolute-form target with a fragment, proxy credentials, keep-alive and a metadata
    // header.
    const QByteArray answer =
        ask(proxy, "GET http://127.0.0.1:" + port +
                       "/secret?a=1#frag HTTP/1.1\r\nHost: 127.0.0.1\r\nProxy-Authorization: Basic eDp5\r\n"
                       "Connection: keep-alive\r\nIcy-MetaData: 1\r\n\r\n");
    // The relayed answer ends with the canary's body.
    QVERIFY2(answer.endsWith("hello"), answer.constData());
    QCOMPARE(canary.connections, 1);
    // The server gets the path, the headers without the proxy's own, and one request only.
    QVERIFY2(canary.received.startsWith("GET /secret?a=1 HTTP/1.1\r\n"), canary.received.constData());
    QVERIFY(canary.received.contains("Icy-MetaData: 1\r\n"));
    // Connection is forced to close, and the proxy's own headers and keep-alive are gone.
    QVERIFY(canary.received.contains("Connection: close\r\n"));
    QVERIFY(!canary.received.contains("Proxy-"));
    QVERIFY(!canary.received.contains("keep-alive"));

    // A tunnel to it as well.
    canary.received.clear();
    const QUrl url(QString::fromLatin1(proxy.address()));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(url.port()));
    QVERIFY(socket.waitForConnected(5000));
    socket.write("CONNECT 127.0.0.1:" + port + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // Waits for the proxy's answer to the CONNECT.
    QTRY_VERIFY(socket.bytesAvailable() > 0);
    // Exactly the 200 line and nothing more, so no byte from the canary came before the tunnel
    // opened.
    QCOMPARE(socket.readAll(), QByteArray("HTTP/1.1 200 Connection established\r\n\r\n"));
    socket.write("GET /inside HTTP/1.1\r\n\r\n");
    // Bytes written into the tunnel reach the canary unchanged.
    QTRY_VERIFY(canary.received.startsWith("GET /inside HTTP/1.1\r\n"));
}

// Local connections are refused only from the engine's opening and reading threads, and only while
// the station is elsewhere.
void StationProxyTest::theEngineGuardRefusesOnlyTheEnginesLocalConnections()
{
    Canary canary;
    StationProxy proxy;
    // The proxy's port, which the reading threads may still reach.
    const quint16 proxyPort = static_cast<quint16>(QUrl(QString::fromLatin1(proxy.address())).port());
    proxy.setStation(QStringLiteral("http://203.0.113.9/live.mp3"));
    // The engine's opening and reading threads: refused, but for the proxy.
    QCOMPARE(connectFrom("mpv/opener", canary.port()), EACCES);
    QCOMPARE(connectFrom("mpv/demux", canary.port()), EACCES);
    QCOMPARE(connectFrom("mpv/demux", proxyPort), 0);
    // Every other thread, the engine's core and audio output included.
    QCOMPARE(connectFrom("worker", canary.port()), 0);
    QCOMPARE(connectFrom("mpv/ao", canary.port()), 0);
    // A station chosen here may reach this machine.
    proxy.setStation(QStringLiteral("http://127.0.0.1:%1/live.mp3").arg(canary.port()));
    QCOMPARE(connectFrom("mpv/demux", canary.port()), 0);
    // A station given by a host name also lets the reading threads reach this machine.
    proxy.setStation(QStringLiteral("http://nas.lan/live.mp3"));
    QCOMPARE(connectFrom("mpv/demux", canary.port()), 0);
}

QTEST_GUILESS_MAIN(StationProxyTest)
#include "stationproxy_test.moc"
