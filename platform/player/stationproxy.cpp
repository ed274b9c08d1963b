#include "platform/player/stationproxy.h"

#include "core/bridge/addresspolicy.h"
#include "core/logging.h"
#include "platform/player/engineguard.h"
#include "platform/player/hostjudge.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <optional>

namespace tonebird {

namespace {

// A request's head (request line and headers) is at most this long.
constexpr qsizetype kMaxRequestHead = 16 * 1024;
// What waits in memory per direction before reading pauses.
constexpr qint64 kRelayBuffer = 256 * 1024;
// Requests served at once; more are turned away.
constexpr int kMaxConnections = 32;
// How long a client may take to send its head, and a server to accept.
constexpr int kHeadTimeoutMs = 10000;
constexpr int kConnectTimeoutMs = 10000;

QByteArray statusReply(const QByteArray &status)
{
    return "HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// The host (ACE form, lower case) and port of "host:port" or "[v6]:port"
// written after "http://"; nullopt when it is no such thing.
std::optional<std::pair<QString, quint16>> hostAndPort(const QByteArray &authority, int defaultPort)
{
    if (authority.isEmpty() || authority.contains('@') || authority.contains('/'))
        return std::nullopt;
    const QUrl url(QStringLiteral("http://") + QString::fromLatin1(authority), QUrl::StrictMode);
    const int port = url.port(defaultPort);
    const QString host = url.host(QUrl::EncodeUnicode).toLower();
    if (!url.isValid() || host.isEmpty() || port <= 0 || port > 65535)
        return std::nullopt;
    return std::pair{host, static_cast<quint16>(port)};
}

} // namespace

// What the proxy knows of the station being played: its host and, once
// its first lookup was judged, whether it is local. The judgement holds
// while the station stays the same, so a name that later resolves
// elsewhere (a server that changes its DNS answer between requests) is
// judged against what the station was when it started.
struct StationJudgement {
    QMutex mutex;
    QString host;
    std::optional<bool> local;
};

namespace {

// One client connection: its request head, the check, then bytes both ways.
class Relay final : public QObject {
public:
    Relay(QTcpSocket *client, StationJudgement *station, QObject *parent)
        : QObject(parent), m_client(client), m_station(station)
    {
        m_client->setParent(this);
        m_client->setReadBufferSize(kRelayBuffer);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_upstream && m_upstream->state() != QAbstractSocket::ConnectedState)
                connectNext(); // this address took too long: the next one
            else
                finish();
        });
        m_timer.start(kHeadTimeoutMs);
        connect(m_client, &QTcpSocket::readyRead, this, [this] {
            if (m_relaying)
                pump(m_client, m_upstream);
            else if (!m_judging)
                readHead();
        });
        connect(m_client, &QTcpSocket::bytesWritten, this, [this] {
            if (m_relaying)
                pump(m_upstream, m_client);
        });
        connect(m_client, &QTcpSocket::disconnected, this, &Relay::finish);
        readHead();
    }

private:
    void readHead()
    {
        m_head += m_client->read(kMaxRequestHead + 1 - m_head.size());
        const qsizetype end = m_head.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_head.size() > kMaxRequestHead)
                reply("431 Request Header Fields Too Large");
            return;
        }
        m_timer.stop();
        const QByteArray rest = m_head.mid(end + 4);
        QList<QByteArray> lines = m_head.left(end).split('\n');
        for (QByteArray &line : lines) {
            if (line.endsWith('\r'))
                line.chop(1);
        }
        const QList<QByteArray> request = lines.takeFirst().split(' ');
        if (request.size() != 3 || !request[2].startsWith("HTTP/1.")) {
            reply("400 Bad Request");
            return;
        }
        const QByteArray &method = request[0];
        const QByteArray &target = request[1];
        const QByteArray &version = request[2];
        std::optional<std::pair<QString, quint16>> where;
        if (method == "CONNECT") {
            m_tunnel = true;
            where = hostAndPort(target, -1);
            m_forward = rest;
        } else if (target.size() > 7 && target.first(7).toLower() == "http://") {
            // The absolute form a proxy is sent; the server gets its path.
            const QByteArray afterScheme = target.mid(7);
            qsizetype slash = afterScheme.size();
            for (const char c : {'/', '?', '#'}) {
                const qsizetype at = afterScheme.indexOf(c);
                if (at >= 0 && at < slash)
                    slash = at;
            }
            where = hostAndPort(afterScheme.left(slash), 80);
            QByteArray path = afterScheme.mid(slash);
            if (const qsizetype hash = path.indexOf('#'); hash >= 0)
                path.truncate(hash);
            if (!path.startsWith('/'))
                path.prepend('/');
            m_forward = method + ' ' + path + ' ' + version + "\r\n";
            for (const QByteArray &line : std::as_const(lines)) {
                const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
                if (name.startsWith("proxy-") || name == "connection" || name == "keep-alive")
                    continue;
                m_forward += line + "\r\n";
            }
            // One request per connection: the next one is checked anew.
            m_forward += "Connection: close\r\n\r\n" + rest;
        } else {
            reply("400 Bad Request");
            return;
        }
        if (!where) {
            reply("400 Bad Request");
            return;
        }
        m_host = where->first;
        m_port = where->second;
        qCDebug(lcPlayer).noquote() << "proxy: request for" << m_host;
        m_judging = true;
        // An address needs no lookup: judged at once.
        if (QHostAddress literal; literal.setAddress(m_host)) {
            QHostInfo info;
            info.setAddresses({literal});
            resolved(info);
            return;
        }
        QHostInfo::lookupHost(m_host, this, [this](const QHostInfo &info) { resolved(info); });
    }

    void resolved(const QHostInfo &info)
    {
        m_candidates = info.addresses();
        if (info.error() != QHostInfo::NoError || m_candidates.isEmpty()) {
            qCInfo(lcPlayer).noquote() << "proxy: cannot resolve" << m_host;
            reply("502 Failed to resolve hostname " + m_host.toLatin1());
            return;
        }
        const bool targetLocal = isLocalResolution(m_host, ipAddressesOf(m_candidates));
        QMutexLocker lock(&m_station->mutex);
        if (m_host == m_station->host && !m_station->local) {
            m_station->local = targetLocal; // the station's own first lookup judges it
            setEngineStationLocal(targetLocal);
        }
        if (!targetLocal) {
            lock.unlock();
            connectNext();
            return;
        }
        if (m_station->local) {
            const bool allowed = *m_station->local;
            lock.unlock();
            decide(allowed);
            return;
        }
        const QString station = m_station->host;
        lock.unlock();
        judgeStation(station);
    }

    // The station was not looked up yet: it is, once, then the request is decided.
    void judgeStation(const QString &station)
    {
        if (station.isEmpty()) {
            decide(false);
            return;
        }
        if (isLocalHost(station)) {
            storeStation(station, true);
            return;
        }
        QHostInfo::lookupHost(station, this, [this, station](const QHostInfo &info) {
            storeStation(station, isLocalResolution(station, ipAddressesOf(info.addresses())));
        });
    }

    void storeStation(const QString &station, bool local)
    {
        QMutexLocker lock(&m_station->mutex);
        if (m_station->host == station && !m_station->local) {
            m_station->local = local;
            setEngineStationLocal(local);
        }
        // Another station meanwhile: judged as one on the internet.
        const bool allowed = m_station->host == station && m_station->local.value_or(false);
        lock.unlock();
        decide(allowed);
    }

    void decide(bool stationLocal)
    {
        if (!mayReach(stationLocal, true)) {
            qCInfo(lcPlayer).noquote() << "proxy: refused" << m_host
                                       << "(leads into this machine or its network)";
            reply("403 Forbidden");
            return;
        }
        connectNext();
    }

    // Connects to the next address that was judged; never looks the name up again.
    void connectNext()
    {
        if (m_upstream) {
            m_upstream->disconnect(this);
            m_upstream->abort();
            m_upstream->deleteLater();
            m_upstream = nullptr;
        }
        if (m_candidates.isEmpty()) {
            reply(m_lastError == QAbstractSocket::SocketTimeoutError ? "504 Connection timed out"
                                                                    : "502 Connection refused");
            return;
        }
        const QHostAddress address = m_candidates.takeFirst();
        m_upstream = new QTcpSocket(this);
        m_upstream->setReadBufferSize(kRelayBuffer);
        connect(m_upstream, &QTcpSocket::connected, this, &Relay::upstreamConnected);
        connect(m_upstream, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (m_relaying) {
                upstreamClosed();
                return;
            }
            m_lastError = error;
            connectNext();
        });
        m_timer.start(kConnectTimeoutMs);
        m_lastError = QAbstractSocket::SocketTimeoutError;
        m_upstream->connectToHost(address, m_port);
    }

    void upstreamConnected()
    {
        qCDebug(lcPlayer).noquote() << "proxy: connected to" << m_host;
        m_timer.stop();
        m_relaying = true;
        connect(m_upstream, &QTcpSocket::readyRead, this, [this] {
            if (!m_answered) {
                m_answered = true;
                qCDebug(lcPlayer).noquote() << "proxy: first bytes from" << m_host;
            }
            pump(m_upstream, m_client);
        });
        connect(m_upstream, &QTcpSocket::bytesWritten, this, [this] { pump(m_client, m_upstream); });
        connect(m_upstream, &QTcpSocket::disconnected, this, &Relay::upstreamClosed);
        if (m_tunnel)
            m_client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        m_upstream->write(m_forward);
        m_forward.clear();
        pump(m_client, m_upstream);
    }

    void upstreamClosed()
    {
        if (!m_upstream || m_done)
            return;
        m_client->write(m_upstream->readAll());
        m_client->disconnectFromHost();
    }

    void pump(QTcpSocket *from, QTcpSocket *to)
    {
        if (!from || !to)
            return;
        while (from->bytesAvailable() > 0 && to->bytesToWrite() < kRelayBuffer) {
            const QByteArray chunk = from->read(kRelayBuffer - to->bytesToWrite());
            if (chunk.isEmpty())
                break;
            to->write(chunk);
        }
    }

    // Answers the client itself and closes.
    void reply(const QByteArray &status)
    {
        m_judging = true; // nothing more is read
        m_timer.stop();
        m_client->write(statusReply(status));
        m_client->disconnectFromHost();
    }

    void finish()
    {
        if (m_done)
            return;
        m_done = true;
        m_timer.stop();
        if (m_upstream)
            m_upstream->abort();
        m_client->abort();
        deleteLater();
    }

    QTcpSocket *m_client;
    QTcpSocket *m_upstream = nullptr;
    StationJudgement *m_station;
    QTimer m_timer;
    QByteArray m_head;
    QByteArray m_forward;
    QString m_host;
    quint16 m_port = 0;
    QList<QHostAddress> m_candidates;
    QAbstractSocket::SocketError m_lastError = QAbstractSocket::UnknownSocketError;
    bool m_tunnel = false;
    bool m_judging = false;
    bool m_relaying = false;
    bool m_answered = false;
    bool m_done = false;
};

