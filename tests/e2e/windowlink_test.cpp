// The player's side of the link against fake window processes: the test
// program itself, started by the window host as its window program, playing
// a window that floods, never greets, sends what is refused, or answers
// while a box of the player waits.

#include "app/player/windowhost.h"
#include "core/link/message.h"
#include "core/panel/playercore.h"
#include "platform/player/qtdesktop.h"
#include "tests/support/fakes.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <csignal>
#include <cstring>
#include <unistd.h>

using namespace tonebird;

namespace {

constexpr char kFakeWindow[] = "--fake-window";

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// A window process as the window host starts it: `--fake-window MODE
// --link-fd N --at X,Y`. Reads until the player ends the link, answering
// each Show as a window does.
int runFakeWindow(int argc, char **argv)
{
    const QByteArray mode = argv[2];
    int fd = -1;
    for (int i = 3; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--link-fd") == 0)
            fd = QByteArray(argv[i + 1]).toInt();
    }
    if (fd < 0)
        return 2;
    QByteArray at;
    for (int i = 3; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--at") == 0)
            at = argv[i + 1];
    }
    const auto put = [fd](const auto &m) { return writeAll(fd, link::encode(m)); };
    if (mode != "silent")
        put(link::hello());
    if (mode == "flood-add") {
        QByteArray bytes;
        for (int i = 0; i < 500; ++i)
            bytes += link::encode(link::AddStationMessage{QStringLiteral("flood%1").arg(i),
                                                          QStringLiteral("mms://radio.example/%1").arg(i)});
        writeAll(fd, bytes);
    } else if (mode == "flood-site") {
        QByteArray bytes;
        for (int i = 0; i < 200; ++i)
            bytes += link::encode(link::PressMessage{Control::Site});
        writeAll(fd, bytes);
    } else if (mode == "refused") {
        QByteArray bad(4, Qt::Uninitialized);
        qToBigEndian(quint32(3), bad.data());
        bad += QByteArray("\x63\x00\x00", 3);
        writeAll(fd, bad.repeated(100000));
        put(link::WindowIdMessage{7});
    } else if (mode == "renewing" && at != "321,123") {
        // Moved, then asks for a new window, and again and again. The new
        // one (opened where this one stood) asks once more.
        put(link::PlacedMessage{QRect(321, 123, 500, 550), true});
        QByteArray bytes;
        for (int i = 0; i < 100; ++i)
            bytes += link::encode(link::RenewMessage{});
        writeAll(fd, bytes);
    } else if (mode == "renewing") {
        put(link::RenewMessage{});
    } else if (mode == "answering") {
        // Nothing plays: the favorite button gets a box.
        put(link::PressMessage{Control::Favorite});
    }
    link::FrameReader reader;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return 0;
        reader.feed(QByteArray(buffer, n));
        link::Message m;
        while (reader.next(m) == link::FrameReader::Status::Message) {
            if (m.kind == link::Kind::Show && mode != "silent")
                put(link::WindowIdMessage{7});
            if (m.kind == link::Kind::Hide && mode == "renew-hidden")
                put(link::RenewMessage{});
            if (m.kind == link::Kind::Unload)
                return 0;
        }
    }
}

// Warnings of the window's log category, counted.
int g_windowWarnings = 0;
QtMessageHandler g_previousHandler = nullptr;

void countWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg && context.category && std::strcmp(context.category, "tonebird.window") == 0)
        ++g_windowWarnings;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

// The player's side: fakes of the platform, a real window host.
struct Rig {
    QTemporaryDir dir;
    FakeMediaPlayer player;
    FakeTrayIcon tray;
    FakeDesktop desktop;
    QtDesktop foreign{QStringLiteral("file:///site/index.html")};
    WindowHost host;
    std::unique_ptr<PlayerShell> shell;

    explicit Rig(const char *mode)
        : host(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kFakeWindow), QString::fromLatin1(mode)})
    {
        shell = std::make_unique<PlayerShell>(ShellParts{
            player, host.view(), tray, desktop,
            ShellOptions{.siteRoot = QStringLiteral("file:///site"),
                         .favoritesPath = favoritesPath(),
                         .dataFolder = dir.path(),
                         .siteAddress = QStringLiteral("www.tonebird.example")}});
        host.attach(*shell, foreign, {});
        shell->setWindow(&host);
    }
    ~Rig()
    {
        host.unload();
        shell->setWindow(nullptr);
    }

    QString favoritesPath() const { return dir.filePath(QStringLiteral("myradio_2012.htm")); }
    int favorites() const
    {
        QFile file(favoritesPath());
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return int(file.readAll().count("radio.example/"));
    }
};

