// Faults the program must survive: stations that refuse, answer 404, send a
// web page, stall or drop; a page that floods the bridge with title commands;
// a data folder that cannot be written; favorites pages of garbage or of
// 50 MB. The real program under Xvfb (real windows, Qt WebEngine, libmpv),
// driven in-process, with a test radio on 127.0.0.1.

#include "app/application.h"
#include "app/start.h"
#include "core/panel/startup.h"
#include "windows/window/mainwindow.h"
#include "windows/skinwidgets.h"
#include "windows/window/adddialog.h"
#include "core/bridge/titlecommand.h"
#include "core/favorites/favoritespage.h"
#include "platform/player/mpvplayer.h"
#include "platform/window/webengineview.h"
#include "tests/support/harness.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <clocale>
#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace e2e;
using tonebird::AddDialog;
using tonebird::Application;
using tonebird::MainWindow;
using tonebird::PictureButton;
using tonebird::deleteTitle;
using tonebird::playTitle;

namespace {

// A generous bound for the states the program must reach; never a measure of speed.
constexpr int kStateTimeout = 60000;

const QString kCatalogueTitle = QStringLiteral("Tonebird 电台目录");

// The bytes of the file at `path`, or a marker that cannot be a page's.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// `root` and its descendants, by process id.
QList<int> processTree(int root)
{
    QList<int> out;
    QList<int> todo{root};
    while (!todo.isEmpty()) {
        const int pid = todo.takeLast();
        out.append(pid);
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QByteArray children = readAll(tasks.filePath(task + QStringLiteral("/children")));
            for (const QByteArray &child : children.split(' ')) {
                bool ok = false;
                const int c = child.trimmed().toInt(&ok);
                if (ok)
                    todo.append(c);
            }
        }
    }
    return out;
}

// Memory of this process and its descendants (the engine's processes), from
// /proc/PID/smaps_rollup, in KiB. Anonymous and shared-memory pages only:
// unlike file pages they are not shared with other programs on the machine,
// so the figure does not move when other programs start or stop.
qint64 privateMemoryKiB()
{
    qint64 total = 0;
    for (const int pid : processTree(static_cast<int>(::getpid()))) {
        const QByteArray rollup = readAll(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        for (const QByteArray &line : rollup.split('\n')) {
            if (line.startsWith("Pss_Anon:") || line.startsWith("Pss_Shmem:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return total;
}

// Runs a page script and waits for its result in a plain event loop, as the
// program's own loop runs (QTest's waits sleep between turns, which would
// slow down a flood of events from the engine).
QVariant runScript(QWebEnginePage *page, const QString &script, int timeoutMs)
{
    QEventLoop loop;
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant &v) {
        result = v;
        done = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    return result;
}

// Keeps every text a label showed, in order, one entry per change.
class LabelRecorder : public QObject {
public:
    explicit LabelRecorder(QLabel *label) : m_label(label)
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_seen.isEmpty() || m_seen.constLast() != m_label->text())
                m_seen.append(m_label->text());
        });
        m_timer.start();
    }

    const QStringList &seen() const { return m_seen; }

    // True when the texts starting with `prefixes` were shown in this order
    // (other texts may come between them).
    bool showedInOrder(const QStringList &prefixes) const
    {
        qsizetype at = 0;
        for (const QString &text : m_seen) {
            if (at < prefixes.size() && text.startsWith(prefixes.at(at)))
                ++at;
        }
        return at == prefixes.size();
    }

private:
    QLabel *m_label;
    QTimer m_timer;
    QStringList m_seen;
};

// Counts the event loop's turns and keeps the longest pause between them.
class LoopWatch : public QObject {
public:
    LoopWatch()
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }

    // The longest time the UI thread handled nothing, up to now.
    qint64 longestPauseMs() const { return std::max(m_longest, m_clock.elapsed() - m_last); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// The longest the window may stand still while a page or a file does its
// worst: beyond this a user takes the program for hung.
constexpr qint64 kStallBoundMs = 4000;

} // namespace

class FaultsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void failingStationsAreReportedAndNothingStops_data();
    void failingStationsAreReportedAndNothingStops();
    void titleFloodLeavesTheProgramResponsive();
    void unwritableDataFolderIsReported_data();
    void unwritableDataFolderIsReported();
    void hostilePagesKeepEveryByte_data();
    void hostilePagesKeepEveryByte();

private:
    void startProgram(const QString &dataFolder);
    bool waitForCatalogue();
    MainWindow &window() const { return m_app->window(); }
    QWebEngineView *web() const { return m_app->view().widget(); }
    QLabel *label(const QString &name) const { return window().findChild<QLabel *>(name); }
    PictureButton *button(const QString &store) const { return window().button(store); }
    QString engine(const char *name) const { return engineProperty(m_app->player(), name); }
    void title(const QString &text) { emit m_app->view().TitleChange(text, tonebird::homeUrl(m_siteRoot)); }
    void click(const QString &store);
    void checkControlsStillWork();

    QTemporaryDir m_work;
    std::unique_ptr<QTemporaryDir> m_testDir;
    std::unique_ptr<TestRadio> m_radio;
    std::unique_ptr<Application> m_app;
    QString m_favoritesPath;
    QString m_siteRoot;
};

