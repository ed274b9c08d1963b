/*
 * Runs one station-directory lookup at a time, from choosing servers to handing a result to the
 * caller's callback. lookup() takes the configured servers, the servers cached from an earlier DNS
 * search, or starts a new search (SRV record, else forward then reverse lookups). serversFound()
 * fills the queue, and tryNext() and replyFinished() walk it one server at a time until an answer
 * parses. Every asynchronous step carries the lookup's id and does nothing once m_lookup is gone
 * or belongs to a newer lookup; finish() and cancel() end a lookup.
 */
#include "platform/player/directoryclient.h"

#include "core/bridge/addresspolicy.h"
#include "core/settings/keys.h"
#include "core/logging.h"
#include "core/version.h"
#include "platform/player/hostjudge.h"

#include <QDnsLookup>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace tonebird {

namespace {

const QString kServiceRecord = QStringLiteral("_api._tcp.radio-browser.info");
const QString kAllServers = QStringLiteral("all.api.radio-browser.info");
// Addresses of the name above whose names are asked for, at most.
constexpr int kMaxReverseLookups = 16;

QStringList webBases(const QStringList &names)
{
    QStringList bases;
    for (QString name : names) {
        while (name.endsWith(u'.'))
            name.chop(1);
        if (!name.isEmpty())
            bases.append(QStringLiteral("https://") + name);
    }
    return directoryBases(bases.join(u' '));
}

} // namespace

// State of the one lookup in flight. Its id ties the asynchronous callbacks to it, and reply, held
// by QPointer, reads as null once that reply object is deleted.
struct DirectoryClient::Lookup {
    quint64 id = 0;
    QString path;
    std::function<void(const DirectoryResult &)> done;
    QStringList queue;
    QString server;
    QPointer<QNetworkReply> reply;
    bool tooLarge = false;
    bool reached = false; // some server answered at all
};

// The deadline covers the whole lookup, DNS included, not one server: if it fires first, the
// lookup ends as Failed whichever server is being tried.
DirectoryClient::DirectoryClient(SettingsFile settings, QObject *parent)
    : StationDirectory(parent), m_settings(std::move(settings)), m_random(std::random_device{}())
{
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(kDirectoryLookupMs);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (!m_lookup)
            return;
        qCInfo(lcDirectory) << "lookup ran out of time";
        DirectoryResult result;
        result.outcome = DirectoryResult::Outcome::Failed;
        finish(result);
    });
}

DirectoryClient::~DirectoryClient()
{
    cancel();
}

QStringList DirectoryClient::configuredServers() const
{
    const QString environment = qEnvironmentVariable(kEnvironmentVariable);
    // A non-blank variable hides the setting even when none of its entries survive
    // directoryBases(); the lookup then falls back to DNS.
    if (!environment.trimmed().isEmpty())
        return directoryBases(environment);
    return directoryBases(m_settings.value(settings::kDirectoryServers));
}

QNetworkRequest DirectoryClient::request(const QString &url) const
{
    QNetworkRequest r{QUrl(url)};
    r.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    r.setRawHeader("Accept", "application/json");
    r.setTransferTimeout(kServerSilenceMs);
    // No redirect may lead from HTTPS down to plain HTTP. A server silent for kServerSilenceMs
    // during the transfer ends the reply, which moves the lookup on to the next server.
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    r.setMaximumRedirectsAllowed(3);
    return r;
}

void DirectoryClient::lookup(const QString &path, std::function<void(const DirectoryResult &)> done)
{
    // Cancelling first keeps one lookup at a time; the dropped lookup's callback is never called.
    cancel();
    m_lookup = std::make_unique<Lookup>();
    m_lookup->id = m_nextId++;
    m_lookup->path = path;
    m_lookup->done = std::move(done);
    m_deadline.start();
    const quint64 id = m_lookup->id;
    // Servers found by DNS earlier are reused and reshuffled for every lookup, so DNS is searched
    // again only while it has yielded nothing.
    if (const QStringList configured = configuredServers(); !configured.isEmpty())
        serversFound(id, configured); // in the order given
    else if (!m_found.isEmpty())
        serversFound(id, shuffledServers(m_found, m_random));
    else
        findServers(id);
}

