// How the player process ends and hands over: SIGTERM and SIGINT through the
// event loop (a save in progress finishes), and a second start that waits
// only so long for the running one.

#include "core/favorites/favoritespage.h"
#include "platform/player/quitsignals.h"
#include "platform/player/singleinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace tonebird {

namespace {

// Two headings of a few megabytes each: a save takes long enough to be
// caught in the middle.
QString heading(char letter)
{
    return QString(4 * 1024 * 1024, QChar::fromLatin1(letter));
}

// The whole page as CreateFavoritesPage writes it with `heading`.
QByteArray pageWith(const QString &siteRoot, const QString &text)
{
    QString all;
    for (const QString &line : headerBlock(siteRoot, text))
        all += line + u"\r\n"_s;
    return encodePage(all);
}

const QString kSiteRoot = u"file:///usr/share/tonebird/site"_s;

// The child's part of sigtermDuringASaveLeavesOnePage(): rewrites the page
// over and over, one save per turn of the event loop, until a signal ends it
// as the program's own quit does. Says "saved" after each save.
int saveUntilSignalled(const QString &path)
{
    QuitSignals quitSignals;
    if (!quitSignals.isActive())
        return 3;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, qApp, &QCoreApplication::quit);
    const FavoritesFile file{path, kSiteRoot};
    const QString headings[] = {heading('a'), heading('b')};
    int turn = 0;
    QTimer saver;
    QObject::connect(&saver, &QTimer::timeout, [&] {
        if (!CreateFavoritesPage(file, headings[turn++ % 2]).ok)
            QCoreApplication::exit(2);
        std::puts("saved");
        std::fflush(stdout);
    });
    saver.start(0);
    return QCoreApplication::exec();
}

// The child's part of the second-start tests: a later start.
int startSecond(const QString &name)
{
    SingleInstance instance(name);
    if (instance.becomePrimary())
        return 4; // nobody was running
    if (instance.signalPrimary())
        return 0;
    std::fputs(instance.failureMessage().toUtf8().constData(), stderr);
    return 1;
}

} // namespace

class ProcessLifeTest : public QObject {
    Q_OBJECT

private slots:
    void signalsArriveThroughTheEventLoop_data();
    void signalsArriveThroughTheEventLoop();
    void onlyOneObjectHoldsTheSignals();
    void sigtermDuringASaveLeavesOnePage();
    void secondStartIsConfirmed();
    void secondStartGivesUpOnAPlayerThatDoesNotAnswer();
    void requestsAreCheckedBeforeTheyAreCarriedOut();
    void aCommandWithNoPlayerFails();

private:
    QProcess *startChild(const QStringList &args);
    QString m_instanceName = u"tonebird-test-%1"_s.arg(QCoreApplication::applicationPid());
};

QProcess *ProcessLifeTest::startChild(const QStringList &args)
{
    auto *child = new QProcess(this);
    child->start(QCoreApplication::applicationFilePath(), args);
    return child;
}

void ProcessLifeTest::signalsArriveThroughTheEventLoop_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void ProcessLifeTest::signalsArriveThroughTheEventLoop()
{
    QFETCH(int, signalNumber);
    struct sigaction before {};
    ::sigaction(signalNumber, nullptr, &before);
    {
        QuitSignals quitSignals;
        QVERIFY(quitSignals.isActive());
        QSignalSpy spy(&quitSignals, &QuitSignals::quitRequested);
        ::raise(signalNumber);
        ::raise(signalNumber);
        // Nothing happens inside the handler: only the event loop tells.
        QCOMPARE(spy.count(), 0);
        QTRY_COMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toInt(), signalNumber);
    }
    // The handler that was there before is back.
    struct sigaction after {};
    ::sigaction(signalNumber, nullptr, &after);
    QVERIFY(after.sa_handler == before.sa_handler);
}

void ProcessLifeTest::onlyOneObjectHoldsTheSignals()
{
    QuitSignals first;
    QuitSignals second;
    QVERIFY(first.isActive());
    QVERIFY(!second.isActive());
    QSignalSpy spy(&first, &QuitSignals::quitRequested);
    ::raise(SIGTERM);
    QTRY_COMPARE(spy.count(), 1);
}

// SIGTERM at any moment of a stream of saves: the program ends as its quit
// does (exit code 0), with one page, the old or the new, and no temporary file.
void ProcessLifeTest::sigtermDuringASaveLeavesOnePage()
{
    const QByteArray pageA = pageWith(kSiteRoot, heading('a'));
    const QByteArray pageB = pageWith(kSiteRoot, heading('b'));
    for (int delayMs : {0, 7, 23, 61, 150}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"myradio_2012.htm"_s);
        QProcess *child = startChild({u"--save-until-signalled"_s, path});
        QVERIFY(child->waitForStarted(10000));
        // A save done: the next is running or about to.
        QByteArray said;
        const auto saved = [&] {
            said += child->readAllStandardOutput();
            return said.contains("saved") || child->state() != QProcess::Running;
        };
        QTRY_VERIFY_WITH_TIMEOUT(saved(), 20000);
        QTest::qWait(delayMs);
        child->terminate(); // SIGTERM
        QVERIFY(child->waitForFinished(20000));
        QCOMPARE(child->exitStatus(), QProcess::NormalExit);
        QCOMPARE(child->exitCode(), 0);

        QFile page(path);
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QByteArray bytes = page.readAll();
        QVERIFY2(bytes == pageA || bytes == pageB, qPrintable(u"a page of %1 bytes"_s.arg(bytes.size())));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{u"myradio_2012.htm"_s});
        delete child;
    }
}

