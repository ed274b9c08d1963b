// Pages in the view are outside input: the real program under Xvfb with pages
// that try to reach past the player. A page may only make our own pages play
// radio; nothing it does writes or reads local files, freezes the window,
// piles up boxes or crashes the program.

#include "app/application.h"
#include "app/start.h"
#include "core/bridge/titlecommand.h"
#include "core/favorites/favoritespage.h"
#include "core/bridge/titleinbox.h"
#include "core/services/mediaplayer.h"
#include "core/panel/startup.h"
#include "platform/window/webengineview.h"
#include "tests/support/harness.h"
#include "windows/window/mainwindow.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

using namespace e2e;
using tonebird::Application;
using tonebird::MainWindow;
using tonebird::playTitle;

namespace {

QString jsTitle(const QString &title)
{
    return QStringLiteral("document.title = %1; 'ok'").arg(jsString(title));
}

// Every visible message box now.
int openBoxes()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        n += qobject_cast<QMessageBox *>(w) && w->isVisible() ? 1 : 0;
    return n;
}

} // namespace

class HostilePagesTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void ourPageCannotPlayLocalSourcesOrFreezeTheWindow();
    void anotherSitesPageCannotCommand();
    void pagesCannotReadLocalFiles();
    void aFloodOfFailingCommandsShowsOneBoxAtATime();
    void aHugeTitleIsCut();
    void aFavoritesPageOfAnotherInstallHasThisSitesStyle();

private:
    MainWindow &window() const { return m_app->window(); }
    QWebEnginePage *page() const { return m_app->view().widget()->page(); }
    QString label(const char *name) const { return window().findChild<QLabel *>(QLatin1StringView(name))->text(); }
    QString favoritesPath() const { return QDir(m_data).filePath(QStringLiteral("myradio_2012.htm")); }
    // Shows the page at `address` in the view and waits for it.
    bool open(const QString &address);
    // Writes a page of the local site (the program's site root).
    QString writeSitePage(const QString &name, const QString &body);
    // The window still answers: a zero timer fires within the wait.
    static bool windowAnswers();
    // Runs `script`, which answers 'started' and later sets window.probeResult
    // to a text that is not empty; that text.
    QString probeResult(const QString &script) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_site; // the local site root folder
    QString m_data;
    std::unique_ptr<TestRadio> m_radio;
    std::unique_ptr<Application> m_app;
    int m_loads = 0;
};

void HostilePagesTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_site = m_dir->filePath(QStringLiteral("site"));
    m_data = m_dir->filePath(QStringLiteral("Tonebird"));
    QVERIFY(QDir().mkpath(m_site + QStringLiteral("/mini/v2012")));
    writeSitePage(QStringLiteral("mini/v2012/tonebird_2012.html"), QStringLiteral("<p>目录</p>"));
    QFile css(m_site + QStringLiteral("/mini/v2012/own.css"));
    QVERIFY(css.open(QIODevice::WriteOnly));
    css.write("#probe { width: 123px; }\n");
    css.close();

    m_radio = std::make_unique<TestRadio>();
    QVERIFY(m_radio->start({QStringLiteral("--files"), m_dir->path()}));

    Application::Options options;
    options.siteRoot = QUrl::fromLocalFile(m_site).toString(QUrl::FullyEncoded);
    options.dataFolder = m_data;
    options.favoritesPath = favoritesPath();
    options.siteAddress = QStringLiteral("www.tonebird.example");
    m_app = std::make_unique<Application>(options);
    m_loads = 0;
    connect(page(), &QWebEnginePage::loadFinished, this, [this] { ++m_loads; });
    window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&window()));
    QTRY_VERIFY_WITH_TIMEOUT(m_loads >= 1, kLoadTimeout);
}

void HostilePagesTest::cleanup()
{
    closeModalWidgets();
    m_app.reset();
    m_radio.reset();
    m_dir.reset();
}

bool HostilePagesTest::open(const QString &address)
{
    const int before = m_loads;
    m_app->view().Navigate(address);
    return QTest::qWaitFor([&] { return m_loads > before; }, kLoadTimeout);
}

QString HostilePagesTest::writeSitePage(const QString &name, const QString &body)
{
    const QString path = QDir(m_site).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>页</title>"
                           "<link rel=\"stylesheet\" href=\"own.css\"></head><body>%1</body></html>\n")
                .arg(body)
                .toUtf8());
    return path;
}

QString HostilePagesTest::probeResult(const QString &script) const
{
    if (runJs(page(), script).toString() != QStringLiteral("started"))
        return QStringLiteral("<probe did not start>");
    QString text;
    (void)QTest::qWaitFor([&] {
        text = runJs(page(), QStringLiteral("window.probeResult")).toString();
        return !text.isEmpty();
    }, kLoadTimeout);
    return text;
}

bool HostilePagesTest::windowAnswers()
{
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    return QTest::qWaitFor([&] { return fired; }, 5000);
}

