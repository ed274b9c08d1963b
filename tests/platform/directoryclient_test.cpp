// The station directory's client against servers on 127.0.0.1: the order of
// the servers it is given, the next one after a failure, what it says, and
// the bounds on what comes back.

#include "core/settings/keys.h"
#include "platform/player/directoryclient.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace tonebird;

namespace {

// A one-trick HTTP server: every request gets `answer` (raw bytes, headers
// included), or nothing at all when it is empty. It keeps the requests, and
// counts the connections the client closed.
class FakeServer : public QObject {
public:
    explicit FakeServer(QByteArray answer) : m_answer(std::move(answer))
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, this, [this] { ++closed; });
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_buffer[socket] += socket->readAll();
                    if (!m_buffer[socket].contains("\r\n\r\n"))
                        return;
                    requests.append(m_buffer.take(socket));
                    if (!m_answer.isEmpty()) {
                        socket->write(m_answer);
                        socket->disconnectFromHost();
                    }
                });
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    QList<QByteArray> requests;
    int closed = 0;

private:
    QTcpServer m_server;
    QByteArray m_answer;
    QHash<QTcpSocket *, QByteArray> m_buffer;
};

QByteArray http(const QByteArray &body, const QByteArray &status = "200 OK")
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

const QByteArray kFound = R"([{"name":"Good FM","url":"http://10.0.0.7/live","lastcheckok":1,
    "stationuuid":"96062a7b-0601-11e8-ae97-52543be04c81"}])";

// Bound, never listened on, and kept while the test runs: a connection is
// refused, and no server of a test running beside this one gets the port.
QString refusedBase()
{
    auto *held = new QTcpSocket(QCoreApplication::instance());
    held->bind(QHostAddress::LocalHost, 0);
    return QStringLiteral("http://127.0.0.1:%1").arg(held->localPort());
}

// Runs one lookup to its end (the client's own time bound ends every one).
DirectoryResult lookUp(DirectoryClient &client, const QString &path = QStringLiteral("/json/stations/search?name=x"))
{
    std::optional<DirectoryResult> result;
    client.lookup(path, [&result](const DirectoryResult &r) { result = r; });
    while (!result)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    return *result;
}

} // namespace

class DirectoryClientTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { qunsetenv(DirectoryClient::kEnvironmentVariable); }

    void theNextServerAnswersWhenTheFirstFails_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::newRow("refused") << QByteArray();
        QTest::newRow("garbage") << http("<html>gateway</html>");
        QTest::newRow("server error") << http("[]", "500 Internal Server Error");
        QTest::newRow("too large") << http(QByteArray(2 * 1024 * 1024, ' ') + "[]");
        QTest::newRow("silent") << QByteArray("-"); // a server that never answers
    }
    void theNextServerAnswersWhenTheFirstFails()
    {
        QFETCH(QByteArray, first);
        FakeServer bad(first == "-" ? QByteArray() : first);
        FakeServer good(http(kFound));
        const QString firstBase = first.isEmpty() ? refusedBase() : bad.base();
        qputenv(DirectoryClient::kEnvironmentVariable, (firstBase + QStringLiteral("  ") + good.base() + u'/').toUtf8());
        DirectoryClient client({});
        const DirectoryResult result = lookUp(client);
        QCOMPARE(result.outcome, DirectoryResult::Outcome::Answered);
        QCOMPARE(result.server, good.base());
        QCOMPARE(result.entries.size(), 1);
        // A directory in this network may name streams in it.
        QCOMPARE(result.entries.at(0).url, QStringLiteral("http://10.0.0.7/live"));
        QCOMPARE(good.requests.size(), 1);
        const QByteArray request = good.requests.at(0);
        QVERIFY2(request.startsWith("GET /json/stations/search?name=x HTTP/1.1\r\n"), request.constData());
        QVERIFY2(request.contains("\r\nUser-Agent: Tonebird/"), request.constData());
    }

    void withoutAnyAnswerItSaysWhy()
    {
        FakeServer garbage(http("nonsense"));
        qputenv(DirectoryClient::kEnvironmentVariable, (refusedBase() + QStringLiteral(" ") + refusedBase()).toUtf8());
        DirectoryClient offline({});
        QCOMPARE(lookUp(offline).outcome, DirectoryResult::Outcome::Offline);

        qputenv(DirectoryClient::kEnvironmentVariable, garbage.base().toUtf8());
        DirectoryClient failed({});
        const DirectoryResult result = lookUp(failed);
        QCOMPARE(result.outcome, DirectoryResult::Outcome::Failed);
        QVERIFY(result.entries.isEmpty());
    }

    void aCancelledLookupNeverAnswers()
    {
        FakeServer silent({});
        FakeServer good(http(kFound));

        // Cancelled while the server is silent: the question is withdrawn at
        // once, and no answer comes, not even once the silence would have
        // ended the lookup.
        qputenv(DirectoryClient::kEnvironmentVariable, silent.base().toUtf8());
        DirectoryClient cancelled({});
        int cancelledAnswers = 0;
        cancelled.lookup(QStringLiteral("/json/stations/search?name=a"),
                         [&cancelledAnswers](const DirectoryResult &) { ++cancelledAnswers; });
        QTRY_COMPARE(silent.requests.size(), 1);
        cancelled.cancel();
        // Well before the client's own bound on the silence would close it.
        QTRY_COMPARE_WITH_TIMEOUT(silent.closed, 1, DirectoryClient::kServerSilenceMs / 2);

        // A new lookup replaces the one in flight as well.
        qputenv(DirectoryClient::kEnvironmentVariable, good.base().toUtf8());
        DirectoryClient replaced({});
        int answers = 0;
        replaced.lookup(QStringLiteral("/json/stations/search?name=b"), [&answers](const DirectoryResult &) { answers += 10; });
        replaced.lookup(QStringLiteral("/json/stations/search?name=c"), [&answers](const DirectoryResult &) { answers += 100; });
        QTRY_COMPARE(answers, 100);

        QTest::qWait(DirectoryClient::kServerSilenceMs + 1000);
        QCOMPARE(cancelledAnswers, 0);
        QCOMPARE(silent.requests.size(), 1);
        QCOMPARE(answers, 100);
    }

    void theSettingNamesServersWhenTheEnvironmentDoesNot()
    {
        FakeServer good(http(kFound));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("tonebird.conf"));
        const SettingsFile settings(file);
        QVERIFY(settings.setValue(settings::kDirectoryServers, good.base()));
        DirectoryClient client(settings);
        QCOMPARE(client.configuredServers(), QStringList{good.base()});
        QCOMPARE(lookUp(client).server, good.base());

        // A click goes to the server that answered, and nothing waits for it.
        client.notify(good.base(), QStringLiteral("/json/url/96062a7b-0601-11e8-ae97-52543be04c81"));
        QTRY_COMPARE(good.requests.size(), 2);
        QVERIFY(good.requests.at(1).startsWith("GET /json/url/96062a7b-0601-11e8-ae97-52543be04c81 "));
        // Never to an address that is not a server's.
        client.notify(QStringLiteral("file:///etc"), QStringLiteral("/passwd"));
    }
};

QTEST_GUILESS_MAIN(DirectoryClientTest)
#include "directoryclient_test.moc"