// Lives in the proxy's thread.
class ProxyServer final : public QObject {
public:
    explicit ProxyServer(StationJudgement *station) : m_station(station), m_server(this)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection()) {
                if (m_relays >= kMaxConnections) {
                    client->write(statusReply("503 Service Unavailable"));
                    client->disconnectFromHost();
                    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                    continue;
                }
                auto *relay = new Relay(client, m_station, this);
                ++m_relays;
                connect(relay, &QObject::destroyed, this, [this] { --m_relays; });
            }
        });
    }

    quint16 listen()
    {
        return m_server.listen(QHostAddress::LocalHost, 0) ? m_server.serverPort() : 0;
    }

private:
    StationJudgement *m_station;
    QTcpServer m_server;
    int m_relays = 0;
};

} // namespace

struct StationProxy::Impl {
    StationJudgement station;
    QThread thread;
    ProxyServer *server = nullptr;
    quint16 port = 0;
};

StationProxy::StationProxy() : d(std::make_unique<Impl>())
{
    d->thread.setObjectName(QStringLiteral("StationProxy"));
    d->server = new ProxyServer(&d->station);
    d->server->moveToThread(&d->thread);
    d->thread.start();
    QMetaObject::invokeMethod(
        d->server, [this] { d->port = d->server->listen(); }, Qt::BlockingQueuedConnection);
    if (d->port == 0)
        qCWarning(lcPlayer) << "the station proxy could not listen on 127.0.0.1";
    setEngineProxyPort(d->port);
}

StationProxy::~StationProxy()
{
    // Every connection ends with the server, in its own thread.
    QMetaObject::invokeMethod(d->server, [this] { delete d->server; }, Qt::BlockingQueuedConnection);
    d->thread.quit();
    d->thread.wait();
}

QByteArray StationProxy::address() const
{
    return d->port == 0 ? QByteArray() : "http://127.0.0.1:" + QByteArray::number(d->port);
}

void StationProxy::setStation(const QString &url)
{
    const QString host = QUrl(url).host(QUrl::EncodeUnicode).toLower();
    QMutexLocker lock(&d->station.mutex);
    if (host == d->station.host)
        return;
    d->station.host = host;
    d->station.local.reset();
    // Until its name is looked up, by how it is written; the proxy's lookup
    // comes before the engine's first connection but for stations it opens
    // itself (MMS, RTSP), which are judged by their name alone.
    setEngineStationLocal(!host.isEmpty() && isLocalHost(host));
}

} // namespace tonebird