void DirectoryClient::findServers(quint64 id)
{
    auto *dns = new QDnsLookup(QDnsLookup::SRV, kServiceRecord, this);
    connect(dns, &QDnsLookup::finished, this, [this, dns, id] {
        // The lookup object is freed later whatever the outcome, even when the result is stale.
        dns->deleteLater();
        if (!m_lookup || m_lookup->id != id)
            return;
        QStringList names;
        for (const QDnsServiceRecord &record : dns->serviceRecords())
            names.append(record.target());
        if (const QStringList bases = webBases(names); !bases.isEmpty()) {
            m_found = bases;
            serversFound(id, shuffledServers(bases, m_random));
            return;
        }
        qCInfo(lcDirectory) << "no SRV record:" << dns->errorString();
        // Without SRV targets, the addresses of the shared host name are looked up, and at most
        // kMaxReverseLookups of them are turned back into names.
        QHostInfo::lookupHost(kAllServers, this, [this, id](const QHostInfo &info) {
            if (!m_lookup || m_lookup->id != id)
                return;
            QStringList addresses;
            for (const QHostAddress &address : info.addresses())
                addresses.append(address.toString());
            reverseLookups(id, addresses.mid(0, kMaxReverseLookups));
        });
    });
    dns->lookup();
}

// No addresses means no server can be found, which is reported as Offline. Otherwise all reverse
// lookups run at once, and a shared counter lets only the last answer to arrive move on.
void DirectoryClient::reverseLookups(quint64 id, const QStringList &addresses)
{
    if (addresses.isEmpty()) {
        qCInfo(lcDirectory) << "no directory server found: offline";
        DirectoryResult result;
        result.outcome = DirectoryResult::Outcome::Offline;
        finish(result);
        return;
    }
    struct Names {
        QStringList found;
        qsizetype left = 0;
    };
    auto names = std::make_shared<Names>();
    names->left = addresses.size();
    for (const QString &address : addresses) {
        QHostInfo::lookupHost(address, this, [this, id, names, address](const QHostInfo &info) {
            // A server is asked by its name: its certificate holds that.
            if (info.error() == QHostInfo::NoError && info.hostName() != address)
                names->found.append(info.hostName());
            if (--names->left > 0 || !m_lookup || m_lookup->id != id)
                return;
            const QStringList bases = webBases(names->found);
            // An empty result leaves the cache as it was; the empty queue then ends the lookup in
            // tryNext() as Offline, since no server was reached.
            if (!bases.isEmpty())
                m_found = bases;
            serversFound(id, shuffledServers(bases, m_random));
        });
    }
}

void DirectoryClient::serversFound(quint64 id, const QStringList &bases)
{
    if (!m_lookup || m_lookup->id != id)
        return;
    m_lookup->queue = bases;
    tryNext();
}

void DirectoryClient::tryNext()
{
    if (!m_lookup)
        return;
    // Once the queue is empty, the outcome tells the cases apart: Failed if any server answered at
    // all, Offline if none did.
    if (m_lookup->queue.isEmpty()) {
        DirectoryResult result;
        result.outcome = m_lookup->reached ? DirectoryResult::Outcome::Failed : DirectoryResult::Outcome::Offline;
        finish(result);
        return;
    }
    m_lookup->server = m_lookup->queue.takeFirst();
    // tooLarge belongs to the current server only, so it is reset before each request.
    m_lookup->tooLarge = false;
    QNetworkReply *reply = m_network.get(request(m_lookup->server + m_lookup->path));
    m_lookup->reply = reply;
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        // total is -1 while the size is unknown, so only a received count or an announced size
        // over kMaxDirectoryAnswerBytes aborts; abort() still ends in finished, and so in
        // replyFinished().
        if (received <= kMaxDirectoryAnswerBytes && total <= kMaxDirectoryAnswerBytes)
            return;
        if (m_lookup && m_lookup->reply == reply)
            m_lookup->tooLarge = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { replyFinished(reply); });
}