void HostilePagesTest::ourPageCannotPlayLocalSourcesOrFreezeTheWindow()
{
    const QString marker = m_dir->filePath(QStringLiteral("written-by-the-engine"));
    const QStringList hostile{
        QStringLiteral("av://lavfi:sine[a];[a]ametadata=mode=print:file=") + marker,
        QStringLiteral("fd://3"),
        QStringLiteral("file:///etc/hostname"),
        QStringLiteral("edl://%2Fetc%2Fhostname"),
        QStringLiteral("lavf://concat:/etc/hostname"),
    };
    for (const QString &address : hostile) {
        QCOMPARE(runJs(page(), jsTitle(playTitle(QStringLiteral("坏电台"), address))).toString(),
                 QStringLiteral("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(label("shoutinging"), QStringLiteral("坏电台"), kLoadTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(label("zhuangtai"), QStringLiteral("地址无效"), kLoadTimeout);
        QVERIFY2(windowAnswers(), qPrintable(address));
        QCOMPARE(m_app->player().URL(), QString());
    }
    QTest::qWait(1500);
    QVERIFY2(!QFileInfo::exists(marker), "a page made the engine write a file");
    QVERIFY(windowAnswers());

    // A real station from the same page still plays.
    QVERIFY(runJs(page(), jsTitle(playTitle(QStringLiteral("好电台"), m_radio->url(QStringLiteral("/live.mp3")))))
                .isValid());
    QTRY_COMPARE_WITH_TIMEOUT(label("zhuangtai"), QStringLiteral("播放中"), kPlayTimeout);
}

void HostilePagesTest::anotherSitesPageCannotCommand()
{
    // A favorite whose name and address a page could guess.
    const tonebird::FavoritesFile file{favoritesPath(), QUrl::fromLocalFile(m_site).toString()};
    QVERIFY(QDir().mkpath(m_data));
    QVERIFY(tonebird::AppendFavoritesItem(file, QStringLiteral("中国之声"), QStringLiteral("mms://x/a"),
                                          tonebird::tipHeading())
                .ok);
    const QByteArray before = [&] {
        QFile f(favoritesPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    QFile evil(m_dir->filePath(QStringLiteral("evil.html")));
    QVERIFY(evil.open(QIODevice::WriteOnly));
    evil.write("<!DOCTYPE html><title>evil</title><p>elsewhere</p>");
    evil.close();
    QVERIFY(open(m_radio->url(QStringLiteral("/files/evil.html"))));

    const QString play = playTitle(QStringLiteral("抢播"), m_radio->url(QStringLiteral("/live.mp3")));
    const QString del = QStringLiteral("VB:test('删除','中国之声','mms://x/a')");
    for (const QString &title : {play, del, QStringLiteral("VB:test('中央')")}) {
        QVERIFY(runJs(page(), jsTitle(title)).isValid());
        QTRY_COMPARE_WITH_TIMEOUT(window().windowTitle(), title, kLoadTimeout);
    }
    QTest::qWait(1000);
    QCOMPARE(m_radio->opened(QStringLiteral("/live.mp3")), 0);
    QCOMPARE(label("shoutinging"), QString());
    QFile after(favoritesPath());
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), before);
    QCOMPARE(m_app->view().currentAddress(), m_radio->url(QStringLiteral("/files/evil.html")));
}

void HostilePagesTest::pagesCannotReadLocalFiles()
{
    // What a page's script gets back when it asks for a local file, and
    // whether its own stylesheet still applies.
    const QString probe = QStringLiteral(R"JS(
        (function () {
          window.probeResult = '';
          var out = {};
          var own = getComputedStyle(document.getElementById('probe')).width;
          fetch('file:///etc/hostname').then(function (r) { return r.text(); })
            .then(function (t) { out.fetch = 'read ' + t.length; }, function () { out.fetch = 'refused'; })
            .then(function () {
              var x = new XMLHttpRequest();
              try { x.open('GET', 'file:///etc/hostname', false); x.send(); out.xhr = 'read ' + x.responseText.length; }
              catch (e) { out.xhr = 'refused'; }
              out.css = own;
              window.probeResult = JSON.stringify(out);
            });
          return 'started';
        })()
    )JS");
    const auto result = [&] { return probeResult(probe); };
    const QString expected = QStringLiteral(R"({"fetch":"refused","xhr":"refused","css":"123px"})");

    // A page of the local site.
    QVERIFY(open(QUrl::fromLocalFile(writeSitePage(QStringLiteral("mini/v2012/reader.html"),
                                                   QStringLiteral("<div id=\"probe\"></div>")))
                     .toString()));
    QCOMPARE(result(), expected);

    // A favorites page someone edited by hand.
    QVERIFY(QDir().mkpath(m_data));
    QFile fav(favoritesPath());
    QVERIFY(fav.open(QIODevice::WriteOnly));
    fav.write(QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"%1/mini/v2012/own.css\"></head>"
                             "<body><div id=\"probe\"></div></body></html>\r\n")
                  .arg(QUrl::fromLocalFile(m_site).toString())
                  .toLatin1());
    fav.close();
    QVERIFY(open(favoritesPath()));
    QCOMPARE(result(), expected);
}

void HostilePagesTest::aFloodOfFailingCommandsShowsOneBoxAtATime()
{
    // No favorites page yet: every delete fails with a box.
    QVERIFY(!QFileInfo::exists(favoritesPath()));
    int mostOpen = 0;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] { mostOpen = qMax(mostOpen, openBoxes()); });
    watch.start(5);

    BoxAnswerer answerer(QMessageBox::Ok);
    page()->runJavaScript(QStringLiteral("for (var i = 0; i < 5000; ++i) "
                                         "document.title = \"VB:test('删除','n\" + i + \"','mms://x/\" + i + \"')\";"));
    QTRY_VERIFY_WITH_TIMEOUT(!answerer.seen().isEmpty(), kLoadTimeout);
    // The boxes come one after another until the waiting titles are done:
    // then no box shows for 2 s on end.
    const QDeadlineTimer deadline(kLoadTimeout * 2);
    bool quiet = false;
    while (!quiet && !deadline.hasExpired()) {
        const qsizetype answered = answerer.seen().size();
        QTest::qWait(2000);
        quiet = openBoxes() == 0 && answerer.seen().size() == answered;
    }
    QVERIFY2(quiet, qPrintable(QStringLiteral("boxes still came after %1 answered").arg(answerer.seen().size())));
    QCOMPARE(mostOpen, 1);
    QVERIFY2(answerer.seen().size() <= 1 + int(tonebird::TitleInbox::kCapacity),
             qPrintable(QString::number(answerer.seen().size())));
    for (const BoxAnswerer::Seen &box : answerer.seen())
        QCOMPARE(box.title, QStringLiteral("删除失败"));
    QVERIFY(windowAnswers());
}

