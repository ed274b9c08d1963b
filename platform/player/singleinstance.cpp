#include "platform/player/singleinstance.h"

#include "core/wholetext.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QElapsedTimer>
#include <QTimer>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonebird {

namespace {

constexpr int kWaitMs = 1500;
// How long a later start waits for the running player to confirm a request.
constexpr int kConfirmMs = 5000;

// What a client may cost the running player: connections taken from the
// socket but not yet looked at, clients served at once (more are closed at
// once), how long one may stay silent, and how much it may send.
constexpr int kMaxPending = 4;
constexpr int kMaxClients = 8;
constexpr int kSilentMs = 2000;
constexpr qint64 kMaxRequest = kMaxRequestLine + 2; // the line, its break and one more
constexpr qint64 kMaxImportRequest = kMaxImportLine + 2;
// The longest answer a later start reads.
constexpr qint64 kMaxAnswer = 4096;

// A request is one line, a word and perhaps arguments; the answer is one
// line too, starting with "ok" once the request was carried out (perhaps
// followed by what came of it, UTF-8, percent-encoded), "unknown"
// for a request this player does not know, "failed" and why (UTF-8,
// percent-encoded) for one that could not be carried out.
constexpr char kDone[] = "ok";
constexpr char kUnknown[] = "unknown";
constexpr char kFailed[] = "failed";

uid_t ourUid()
{
    return ::geteuid();
}

// A real folder (not a link to one) that is ours and closed to everyone else.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ourUid()
        && (st.st_mode & 0777) == 0700;
}

// Where the socket may live: the runtime folder when it is private, else a
// folder of our own that we make in the temporary folder. Never the shared
// temporary folder itself, nor a folder another user made: empty then.
QString socketFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && isPrivateFolder(runtime))
        return QFile::decodeName(runtime);

    const QByteArray own =
        QFile::encodeName(QDir::tempPath()) + "/tonebird-" + QByteArray::number(ourUid());
    if (::mkdir(own.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // Made now or earlier, by us or by someone else: only what it is now counts.
    return isPrivateFolder(own) ? QFile::decodeName(own) : QString();
}

// The process at the other end of a connected socket runs as our user.
bool peerIsUs(const QLocalSocket &socket)
{
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0)
        return false;
    ucred peer {};
    socklen_t size = sizeof peer;
    return ::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
        && size == sizeof peer && peer.uid == ourUid();
}

void drop(QLocalSocket *client)
{
    client->abort();
    client->deleteLater();
}

} // namespace

SingleInstance::SingleInstance(const QString &name, QObject *parent) : QObject(parent)
{
    // A full path keeps players of different users, and of test runs with
    // their own runtime folder, apart.
    const QString folder = socketFolder();
    if (!folder.isEmpty())
        m_name = folder + u'/' + name + u'-' + QString::number(ourUid()) + QStringLiteral(".sock");
}