// ------------------------------------------------------------------ fixture

void FaultsTest::initTestCase()
{
    QVERIFY(m_work.isValid());
    QVERIFY2(QGuiApplication::platformName() == QStringLiteral("xcb"), "runs on a real X display (run_test.py --xvfb)");
}

void FaultsTest::startProgram(const QString &dataFolder)
{
    m_radio = std::make_unique<TestRadio>();
    QVERIFY2(m_radio->start(), "the test radio did not start");
    // The test's own copy of the site, beside the data folder.
    m_siteRoot = copyOfBuiltSite(QFileInfo(dataFolder).absolutePath() + QStringLiteral("/site"));
    QVERIFY(!m_siteRoot.isEmpty());
    Application::Options options;
    options.siteRoot = m_siteRoot;
    options.dataFolder = dataFolder;
    options.favoritesPath = dataFolder + QStringLiteral("/myradio_2012.htm");
    options.siteAddress = QStringLiteral("www.tonebird.example");
    m_favoritesPath = options.favoritesPath;
    m_app = std::make_unique<Application>(options);
    window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&window()));
}

bool FaultsTest::waitForCatalogue()
{
    // The start-up ticker loads the catalogue; a page of ours loaded before
    // that would be replaced.
    return QTest::qWaitFor([&] { return window().state().caption == kCatalogueTitle; }, kStateTimeout);
}

void FaultsTest::cleanup()
{
    closeModalWidgets();
    m_app.reset();
    m_radio.reset();
    m_testDir.reset();
}

void FaultsTest::click(const QString &store)
{
    PictureButton *b = button(store);
    QVERIFY2(b, qPrintable(store));
    QVERIFY2(b->isVisible(), qPrintable(store + QStringLiteral(" is hidden")));
    QTest::mouseClick(b, Qt::LeftButton);
}

