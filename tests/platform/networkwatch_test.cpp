// What the desktop says of the network: NetworkManager stood in for by
// python3-dbusmock on a private bus that the test names as the system bus.

#include "platform/player/networkwatch.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace tonebird;

namespace {

// NetworkManager's global states.
constexpr uint kDisconnected = 20;
constexpr uint kConnectedGlobal = 70;

// Asks the process to end with SIGTERM, then kills it if it has not finished within 5 s, and waits
// again so it is reaped. A process that never started, or has already ended, is left alone.
void endProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(5000);
}

} // namespace

class NetworkWatchTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void withoutNetworkManagerTheNetworkCountsAsThere();
    void followsNetworkManagersState();

private:
    bool setState(uint state);

    // The private dbus-daemon whose address is set as the system bus in initTestCase.
    QProcess m_bus;
    // The NetworkManager mock, started only in followsNetworkManagersState and ended in
    // cleanupTestCase.
    QProcess m_manager;
};

void NetworkWatchTest::initTestCase()
{
    // Named before the first use of the system bus.
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    QVERIFY2(m_bus.waitForStarted(10000), "dbus-daemon is needed (scripts/install-deps.sh --tests)");
    QVERIFY(m_bus.waitForReadyRead(10000));
    // With --print-address, the first line dbus-daemon writes is its address; trimmed drops the
    // newline.
    const QByteArray address = m_bus.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
}

void NetworkWatchTest::cleanupTestCase()
{
    endProcess(m_manager);
    // The mock goes before the bus it is connected to.
    endProcess(m_bus);
}

void NetworkWatchTest::withoutNetworkManagerTheNetworkCountsAsThere()
{
    // No mock runs yet, since this slot is declared first and QtTest runs slots in that order. No
    // one owns the NetworkManager name, so the watch does not answer, yet it still reports the
    // network as there.
    NetworkWatch watch;
    QVERIFY(!watch.answers());
    QVERIFY(watch.online());
}

bool NetworkWatchTest::setState(uint state)
{
    QDBusInterface mock(QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("/org/freedesktop/NetworkManager"),
                        QStringLiteral("org.freedesktop.DBus.Mock"), QDBusConnection::systemBus());
    // SetGlobalConnectionState belongs to the mock's control interface. An error reply, such as an
    // unknown method or a missing service, makes this return false.
    const QDBusMessage reply = mock.call(QStringLiteral("SetGlobalConnectionState"), state);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void NetworkWatchTest::followsNetworkManagersState()
{
    m_manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Debian's own Python, which has python3-dbusmock.
    m_manager.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                                                QStringLiteral("--template"), QStringLiteral("networkmanager")});
    QVERIFY2(m_manager.waitForStarted(10000), "python3-dbusmock is needed (scripts/install-deps.sh --tests)");
    QDBusConnection bus = QDBusConnection::systemBus();
    QVERIFY(bus.isConnected());
    QTRY_VERIFY_WITH_TIMEOUT(bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.NetworkManager"))
                                 || m_manager.state() == QProcess::NotRunning,
                             20000);
    QVERIFY2(m_manager.state() == QProcess::Running, "the stand-in NetworkManager ended");

    NetworkWatch watch;
    QVERIFY(watch.answers());
    QVERIFY(watch.online());
    // The spy is attached after the first check, so it counts only the two changes made below.
    QSignalSpy changes(&watch, &NetworkWatch::onlineChanged);

    QVERIFY(setState(kDisconnected));
    QTRY_VERIFY_WITH_TIMEOUT(!watch.online(), 10000);
    // Exactly one signal: the watch reports a change once and does not repeat it.
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.at(0).at(0).toBool(), false);

    QVERIFY(setState(kConnectedGlobal));
    QTRY_VERIFY_WITH_TIMEOUT(watch.online(), 10000);
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.at(1).at(0).toBool(), true);
}

QTEST_GUILESS_MAIN(NetworkWatchTest)
#include "networkwatch_test.moc"