bool SingleInstance::becomePrimary()
{
    if (m_name.isEmpty())
        return true; // no private folder: run unguarded

    QLocalSocket probe;
    probe.connectToServer(m_name);
    if (probe.waitForConnected(kWaitMs)) {
        if (peerIsUs(probe))
            return false;
        // Another user listens in our own folder. The path is theirs: leave
        // it alone and run unguarded.
        m_name.clear();
        return true;
    }
    if (probe.error() != QLocalSocket::ServerNotFoundError
        && probe.error() != QLocalSocket::ConnectionRefusedError) {
        // Something is there but does not take us in (a full queue, no
        // access): not ours to remove.
        m_name.clear();
        return true;
    }

    // Nobody answers: whatever socket file is left belongs to a player that died.
    QLocalServer::removeServer(m_name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(kMaxPending);
    if (!m_server->listen(m_name)) {
        delete m_server;
        m_server = nullptr;
        m_name.clear();
        return true;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptClients);
    return true;
}

void SingleInstance::acceptClients()
{
    while (QLocalSocket *client = m_server->nextPendingConnection()) {
        if (m_clients >= kMaxClients || !peerIsUs(*client))
            drop(client);
        else
            serve(client);
    }
}

void SingleInstance::serve(QLocalSocket *client)
{
    ++m_clients;
    connect(client, &QObject::destroyed, this, [this] { --m_clients; });
    client->setReadBufferSize(kMaxImportRequest);
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    connect(client, &QLocalSocket::readyRead, this, [this, client] { readRequest(client); });
    QTimer::singleShot(kSilentMs, client, [client] { drop(client); });
    if (client->bytesAvailable() > 0)
        readRequest(client);
}

void SingleInstance::readRequest(QLocalSocket *client)
{
    // A request is one short line (an import's may be longer); a client
    // that sends more is cut off.
    const qint64 most = client->peek(sizeof kImportWord).startsWith(kImportWord) ? kMaxImportRequest : kMaxRequest;
    if (!client->canReadLine()) {
        if (client->bytesAvailable() >= most)
            drop(client);
        return;
    }
    QByteArray line = client->readLine(most);
    if (!line.endsWith('\n')) {
        drop(client);
        return;
    }
    line = line.trimmed();
    const std::optional<RemoteRequest> request = parseRequestLine(line);
    if (!request) {
        client->write(kUnknown);
        client->write("\n");
        client->disconnectFromServer();
        return;
    }
    // Carried out, then answered: with why, when it failed. No box opens
    // for a later start's request; it prints what went wrong.
    RemoteAnswer answer;
    if (request->command == RemoteCommand::Show)
        emit activationRequested();
    else if (m_handler)
        answer = m_handler(*request);
    // Cut to fit the answer once encoded, between whole characters.
    const auto encoded = [](const QString &text) {
        return cutWholeUtf8(text, kMaxAnswer / 4).toUtf8().toPercentEncoding();
    };
    if (!answer.failure.isEmpty())
        client->write(QByteArray(kFailed) + ' ' + encoded(answer.failure));
    else if (!answer.note.isEmpty())
        client->write(QByteArray(kDone) + ' ' + encoded(answer.note));
    else
        client->write(kDone);
    client->write("\n");
    client->disconnectFromServer();
}

void SingleInstance::setRequestHandler(RequestHandler handler)
{
    m_handler = std::move(handler);
}

bool SingleInstance::signalPrimary()
{
    return send(RemoteRequest{RemoteCommand::Show, 0, {}, {}}, false);
}

bool SingleInstance::sendToPrimary(const RemoteRequest &request)
{
    return send(request, true);
}

bool SingleInstance::send(const RemoteRequest &request, bool mayBeAbsent)
{
    m_failure.clear();
    m_note.clear();
    m_absent = false;
    const auto fail = [this](const char *chinese, const char *english) {
        m_failure = QString::fromUtf8(chinese) + u'\n' + QString::fromUtf8(english) + u'\n';
        return false;
    };
    const auto notRunning = [&] {
        m_absent = true;
        return fail("Tonebird 没有在运行：命令没有送出。请先启动 Tonebird。",
                    "Tonebird is not running: the command was not sent. Start Tonebird first.");
    };
    if (m_name.isEmpty()) {
        if (mayBeAbsent)
            return notRunning();
        return fail("Tonebird 已在运行，但无法与它联系。", "Tonebird is running already, but cannot be reached.");
    }
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(kWaitMs)) {
        if (mayBeAbsent && (socket.error() == QLocalSocket::ServerNotFoundError
                            || socket.error() == QLocalSocket::ConnectionRefusedError))
            return notRunning();
        return fail("Tonebird 已在运行，但无法与它联系。", "Tonebird is running already, but cannot be reached.");
    }
    if (!peerIsUs(socket))
        return fail("Tonebird 已在运行，但无法与它联系。", "Tonebird is running already, but cannot be reached.");
    socket.write(requestLine(request));
    socket.write("\n");
    socket.flush();
    // The running player answers once it has shown itself. One that is
    // stopped or hangs takes our request but never answers.
    QElapsedTimer waited;
    waited.start();
    // A long request (an import) goes out in parts.
    while (socket.bytesToWrite() > 0 && socket.state() == QLocalSocket::ConnectedState
           && waited.elapsed() < kConfirmMs)
        socket.waitForBytesWritten(static_cast<int>(kConfirmMs - waited.elapsed()));
    while (!socket.canReadLine() && socket.bytesAvailable() < kMaxAnswer &&
           socket.state() == QLocalSocket::ConnectedState && waited.elapsed() < kConfirmMs)
        socket.waitForReadyRead(static_cast<int>(kConfirmMs - waited.elapsed()));
    const QByteArray answer = socket.canReadLine() ? socket.readLine(kMaxAnswer).trimmed() : QByteArray();
    socket.abort();
    if (answer.split(' ').value(0) == kDone) {
        // What came of it, lines with nothing a terminal acts on.
        QStringList lines = QString::fromUtf8(QByteArray::fromPercentEncoding(answer.mid(sizeof kDone))).split(u'\n');
        for (QString &line : lines)
            line = escapedControls(line);
        m_note = lines.join(u'\n');
        return true;
    }
    if (answer.split(' ').value(0) == kFailed) {
        // Why the running player could not do it, in its own words.
        QString why = QString::fromUtf8(QByteArray::fromPercentEncoding(answer.mid(sizeof kFailed)));
        why.remove(QChar(u'\r'));
        m_failure = why.trimmed() + u'\n';
        return false;
    }
    if (answer.split(' ').value(0) == kUnknown)
        return fail("正在运行的 Tonebird 不认识这个命令（它可能是旧的版本）。",
                    "The running Tonebird does not know this command (it may be an older version).");
    return fail("Tonebird 已在运行，但它没有响应（可能已停止或卡住）。请结束它后再启动。",
                "Tonebird is running already but does not answer (it may be stopped or hung). "
                "End it, then start again.");
}

} // namespace tonebird