void wait(int ms)
{
    QTest::qWait(ms);
}

} // namespace

class WindowLinkTest : public QObject {
    Q_OBJECT

private slots:
    // The player opens a box because of what the window sent, and the box
    // waits; meanwhile the user asks for the window again. The window
    // answers, the player hears it, and the healthy window is kept.
    void aBoxFromTheWindowNeverMakesThePlayerDeaf()
    {
        Rig rig("answering");
        QSignalSpy linked(&rig.host, &WindowHost::windowLinked);
        QSignalSpy ended(&rig.host, &WindowHost::windowEnded);
        QVERIFY(rig.host.start());
        QVERIFY(linked.wait(10000));
        const qint64 pid = rig.host.windowPid();
        bool boxShown = false;
        rig.desktop.whileOpen = [&] {
            boxShown = true;
            rig.host.show(); // a second start, or the tray
            wait(WindowHost::kAnswerMs + 2000);
        };
        QTRY_VERIFY_WITH_TIMEOUT(boxShown, 10000);
        QCOMPARE(rig.desktop.boxes.size(), 1);
        QCOMPARE(rig.desktop.boxes.at(0).text, QStringLiteral("当前没有正在收听的电台！"));
        wait(500);
        QCOMPARE(ended.size(), 0);
        QCOMPARE(rig.host.windowPid(), pid);
    }