void HostilePagesTest::aHugeTitleIsCut()
{
    // Twice, with another letter each time: the second pass is seen only
    // once the new title has been handled.
    for (const char16_t letter : {u'x', u'y'}) {
        QVERIFY(runJs(page(), QStringLiteral("document.title = '%1'.repeat(20000000); 'ok'").arg(QChar(letter)),
                      60000)
                    .isValid());
        QTRY_COMPARE_WITH_TIMEOUT(window().windowTitle(), QString(tonebird::kMaxTitleLength, QChar(letter)),
                                  kLoadTimeout);
    }
    QVERIFY(windowAnswers());
    QVERIFY(runJs(page(), jsTitle(QStringLiteral("普通标题"))).isValid());
    QTRY_COMPARE_WITH_TIMEOUT(window().windowTitle(), QStringLiteral("普通标题"), kLoadTimeout);
}

void HostilePagesTest::aFavoritesPageOfAnotherInstallHasThisSitesStyle()
{
    const QString stylesheet = QStringLiteral("/images/shoucang/css_2012.css");
    const auto writeCss = [](const QString &path, const QByteArray &css) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(css) == css.size();
    };
    QVERIFY(writeCss(m_site + stylesheet, "#List { width: 123px; }\n"));
    // A site of another install of the program, present or long gone.
    const QString otherSite = m_dir->filePath(QStringLiteral("other/site"));
    QVERIFY(writeCss(otherSite + stylesheet, "#List { width: 7px; }\n"));
    const QString goneSite = m_dir->filePath(QStringLiteral("gone/site"));

    const QString fetchOther = QStringLiteral(
        "window.probeResult = ''; fetch('%1').then(function () { window.probeResult = 'read'; },"
        " function () { window.probeResult = 'refused'; }); 'started'")
        .arg(QUrl::fromLocalFile(otherSite + stylesheet).toString());

    for (const QString &site : {otherSite, goneSite}) {
        // The page as that install wrote it: its header links that site's stylesheet.
        QFile::remove(favoritesPath());
        QVERIFY(QDir().mkpath(m_data));
        QVERIFY(tonebird::AppendFavoritesItem({favoritesPath(), QUrl::fromLocalFile(site).toString()},
                                              QStringLiteral("电台"), QStringLiteral("mms://x/a"),
                                              tonebird::tipHeading())
                    .ok);
        QFile file(favoritesPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        file.close();
        QVERIFY(written.contains(QUrl::fromLocalFile(site + stylesheet).toEncoded()));

        QVERIFY(open(favoritesPath()));
        QTRY_COMPARE_WITH_TIMEOUT(
            runJs(page(), QStringLiteral("getComputedStyle(document.getElementById('List')).width")).toString(),
            QStringLiteral("123px"), kLoadTimeout);
        // The user's file stays as it is.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), written);
        file.close();
        // Only the stylesheet the page links is taken from this site: a script
        // still reads no file outside it.
        QCOMPARE(probeResult(fetchOther), QStringLiteral("refused"));
    }
}

TONEBIRD_PROGRAM_TEST_MAIN(HostilePagesTest)

#include "hostile_pages_test.moc"