void DirectoryClient::replyFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    // A reply from a cancelled or finished lookup, or from an earlier server, is only freed.
    if (!m_lookup || m_lookup->reply != reply)
        return;
    m_lookup->reply = nullptr;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QString server = m_lookup->server;
    // Any HTTP status, an oversize answer, or an error from the proxy group upward (proxy,
    // content, protocol and server errors in Qt's numbering) means something answered;
    // connection-level errors, lower in the enum, do not.
    if (status.isValid() || m_lookup->tooLarge || reply->error() >= QNetworkReply::ProxyConnectionRefusedError)
        m_lookup->reached = true;
    if (reply->error() == QNetworkReply::NoError && status.toInt() == 200 && !m_lookup->tooLarge) {
        // At most one byte past kMaxDirectoryAnswerBytes is read from the body.
        const QByteArray body = reply->read(kMaxDirectoryAnswerBytes + 1);
        // A directory on the internet never sends the player into this
        // machine or its network; one set up here may.
        std::optional<QList<DirectoryEntry>> entries = parseDirectoryAnswer(
            body, [&server](const QString &address) { return mayFollowReference(server, address); });
        if (entries) {
            // Names are judged by what they resolve to before any of them is
            // offered: one that leads into this machine counts as missing.
            if (isLocalHost(QUrl(server).host())) {
                answered(server, std::move(*entries));
                return;
            }
            QStringList addresses;
            for (const DirectoryEntry &entry : std::as_const(*entries)) {
                for (const QString &address : {entry.url, entry.urlResolved}) {
                    if (!address.isEmpty())
                        addresses.append(address);
                }
            }
            const quint64 id = m_lookup->id;
            judgeAddresses(this, addresses,
                           [this, id, server, found = std::move(*entries)](const QSet<QString> &onTheInternet) mutable {
                               // Judging outlives this call, so by the time it answers the lookup
                               // may have been cancelled, timed out or replaced.
                               if (!m_lookup || m_lookup->id != id)
                                   return;
                               // An address not found to lead only to the internet is cleared, not
                               // removed: the entry stays in the list with that address missing.
                               for (DirectoryEntry &entry : found) {
                                   if (!onTheInternet.contains(entry.url))
                                       entry.url.clear();
                                   if (!onTheInternet.contains(entry.urlResolved))
                                       entry.urlResolved.clear();
                               }
                               answered(server, std::move(found));
                           });
            return;
        }
        qCInfo(lcDirectory).noquote() << server << "answered with something that is no list of stations";
    } else {
        qCInfo(lcDirectory).noquote() << server << "failed:" << status.toInt()
                                      << (m_lookup->tooLarge ? QStringLiteral("answer too large") : reply->errorString());
    }
    tryNext();
}

void DirectoryClient::answered(const QString &server, QList<DirectoryEntry> entries)
{
    DirectoryResult result;
    result.outcome = DirectoryResult::Outcome::Answered;
    result.entries = std::move(entries);
    result.server = server;
    finish(result);
}

// m_lookup is moved out before the reply is aborted and the callback runs. A finished signal from
// abort() then finds no current lookup, and the callback may start a new lookup() without its
// state being overwritten afterwards.
void DirectoryClient::finish(DirectoryResult result)
{
    m_deadline.stop();
    const std::unique_ptr<Lookup> done = std::move(m_lookup);
    if (!done)
        return;
    if (done->reply)
        done->reply->abort();
    if (done->done)
        done->done(result);
}

void DirectoryClient::cancel()
{
    m_deadline.stop();
    const std::unique_ptr<Lookup> dropped = std::move(m_lookup);
    if (dropped && dropped->reply)
        dropped->reply->abort();
}

void DirectoryClient::notify(const QString &server, const QString &path)
{
    // Only a single server written exactly as directoryBases() would write it, with a non-empty
    // path, is told; anything else is ignored.
    if (directoryBases(server) != QStringList{server} || path.isEmpty())
        return;
    QNetworkRequest r = request(server + path);
    r.setTransferTimeout(kDirectoryLookupMs);
    QNetworkReply *reply = m_network.get(r);
    // Only the server's count matters; what it answers is not read.
    connect(reply, &QNetworkReply::readyRead, reply, [reply] { reply->skip(reply->bytesAvailable()); });
    // The reply deletes itself once finished; nothing else keeps a pointer to it.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

} // namespace tonebird