void ProcessLifeTest::secondStartIsConfirmed()
{
    SingleInstance primary(m_instanceName);
    QVERIFY(primary.becomePrimary());
    QSignalSpy shown(&primary, &SingleInstance::activationRequested);
    QProcess *second = startChild({u"--second-start"_s, m_instanceName});
    QTRY_VERIFY_WITH_TIMEOUT(second->state() == QProcess::NotRunning, 20000);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(second->readAllStandardError(), QByteArray());
    delete second;
}

// The running player takes the connection but never answers (stopped, or
// hung): here it is this process, its event loop held. The second start
// gives up after a few seconds, says so in Chinese and English, and fails.
void ProcessLifeTest::secondStartGivesUpOnAPlayerThatDoesNotAnswer()
{
    SingleInstance primary(m_instanceName);
    QVERIFY(primary.becomePrimary());
    QElapsedTimer clock;
    clock.start();
    QProcess *second = startChild({u"--second-start"_s, m_instanceName});
    QVERIFY(second->waitForFinished(30000)); // no event loop meanwhile
    QVERIFY2(clock.elapsed() < 15000, qPrintable(u"gave up after %1 ms"_s.arg(clock.elapsed())));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 1);
    const QStringList lines = QString::fromUtf8(second->readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).contains(u"没有响应"_s), qPrintable(lines.at(0)));
    QVERIFY2(lines.at(1).contains(u"does not answer"_s), qPrintable(lines.at(1)));
    delete second;
}

// What a client of our user may send: only a known request reaches the
// handler; anything else is answered "unknown" and does nothing.
void ProcessLifeTest::requestsAreCheckedBeforeTheyAreCarriedOut()
{
    SingleInstance primary(m_instanceName);
    QVERIFY(primary.becomePrimary());
    QList<RemoteRequest> handled;
    // A recording that cannot start says why, to the later start.
    const QString why = u"没有正在播放的电台，无法录音。\n请先播放一个电台。"_s;
    primary.setRequestHandler([&](const RemoteRequest &r) {
        handled << r;
        return r.command == RemoteCommand::Record ? why : QString();
    });
    QSignalSpy shown(&primary, &SingleInstance::activationRequested);
    const QString path = primary.socketPath();
    QVERIFY(!path.isEmpty());
    const auto ask = [&](const QByteArray &bytes) {
        QLocalSocket client;
        client.connectToServer(path);
        if (!client.waitForConnected(3000))
            return QByteArray("no connection");
        client.write(bytes);
        client.flush();
        QElapsedTimer waited;
        waited.start();
        while (!client.canReadLine() && client.state() == QLocalSocket::ConnectedState && waited.elapsed() < 5000)
            QTest::qWait(10);
        return client.readLine().trimmed();
    };
    // An import's entries: longer than any other request, within its own bound.
    RemoteRequest import{RemoteCommand::ImportFavorites, 0};
    for (int i = 0; i < 2000; ++i)
        import.imported.entries.append({u"晴岚台"_s + QString::number(i), u"http://a.example/"_s + QString::number(i)});
    const QByteArray importLine = requestLine(import);
    QVERIFY(importLine.size() > kMaxRequestLine);
    const struct {
        QByteArray sent;
        QByteArray answer;
    } cases[] = {
        {"volume-up\n", "ok"}, {"sleep 30\n", "ok"}, {"sleep 99999\n", "unknown"},
        {"sleep -1\n", "unknown"}, {"quit\n", "unknown"}, {"record now\n", "unknown"},
        {QByteArray("stop\0\n", 6), "unknown"}, {"show\n", "ok"},
        {"record\n", "failed " + why.toUtf8().toPercentEncoding()},
        {QByteArray(kMaxRequestLine + 100, 'x'), ""}, // no line within the bound: cut off
        // What was opened: a radio address crosses, nothing else does.
        {requestLine({RemoteCommand::Open, 0, u"http://a.example/直播"_s, u"晴岚台"_s}) + '\n', "ok"},
        {requestLine({RemoteCommand::Open, 0, u"file:///etc/passwd"_s, u"x"_s}) + '\n', "unknown"},
        {"open " + QByteArray(kMaxRequestLine, '%') + " =\n", ""},
        {importLine + '\n', "ok"},
        {importLine + " YQ\n", "unknown"},
        {"import-favorites 0 0 YQ." + QByteArray(kMaxImportLine, 'Y') + '\n', ""}, // past its bound: cut off
    };
    for (const auto &c : cases)
        QCOMPARE(ask(c.sent), c.answer);
    QCOMPARE(handled, (QList<RemoteRequest>{{RemoteCommand::VolumeUp, 0}, {RemoteCommand::Sleep, 30},
                                            {RemoteCommand::Record, 0},
                                            {RemoteCommand::Open, 0, u"http://a.example/直播"_s, u"晴岚台"_s},
                                            import}));
    QCOMPARE(shown.count(), 1);
}

void ProcessLifeTest::aCommandWithNoPlayerFails()
{
    SingleInstance later(m_instanceName + u"-nobody"_s);
    QVERIFY(!later.sendToPrimary({RemoteCommand::Stop, 0}));
    QVERIFY(later.failureMessage().contains(u"没有在运行"_s));
    QVERIFY(later.failureMessage().contains(u"not running"_s));
}

} // namespace tonebird

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == u"--save-until-signalled"_s)
        return tonebird::saveUntilSignalled(args.at(2));
    if (args.size() == 3 && args.at(1) == u"--second-start"_s)
        return tonebird::startSecond(args.at(2));
    tonebird::ProcessLifeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "processlife_test.moc"