// The volume buttons reach the engine, the play and stop buttons swap and act,
// and the status and position labels follow the player.
void FaultsTest::checkControlsStillWork()
{
    const auto engineVolume = [this] { return qRound(engine("volume").toDouble()); };
    const int before = engineVolume();
    click(QStringLiteral("jia1"));
    QTRY_VERIFY_WITH_TIMEOUT(engineVolume() > before, kStateTimeout);
    click(QStringLiteral("jian1"));
    QTRY_COMPARE_WITH_TIMEOUT(engineVolume(), before, kStateTimeout);

    // The stop button shows while a station is busy, and stops it; a station
    // that failed has given the play button back. Play starts it again.
    if (button(QStringLiteral("stp"))->isVisible()) {
        click(QStringLiteral("stp"));
        QVERIFY(button(QStringLiteral("play"))->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(label(QStringLiteral("zhuangtai"))->text(), QStringLiteral("已停止"), kStateTimeout);
    } else {
        // The label names the cause; its tooltip says it failed, and why.
        const QString tip = label(QStringLiteral("zhuangtai"))->toolTip();
        QVERIFY2(tip.startsWith(QStringLiteral("播放失败")), qPrintable(tip));
        QVERIFY(button(QStringLiteral("play"))->isVisible());
    }
    click(QStringLiteral("play"));
    QVERIFY(button(QStringLiteral("stp"))->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(label(QStringLiteral("zhuangtai"))->text() != QStringLiteral("已停止"), kStateTimeout);

    // A good station plays, and its position runs.
    title(playTitle(QStringLiteral("好电台"), m_radio->url(QStringLiteral("/live.mp3"))));
    QTRY_COMPARE_WITH_TIMEOUT(label(QStringLiteral("zhuangtai"))->text(), QStringLiteral("播放中"), kStateTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(label(QStringLiteral("bofangshijian"))->text() >= QStringLiteral("00:02"), kStateTimeout);
}

// ------------------------------------------------------------ bad stations

void FaultsTest::failingStationsAreReportedAndNothingStops_data()
{
    QTest::addColumn<QString>("path");        // on the test radio; "refused": nobody listens
    QTest::addColumn<QStringList>("showing"); // status texts shown in this order (prefixes)
    QTest::addColumn<int>("reconnections");   // further requests the program must make

    // A failure names its cause.
    QTest::newRow("refused") << QStringLiteral("refused") << QStringList{QStringLiteral("连接被拒")} << 0;
    QTest::newRow("404") << QStringLiteral("/404") << QStringList{QStringLiteral("错误 404")} << 0;
    QTest::newRow("web page") << QStringLiteral("/html") << QStringList{QStringLiteral("没有音频")} << 0;
    QTest::newRow("stalls before the audio")
        << QStringLiteral("/stall") << QStringList{QStringLiteral("连接中"), QStringLiteral("连接超时")} << 0;
    QTest::newRow("stalls in the audio")
        << QStringLiteral("/stallmid.mp3")
        << QStringList{QStringLiteral("播放中"), QStringLiteral("缓冲 ")} << 0;
    QTest::newRow("drops the connection")
        << QStringLiteral("/drop.mp3")
        << QStringList{QStringLiteral("播放中"), QStringLiteral("重连中"), QStringLiteral("播放中")} << 1;
}

void FaultsTest::failingStationsAreReportedAndNothingStops()
{
    QFETCH(QString, path);
    QFETCH(QStringList, showing);
    QFETCH(int, reconnections);

    m_testDir = std::make_unique<QTemporaryDir>();
    startProgram(m_testDir->filePath(QStringLiteral("Tonebird")));
    if (QTest::currentTestFailed())
        return;
    const QString url = path == QStringLiteral("refused")
        ? QStringLiteral("http://127.0.0.1:%1/live.mp3").arg(refusedPort())
        : m_radio->url(path);

    LabelRecorder status(label(QStringLiteral("zhuangtai")));
    title(playTitle(QStringLiteral("故障电台"), url));
    QCOMPARE(label(QStringLiteral("shoutinging"))->text(), QStringLiteral("故障电台"));
    QVERIFY(button(QStringLiteral("stp"))->isVisible());

    const bool refused = path == QStringLiteral("refused");
    const bool shown = QTest::qWaitFor(
        [&] { return status.showedInOrder(showing) && (refused || m_radio->opened(path) >= 1 + reconnections); },
        90000);
    QVERIFY2(shown, qPrintable(QStringLiteral("status texts shown: %1; requests: %2")
                                   .arg(status.seen().join(QStringLiteral(" | ")))
                                   .arg(m_radio->opened(path))));
    qInfo("status texts shown: %s", qPrintable(status.seen().join(QStringLiteral(" | "))));

    checkControlsStillWork();
}

// ------------------------------------------------------------- title flood

void FaultsTest::titleFloodLeavesTheProgramResponsive()
{
    m_testDir = std::make_unique<QTemporaryDir>();
    startProgram(m_testDir->filePath(QStringLiteral("Tonebird")));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(waitForCatalogue());

    // A page whose script sets play commands as fast as it can, alternating
    // between two stations.
    const QString a = m_radio->url(QStringLiteral("/live.mp3?station=a"));
    const QString b = m_radio->url(QStringLiteral("/live.mp3?station=b"));
    const QString html = QStringLiteral(
        "<!DOCTYPE html><html><head><title>标题洪水</title></head><body>\n"
        "<script>\n"
        "function flood(n, a, b) {\n"
        "  for (var i = 0; i < n; ++i)\n"
        "    document.title = i % 2 ? \"VB:test('乙','\" + b + \"')\" : \"VB:test('甲','\" + a + \"')\";\n"
        "  return n;\n"
        "}\n"
        "</script></body></html>\n");
    // One of the program's own pages: it sits in the site, beside the catalogue.
    const QString pagePath = QDir(QUrl(m_siteRoot).toLocalFile()).filePath(QStringLiteral("flood.htm"));
    QVERIFY(writeAll(pagePath, QStringEncoder("GB18030").encode(html)));
    m_app->view().Navigate(pagePath);
    QTRY_COMPARE_WITH_TIMEOUT(window().state().caption, QStringLiteral("标题洪水"), kStateTimeout);

    int reports = 0;
    connect(&m_app->view(), &tonebird::WebView::TitleChange, this, [&] { ++reports; });

    const auto flood = [&](const char *which) {
        LoopWatch loop;
        const int reportsBefore = reports;
        constexpr int kCommands = 10000;
        QElapsedTimer clock;
        clock.start();
        const QVariant sent = runScript(
            web()->page(), QStringLiteral("flood(%1, %2, %3)").arg(kCommands).arg(jsString(a), jsString(b)), 300000);
        QCOMPARE(sent.toInt(), kCommands);
        const qint64 scriptMs = clock.elapsed();
        // The last command names the second station; the program ends up playing it.
        QTRY_VERIFY_WITH_TIMEOUT(window().state().shoutinging == QStringLiteral("乙")
                                     && label(QStringLiteral("zhuangtai"))->text() == QStringLiteral("播放中"),
                                 kStateTimeout);
        QCOMPARE(engine("path"), b);
        QVERIFY2(loop.longestPauseMs() < kStallBoundMs, qPrintable(QString::number(loop.longestPauseMs())));
        qInfo("%s flood: the page's loop ended after %lld ms, %d title reports reached the program, "
              "the last one played after %lld ms; longest pause of the event loop %lld ms",
              which, scriptMs, reports - reportsBefore, clock.elapsed(), loop.longestPauseMs());
        // Every connection of the abandoned loads is closed again.
        QTRY_COMPARE_WITH_TIMEOUT(m_radio->stillOpen(QStringLiteral("/live.mp3")), 1, kStateTimeout);
    };

    flood("first");
    if (QTest::currentTestFailed())
        return;
    // A click is handled at once after the flood.
    checkControlsStillWork();
    if (QTest::currentTestFailed())
        return;
    QTest::qWait(3000);
    const qint64 afterFirst = privateMemoryKiB();

    flood("second");
    if (QTest::currentTestFailed())
        return;
    QTest::qWait(3000);
    const qint64 afterSecond = privateMemoryKiB();
    qInfo("anonymous memory of the process tree after each flood: %lld, %lld KiB", afterFirst, afterSecond);

    // No steady growth: a leak of a few KiB per command would add tens of
    // MiB with a flood of 10,000.
    constexpr qint64 kBoundKiB = 48 * 1024;
    QVERIFY2(afterSecond - afterFirst < kBoundKiB,
             qPrintable(QStringLiteral("grew by %1 KiB with the second flood").arg(afterSecond - afterFirst)));
    checkControlsStillWork();
}

// ---------------------------------------------------- unwritable data folder

void FaultsTest::unwritableDataFolderIsReported_data()
{
    // Permission bits do not stop root; these hold for every user.
    QTest::addColumn<bool>("folderIsAFile"); // else: the page's own name is a folder
    QTest::newRow("data folder is a file") << true;
    QTest::newRow("favorites page is a folder") << false;
}

void FaultsTest::unwritableDataFolderIsReported()
{
    QFETCH(bool, folderIsAFile);

    m_testDir = std::make_unique<QTemporaryDir>();
    const QString data = m_testDir->filePath(QStringLiteral("Tonebird"));
    const QByteArray fileBytes("not a folder\r\n");
    if (folderIsAFile)
        QVERIFY(writeAll(data, fileBytes));
    else
        QVERIFY(QDir().mkpath(data + QStringLiteral("/myradio_2012.htm")));
    const auto unchanged = [&] {
        return folderIsAFile ? readAll(data) == fileBytes
                             : QDir(data + QStringLiteral("/myradio_2012.htm")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    };

    startProgram(data);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(waitForCatalogue());
    const QString shown = m_app->view().currentAddress();
    title(playTitle(QStringLiteral("测试电台"), m_radio->url(QStringLiteral("/live.mp3"))));

    // Favorite the current station: asked, then told why it failed.
    {
        BoxAnswerer boxes(QMessageBox::Ok);
        click(QStringLiteral("shoucang_b"));
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen().size(), 2, kStateTimeout);
        QCOMPARE(boxes.seen().at(0).title, QStringLiteral("收藏电台"));
        QCOMPARE(boxes.seen().at(1).title, QStringLiteral("收藏失败"));
        QCOMPARE(boxes.seen().at(1).icon, QMessageBox::Warning);
        QVERIFY2(boxes.seen().at(1).text.contains(m_favoritesPath), qPrintable(boxes.seen().at(1).text));
        QVERIFY(unchanged());
        QCOMPARE(m_app->view().currentAddress(), shown);
    }

    // The add-station dialog: told why, the dialog stays for another try.
    {
        BoxAnswerer boxes(QMessageBox::Ok);
        bool stayedOpen = false;
        QTimer::singleShot(0, this, [&] {
            AddDialog *dialog = nullptr;
            if (!QTest::qWaitFor([&] {
                    dialog = qobject_cast<AddDialog *>(QApplication::activeModalWidget());
                    return dialog != nullptr;
                }, kStateTimeout))
                return;
            dialog->nameBox()->setText(QStringLiteral("新电台"));
            dialog->addressBox()->setText(QStringLiteral("mms://127.0.0.1/new"));
            dialog->confirm();
            stayedOpen = dialog->isVisible();
            dialog->reject();
        });
        click(QStringLiteral("tianjia_b"));
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() == nullptr, kStateTimeout);
        QVERIFY(stayedOpen);
        QCOMPARE(boxes.seen().size(), 1);
        QCOMPARE(boxes.seen().at(0).title, QStringLiteral("添加失败！"));
        QCOMPARE(boxes.seen().at(0).icon, QMessageBox::Warning);
        QVERIFY2(boxes.seen().at(0).text.contains(m_favoritesPath), qPrintable(boxes.seen().at(0).text));
        QVERIFY(unchanged());
        QCOMPARE(m_app->view().currentAddress(), shown);
    }

    // A delete command: told why; nothing on disk changes.
    {
        BoxAnswerer boxes(QMessageBox::Ok);
        title(deleteTitle(QStringLiteral("测试电台"), QStringLiteral("mms://127.0.0.1/new")));
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen().size(), 1, kStateTimeout);
        QCOMPARE(boxes.seen().at(0).title, QStringLiteral("删除失败"));
        QVERIFY(!boxes.seen().at(0).text.isEmpty());
        QVERIFY(unchanged());
    }

    // Playback went on through all of it.
    QTRY_COMPARE_WITH_TIMEOUT(label(QStringLiteral("zhuangtai"))->text(), QStringLiteral("播放中"), kStateTimeout);
}

// ------------------------------------------------ garbage and huge pages

void FaultsTest::hostilePagesKeepEveryByte_data()
{
    QTest::addColumn<bool>("garbage"); // else: a real page of 50 MB
    QTest::newRow("binary garbage") << true;
    QTest::newRow("50 MB of entries") << false;
}

void FaultsTest::hostilePagesKeepEveryByte()
{
    QFETCH(bool, garbage);

    m_testDir = std::make_unique<QTemporaryDir>();
    const QString data = m_testDir->filePath(QStringLiteral("Tonebird"));
    QVERIFY(QDir().mkpath(data));
    const QString page = data + QStringLiteral("/myradio_2012.htm");

    const QString name = QStringLiteral("中间的电台");
    const QString url = QStringLiteral("mms://radio.example/middle");
    QByteArray before;
    QByteArray expected;
    if (garbage) {
        // Random bytes with line ends here and there, no final CR LF.
        QRandomGenerator random(20121221);
        before.resize(512 * 1024);
        for (char &c : before)
            c = static_cast<char>(random.bounded(256));
        for (int i = 0; i < 500; ++i)
            before.replace(random.bounded(before.size() - 2), 2, "\r\n");
        before.chop(2);
        before.append('x');
        QVERIFY(!before.contains("\r\n<br />\r\n"));
        expected = before; // a delete that matches nothing leaves every byte, and says so
    } else {
        const QByteArray header =
            tonebird::encodePage(tonebird::headerBlock(builtSiteRoot(), tonebird::tipHeading()).join(QStringLiteral("\r\n"))
                                 + QStringLiteral("\r\n"));
        before = header;
        expected = header;
        constexpr int kEntries = 134000; // about 50 MB
        for (int i = 0; i < kEntries; ++i) {
            const bool middle = i == kEntries / 2;
            const QByteArray line = tonebird::encodePage(
                middle ? tonebird::BuildItemLine(name, url)
                       : tonebird::BuildItemLine(QStringLiteral("电台%1").arg(i),
                                                 QStringLiteral("mms://radio.example/%1").arg(i)));
            before += line + "\r\n";
            expected += middle ? QByteArray("\r\n") : line + "\r\n";
        }
        QVERIFY(before.size() > 45 * 1024 * 1024);
    }
    QVERIFY(writeAll(page, before));

    startProgram(data);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(waitForCatalogue());

    // Show the page: the window keeps answering while the engine reads it.
    // (The engine may take minutes over such a page; the window is watched
    // for a while, not until the page is done.)
    {
        LoopWatch loop;
        bool loaded = false;
        connect(&m_app->view(), &tonebird::WebView::DownloadComplete, this, [&] { loaded = true; });
        click(QStringLiteral("myshoucang_b"));
        QCOMPARE(m_app->view().currentAddress(), page);
        const bool done = QTest::qWaitFor([&] { return loaded; }, 10000);
        QVERIFY2(loop.longestPauseMs() < kStallBoundMs, qPrintable(QString::number(loop.longestPauseMs())));
        qInfo("showing the page (%s after 10 s): longest pause of the event loop %lld ms",
              done ? "loaded" : "still loading", loop.longestPauseMs());
        QCOMPARE(readAll(page), before);
    }

    // The delete command: every byte that was not the entry stays.
    {
        LoopWatch loop;
        QElapsedTimer reading;
        reading.start();
        const QByteArray read = readAll(page);
        const qint64 readMs = reading.elapsed();
        QCOMPARE(read.size(), before.size());
        BoxAnswerer boxes(QMessageBox::Ok);
        title(garbage ? deleteTitle(QStringLiteral("没有的电台"), QStringLiteral("mms://nowhere"))
                      : deleteTitle(name, url));
        QTest::qWait(500); // the delete ran inside title(); the pause it caused is over
        if (garbage) {
            QTRY_COMPARE_WITH_TIMEOUT(boxes.seen().size(), 1, kStateTimeout);
            QCOMPARE(boxes.seen().at(0).title, QStringLiteral("删除失败"));
        } else {
            QCOMPARE(boxes.seen().size(), 0);
        }
        QVERIFY2(loop.longestPauseMs() < kStallBoundMs, qPrintable(QString::number(loop.longestPauseMs())));
        qInfo("delete on a page of %lld bytes: longest pause of the event loop %lld ms (reading the file alone: %lld ms)",
              static_cast<long long>(before.size()), loop.longestPauseMs(), readMs);
        const QByteArray after = readAll(page);
        QVERIFY2(after == expected, qPrintable(QStringLiteral("%1 bytes after the delete, %2 expected")
                                                   .arg(after.size())
                                                   .arg(expected.size())));
    }
    // The page shows again, and the window answers.
    title(playTitle(QStringLiteral("好电台"), m_radio->url(QStringLiteral("/live.mp3"))));
    checkControlsStillWork();
}

TONEBIRD_PROGRAM_TEST_MAIN(FaultsTest)

#include "faults_test.moc"