    // The window process ends while a box it caused waits: the link goes
    // with it once the box's caller is done, and a new window comes when
    // asked for.
    void theWindowEndingUnderABoxFreesNothingInUse()
    {
        Rig rig("answering");
        QSignalSpy linked(&rig.host, &WindowHost::windowLinked);
        QSignalSpy ended(&rig.host, &WindowHost::windowEnded);
        QVERIFY(rig.host.start());
        QVERIFY(linked.wait(10000));
        rig.desktop.whileOpen = [&] {
            ::kill(pid_t(rig.host.windowPid()), SIGKILL);
            QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);
            wait(200);
        };
        QTRY_COMPARE_WITH_TIMEOUT(rig.desktop.boxes.size(), 1, 10000);
        QCOMPARE(ended.size(), 1);
        rig.host.show();
        QVERIFY(linked.wait(10000));
        QVERIFY(rig.host.isRunning());
    }

    // A window that floods stations to add: one is saved, with one box;
    // the rest are answered "not saved".
    void aWindowFloodingStationsAddsOneAtATime()
    {
        Rig rig("flood-add");
        rig.desktop.whileOpen = [] { wait(1500); };
        QVERIFY(rig.host.start());
        QTRY_VERIFY_WITH_TIMEOUT(!rig.desktop.boxes.isEmpty(), 10000);
        wait(1500);
        QVERIFY2(rig.favorites() >= 1 && rig.favorites() <= 2, qPrintable(QString::number(rig.favorites())));
        QVERIFY(rig.desktop.boxes.size() <= 2);
    }

    // A window that presses the title link 200 times starts one browser.
    void aWindowFloodingTheSiteStartsOneBrowser()
    {
        Rig rig("flood-site");
        QVERIFY(rig.host.start());
        QTRY_COMPARE_WITH_TIMEOUT(rig.desktop.siteOpened, 1, 10000);
        wait(1000);
        QCOMPARE(rig.desktop.siteOpened, 1);
    }

    // A window that never greets is replaced, as one that does not answer.
    void aWindowThatNeverGreetsIsReplaced()
    {
        Rig rig("silent");
        QSignalSpy ended(&rig.host, &WindowHost::windowEnded);
        QVERIFY(rig.host.start());
        const qint64 first = rig.host.windowPid();
        QVERIFY(first > 0);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, WindowHost::kAnswerMs + 5000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.host.isRunning(), 5000);
        QVERIFY(rig.host.windowPid() != first);
    }

    // Windows that keep hanging are replaced a few times, then the player
    // says it gives up, until the user asks for the window again.
    void hungWindowsAreReplacedAFewTimesThenGivenUp()
    {
        Rig rig("silent");
        QSignalSpy ended(&rig.host, &WindowHost::windowEnded);
        g_windowWarnings = 0;
        g_previousHandler = qInstallMessageHandler(countWarnings);
        QVERIFY(rig.host.start());
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), WindowHost::kMaxRestarts + 1,
                                  (WindowHost::kMaxRestarts + 2) * WindowHost::kAnswerMs);
        wait(1000);
        qInstallMessageHandler(g_previousHandler);
        QVERIFY(!rig.host.isRunning());
        QCOMPARE(ended.size(), WindowHost::kMaxRestarts + 1);
        // A line for each window replaced, and one for giving up.
        QCOMPARE(g_windowWarnings, WindowHost::kMaxRestarts + 2);
        rig.host.show();
        QVERIFY(rig.host.isRunning());
    }

    // A window that asks for a new one in its place (a screen reader came
    // that it cannot speak to): ended as asked, and the new one opens
    // where it stood. Asked a hundred times, one new window; windows
    // that all ask are renewed a few times, then no more.
    void aWindowAskingToBeRenewedIsReplacedAFewTimesInPlace()
    {
        Rig rig("renewing");
        QSignalSpy linked(&rig.host, &WindowHost::windowLinked);
        QSignalSpy ended(&rig.host, &WindowHost::windowEnded);
        QVERIFY(rig.host.start());
        QVERIFY(linked.wait(10000));
        const qint64 first = rig.host.windowPid();
        // Its successors ask at once too, so more may have ended by the
        // time this looks.
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 10000);
        // The new window's arguments, once it runs the window program.
        const auto opensWhereTheLastStood = [&] {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(rig.host.windowPid()));
            if (rig.host.windowPid() == first || !cmdline.open(QIODevice::ReadOnly))
                return false;
            const QList<QByteArray> args = cmdline.readAll().split('\0');
            const qsizetype at = args.indexOf("--at");
            return args.contains(kFakeWindow) && at >= 0 && args.value(at + 1) == "321,123";
        };
        QTRY_VERIFY_WITH_TIMEOUT(opensWhereTheLastStood(), 10000);
        // Each successor asks once too: renewed up to the restart limit.
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), WindowHost::kMaxRestarts, 20000);
        wait(1500);
        QCOMPARE(ended.size(), WindowHost::kMaxRestarts);
        QVERIFY(rig.host.isRunning());
    }

    // A window hidden to the tray is not renewed: its request does not
    // bring it back.
    void aHiddenWindowIsNotRenewed()
    {
        Rig rig("renew-hidden");
        QSignalSpy linked(&rig.host, &WindowHost::windowLinked);
        QSignalSpy ended(&rig.host, &WindowHost::windowEnded);
        QVERIFY(rig.host.start());
        QVERIFY(linked.wait(10000));
        rig.host.hideToTray(true);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, WindowHost::kEndDelayMs + WindowHost::kKillDelayMs + 5000);
        wait(500);
        QVERIFY(!rig.host.isRunning());
    }

    // A window that sends refused frames by the hundred thousand: counted,
    // logged a few times, and the link (and the window) stay.
    void refusedFramesCostAFewLogLines()
    {
        Rig rig("refused");
        QSignalSpy linked(&rig.host, &WindowHost::windowLinked);
        QSignalSpy ended(&rig.host, &WindowHost::windowEnded);
        g_windowWarnings = 0;
        g_previousHandler = qInstallMessageHandler(countWarnings);
        QVERIFY(rig.host.start());
        QVERIFY(linked.wait(10000));
        wait(3000);
        qInstallMessageHandler(g_previousHandler);
        QVERIFY2(g_windowWarnings <= 3, qPrintable(QString::number(g_windowWarnings)));
        QVERIFY(rig.host.isRunning());
        QCOMPARE(ended.size(), 0);
    }
};

int main(int argc, char **argv)
{
    if (argc > 2 && std::strcmp(argv[1], kFakeWindow) == 0)
        return runFakeWindow(argc, argv);
    QApplication app(argc, argv);
    WindowLinkTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "windowlink_test.moc"
