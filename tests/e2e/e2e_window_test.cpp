// The real program under Xvfb: the real main window with Qt WebEngine and
// libmpv, driven in-process with real mouse and keyboard input, against a
// test radio on 127.0.0.1. Screenshots go to $TONEBIRD_SHOTS (default
// /tmp/tonebird-e2e).

#include "tests/support/harness.h"

#include "app/application.h"
#include "app/start.h"
#include "core/panel/playercore.h"
#include "windows/window/mainwindow.h"
#include "windows/skinwidgets.h"
#include "windows/window/adddialog.h"
#include "platform/window/webengineview.h"
#include "core/bridge/titlecommand.h"
#include "core/favorites/favoritespage.h"
#include "skin/layout.h"
#include "skin/skin.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <clocale>
#include <memory>

#include <unistd.h>

using namespace e2e;
using tonebird::AddDialog;
using tonebird::Application;
using tonebird::MainWindow;
using tonebird::PictureButton;
using tonebird::PointerArea;
using tonebird::playTitle;

namespace {

const QString kStopTitle = QStringLiteral("VB:test('中央')");

// How many colours a picture holds (the bare well holds a few; a page many).
int colours(const QImage &image)
{
    QSet<QRgb> seen;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); y += 2) {
        for (int x = 0; x < rgb.width(); x += 2)
            seen.insert(rgb.pixel(x, y));
    }
    return int(seen.size());
}

bool isPosition(const QString &text)
{
    static const QRegularExpression mmss(QStringLiteral("^\\d{2,}:\\d{2}$"));
    return mmss.match(text).hasMatch();
}

QStringList toStringList(const QVariant &json)
{
    QStringList out;
    const QJsonArray array = QJsonDocument::fromJson(json.toString().toUtf8()).array();
    for (const QJsonValue &v : array)
        out.append(v.toString());
    return out;
}

// One count of the start-up ticker, as the window stood right after it.
struct Tick {
    QString count;
    QString address; // what the view was asked to show
    bool pageVisible = false;
    bool dataFolderExists = false;
};

// Whether the page engine had started when the window was first painted.
class FirstPaintProbe : public QObject {
public:
    explicit FirstPaintProbe(const tonebird::WebEngineView &view) : m_view(view) {}
    bool painted = false;
    bool engineAtFirstPaint = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            engineAtFirstPaint = m_view.engineStarted();
        }
        return false;
    }

private:
    const tonebird::WebEngineView &m_view;
};

} // namespace

class E2eWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startUpLoadsCatalogueAndCutsCorners();
    void catalogueLinkPlaysAndItsStopLinkStops();
    void stationLinksPlayAgainStopAndResume();
    void pageTitlesBecomeTheCaption();
    void favoritesShowHostileNamesAsPlainText();
    void favoritesDeleteOnlyTheEntryTheirLinkNames();
    void dataFolderThatCannotBeMadeIsReportedOnce();
    void favoritesPageShowsItsChinese();
    void addDialogSavesATypedStation();
    void buttonsShowHoverPicturesUntilTheBackdrop();
    void pageLoadedOutOfSightShowsAtOnce();
    void pageLoadedOutOfSightSaysLittleAndOnlyWhenAsked_data();
    void pageLoadedOutOfSightSaysLittleAndOnlyWhenAsked();

private:
    MainWindow &window() const { return m_app->window(); }
    QWebEngineView *web() const { return m_app->view().widget(); }
    QWebEnginePage *page() const { return web()->page(); }
    // Whether the user can see the page: the view hides it by folding it to
    // nothing, not by hiding its widget.
    bool pageShows() const
    {
        return m_app->view().isVisible() && web()->isVisible() && !web()->size().isEmpty();
    }
    QString label(const QString &name) const;
    PictureButton *skinButton(const QString &store) const;
    QString favoritesPath() const;

    void showWindow();
    void countLoads();
    bool openPage(const QString &address);
    bool waitForLoadAfter(int loadsBefore);
    bool waitForPositionToMove();
    QStringList favoriteNames();
    // A real click through the window system at a widget's centre.
    static void clickThroughWindow(QWidget *widget);

    QTemporaryDir m_work;

    std::unique_ptr<QTemporaryDir> m_testDir;
    QString m_site;     // the test's copy of the site
    QString m_siteRoot; // and its address
    std::unique_ptr<TestRadio> m_radio;
    std::unique_ptr<Application> m_app;
    QList<Tick> m_ticks;
    int m_loads = 0;
    bool m_lastLoadOk = false;
};

// ------------------------------------------------------------------ fixture

void E2eWindowTest::initTestCase()
{
    QVERIFY(m_work.isValid());
    QVERIFY2(QGuiApplication::platformName() == QStringLiteral("xcb"),
             "runs on a real X display (run_test.py --xvfb)");
    QVERIFY2(QFileInfo::exists(QStringLiteral(TONEBIRD_BUILT_SITE "/mini/v2012/tonebird_2012.html")),
             "the bundled site is not in the build tree");
    qInfo("screenshots: %s", qPrintable(shotFolder()));
}

void E2eWindowTest::init()
{
    m_testDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_testDir->isValid());
    m_radio = std::make_unique<TestRadio>();
    QVERIFY2(m_radio->start(), "the test radio did not start");

    const QString data = QDir(m_testDir->path()).filePath(QStringLiteral("Tonebird"));
    // The ticker makes the data folder only at count 10; tests that write
    // favorites earlier get it now. The start-up test watches it appear.
    if (qstrcmp(QTest::currentTestFunction(), "startUpLoadsCatalogueAndCutsCorners") != 0)
        QVERIFY(QDir().mkpath(data));

    // The site in the test's folder: the test pages live beside the catalogue.
    m_site = QDir(m_testDir->path()).filePath(QStringLiteral("site"));
    m_siteRoot = copyOfBuiltSite(m_site);
    QVERIFY(!m_siteRoot.isEmpty());
    Application::Options options;
    options.siteRoot = m_siteRoot;
    options.dataFolder = data;
    options.favoritesPath = QDir(data).filePath(QStringLiteral("myradio_2012.htm"));
    options.siteAddress = QStringLiteral("www.tonebird.example");
    m_app = std::make_unique<Application>(options);

    m_ticks.clear();
    m_loads = 0;
    m_lastLoadOk = false;
    // Connected after the window's own handler, so it sees each count's outcome.
    connect(m_app->core().startupTicker(), &QTimer::timeout, this, [this, data] {
        m_ticks.append({window().state().jiazai, m_app->view().currentAddress(), pageShows(),
                        QFileInfo(data).isDir()});
    });
    // The start-up test watches the page engine start by itself.
    if (qstrcmp(QTest::currentTestFunction(), "startUpLoadsCatalogueAndCutsCorners") != 0)
        countLoads();
}

void E2eWindowTest::countLoads()
{
    connect(page(), &QWebEnginePage::loadFinished, this, [this](bool ok) {
        ++m_loads;
        m_lastLoadOk = ok;
    });
}

void E2eWindowTest::cleanup()
{
    closeModalWidgets();
    m_app.reset();
    m_radio.reset();
    m_testDir.reset();
}

QString E2eWindowTest::label(const QString &name) const
{
    auto *l = window().findChild<QLabel *>(name);
    return l ? l->text() : QStringLiteral("<no label %1>").arg(name);
}

PictureButton *E2eWindowTest::skinButton(const QString &store) const
{
    return window().button(store);
}

QString E2eWindowTest::favoritesPath() const
{
    return QDir(m_testDir->path()).filePath(QStringLiteral("Tonebird/myradio_2012.htm"));
}

void E2eWindowTest::showWindow()
{
    window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&window()));
    // The catalogue arrives after count 3 and the page shows from count 4.
    QTRY_VERIFY_WITH_TIMEOUT(pageShows() && m_loads >= 1, kLoadTimeout);
    QVERIFY(m_lastLoadOk);
    QCOMPARE(web()->url().toString(QUrl::FullyEncoded),
             m_siteRoot + QStringLiteral("/mini/v2012/tonebird_2012.html"));
}

bool E2eWindowTest::waitForLoadAfter(int loadsBefore)
{
    return QTest::qWaitFor([&] { return m_loads > loadsBefore; }, kLoadTimeout) && m_lastLoadOk;
}

bool E2eWindowTest::openPage(const QString &address)
{
    const int before = m_loads;
    m_app->view().Navigate(address);
    return waitForLoadAfter(before);
}

bool E2eWindowTest::waitForPositionToMove()
{
    QString first;
    if (!QTest::qWaitFor([&] { first = label(QStringLiteral("bofangshijian")); return isPosition(first); },
                         kPlayTimeout))
        return false;
    return QTest::qWaitFor([&] {
        const QString now = label(QStringLiteral("bofangshijian"));
        return isPosition(now) && now > first;
    }, kPlayTimeout);
}

QStringList E2eWindowTest::favoriteNames()
{
    return toStringList(runJs(page(), QStringLiteral(
        "JSON.stringify(Array.prototype.map.call(document.querySelectorAll('#List li'),"
        " function (li) { return li.querySelector('a').innerText; }))")));
}

void E2eWindowTest::clickThroughWindow(QWidget *widget)
{
    QWidget *top = widget->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      widget->mapTo(top, widget->rect().center()));
}

// ------------------------------------------------------------------- tests

void E2eWindowTest::startUpLoadsCatalogueAndCutsCorners()
{
    // A plain magenta window behind the player shows through its cut corners.
    QWidget behind;
    behind.setWindowFlags(Qt::FramelessWindowHint);
    QPalette pal = behind.palette();
    pal.setColor(QPalette::Window, QColor(255, 0, 255));
    behind.setPalette(pal);
    behind.setAutoFillBackground(true);
    behind.setGeometry(QGuiApplication::primaryScreen()->geometry());
    behind.show();
    QVERIFY(QTest::qWaitForWindowExposed(&behind));

    // The window is drawn first; the page engine starts after that, by itself.
    FirstPaintProbe probe(m_app->view());
    window().installEventFilter(&probe);
    window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&window()));
    QTRY_VERIFY_WITH_TIMEOUT(probe.painted, kLoadTimeout);
    QVERIFY2(!probe.engineAtFirstPaint, "the page engine started before the window was drawn");
    QTRY_VERIFY_WITH_TIMEOUT(m_app->view().engineStarted(), kLoadTimeout);
    QVERIFY(m_app->view().currentAddress().isEmpty()); // long before count 3 asks for the catalogue
    countLoads();
    QTRY_VERIFY_WITH_TIMEOUT(!m_app->core().startupTicker()->isActive(), kLoadTimeout);

    // Counts 2 to 10, one record each, and none after the ticker stopped.
    const QString home = m_siteRoot + QStringLiteral("/mini/v2012/tonebird_2012.html");
    QStringList counts;
    for (const Tick &t : std::as_const(m_ticks))
        counts.append(t.count);
    QCOMPARE(counts, QStringList({QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                                  QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"),
                                  QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("10")}));
    QCOMPARE(m_ticks.at(0).address, QString());
    QVERIFY(!m_ticks.at(0).pageVisible);
    QCOMPARE(m_ticks.at(1).address, home); // count 3 asks for the catalogue...
    QVERIFY(!m_ticks.at(1).pageVisible);   // ...still hidden
    QVERIFY(m_ticks.at(2).pageVisible);    // count 4 shows it
    QVERIFY(!m_ticks.at(7).dataFolderExists);
    QVERIFY(m_ticks.at(8).dataFolderExists); // count 10 makes the data folder

    // The catalogue itself arrived and its title became the caption.
    QTRY_VERIFY_WITH_TIMEOUT(m_loads >= 1, kLoadTimeout);
    QVERIFY(m_lastLoadOk);
    QTRY_COMPARE_WITH_TIMEOUT(window().windowTitle(), QStringLiteral("Tonebird 电台目录"), kLoadTimeout);
    QVERIFY(runJs(page(), QStringLiteral("document.querySelectorAll('a.st').length")).toInt() > 0);

    // What the screen shows: the skin, with its four corners cut away.
    const QRect frame = window().frameGeometry();
    QCOMPARE(frame.size(), QSize(500, 550));
    QImage shot;
    const QColor magenta(255, 0, 255);
    QTRY_VERIFY_WITH_TIMEOUT((shot = grabScreen(frame)).pixelColor(250, 60) != magenta, kLoadTimeout);
    qInfo("start-up: %s", qPrintable(saveShot(shot, QStringLiteral("startup"))));
    qInfo("start-up, whole screen: %s",
          qPrintable(saveShot(grabScreen(QGuiApplication::primaryScreen()->geometry()),
                              QStringLiteral("startup-screen"))));
    const QPoint corners[] = {{0, 0}, {499, 0}, {0, 549}, {499, 549}};
    for (const QPoint &c : corners)
        QVERIFY2(shot.pixelColor(c) == magenta,
                 qPrintable(QStringLiteral("corner %1,%2 is %3").arg(c.x()).arg(c.y()).arg(shot.pixelColor(c).name())));
    const QPoint inside[] = {{250, 60}, {250, 300}, {5, 275}, {494, 275}, {250, 545}, {20, 20}};
    for (const QPoint &p : inside)
        QVERIFY2(shot.pixelColor(p) != magenta,
                 qPrintable(QStringLiteral("inside %1,%2 shows what lies behind").arg(p.x()).arg(p.y())));
}

void E2eWindowTest::catalogueLinkPlaysAndItsStopLinkStops()
{
    showWindow();
    if (QTest::currentTestFailed())
        return;
    // The catalogue's own first station, pointed at the local radio.
    const QString live = m_radio->url(QStringLiteral("/live.mp3"));
    const QString station = QStringLiteral("section.group:not([hidden]) a.st");
    const QString name = runJs(page(), QStringLiteral(
        "(function () { var a = document.querySelector(%1); a.setAttribute('data-url', %2);"
        " return a.getAttribute('data-name'); })()").arg(jsString(station), jsString(live))).toString();
    QVERIFY(!name.isEmpty());

    QVERIFY(clickElement(web(), station));
    QTRY_COMPARE_WITH_TIMEOUT(m_radio->opened(QStringLiteral("/live.mp3")), 1, kPlayTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(label(QStringLiteral("zhuangtai")), QStringLiteral("播放中"), kPlayTimeout);
    QCOMPARE(label(QStringLiteral("shoutinging")), name);
    QCOMPARE(window().state().curUrl, live);

    QVERIFY(clickElement(web(), QStringLiteral("#stop")));
    QTRY_COMPARE_WITH_TIMEOUT(m_radio->closed(QStringLiteral("/live.mp3")), 1, kPlayTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(label(QStringLiteral("zhuangtai")).isEmpty()
                                 && label(QStringLiteral("shoutinging")).isEmpty()
                                 && label(QStringLiteral("bofangshijian")).isEmpty(),
                             kPlayTimeout);
    QVERIFY(skinButton(QStringLiteral("stp"))->isVisible());
}

void E2eWindowTest::stationLinksPlayAgainStopAndResume()
{
    showWindow();
    if (QTest::currentTestFailed())
        return;
    const QString path = QStringLiteral("/live.mp3");
    const QString live = m_radio->url(path);
    const QString station = QStringLiteral("本地电台");
    const QString testPage = writeTitlePage(m_site, QStringLiteral("links.html"), QStringLiteral("测试页"),
                                            {{QStringLiteral("play"), playTitle(station, live), station},
                                             {QStringLiteral("stop"), kStopTitle, QStringLiteral("停止")}});
    QVERIFY(openPage(testPage));
    PictureButton *p = skinButton(QStringLiteral("play"));
    PictureButton *s = skinButton(QStringLiteral("stp"));

    // A click plays: the radio is asked, the status reaches playing, time runs.
    QVERIFY(clickElement(web(), QStringLiteral("#play")));
    QTRY_COMPARE_WITH_TIMEOUT(m_radio->opened(path), 1, kPlayTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(label(QStringLiteral("zhuangtai")), QStringLiteral("播放中"), kPlayTimeout);
    QCOMPARE(label(QStringLiteral("shoutinging")), station);
    QCOMPARE(window().state().curUrl, live);
    QVERIFY(!p->isVisible());
    QVERIFY(s->isVisible());
    QVERIFY(waitForPositionToMove());
    qInfo("playing: %s", qPrintable(saveShot(grabScreen(window().frameGeometry()), QStringLiteral("playing"))));

    // The same link again: the station is stopped and asked for anew, although
    // the page's title does not change.
    QVERIFY(clickElement(web(), QStringLiteral("#play")));
    QTRY_COMPARE_WITH_TIMEOUT(m_radio->opened(path), 2, kPlayTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_radio->closed(path), 1, kPlayTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(label(QStringLiteral("zhuangtai")), QStringLiteral("播放中"), kPlayTimeout);
    QVERIFY(waitForPositionToMove());

    // The stop link: the connection goes, the three labels empty, the stop
    // button stays and the station is still the current one.
    QVERIFY(clickElement(web(), QStringLiteral("#stop")));
    QTRY_COMPARE_WITH_TIMEOUT(m_radio->stillOpen(path), 0, kPlayTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(label(QStringLiteral("zhuangtai")).isEmpty()
                                 && label(QStringLiteral("shoutinging")).isEmpty()
                                 && label(QStringLiteral("bofangshijian")).isEmpty(),
                             kPlayTimeout);
    QVERIFY(s->isVisible());
    QVERIFY(!p->isVisible());
    QCOMPARE(window().state().curUrl, live);
    qInfo("stopped: %s", qPrintable(saveShot(grabScreen(window().frameGeometry()), QStringLiteral("stopped"))));

    // The skin's buttons share one place: a click there hits the one showing.
    clickThroughWindow(s);
    QTRY_VERIFY(p->isVisible() && !s->isVisible());
    QCOMPARE(m_radio->opened(path), 2);
    clickThroughWindow(p);
    QTRY_COMPARE_WITH_TIMEOUT(m_radio->opened(path), 3, kPlayTimeout);
    QVERIFY(s->isVisible() && !p->isVisible());
    QVERIFY(waitForPositionToMove());
    // With no name shown there is no status either.
    QCOMPARE(label(QStringLiteral("zhuangtai")), QString());
    QCOMPARE(label(QStringLiteral("shoutinging")), QString());
}

void E2eWindowTest::pageTitlesBecomeTheCaption()
{
    showWindow();
    if (QTest::currentTestFailed())
        return;
    const QString live = m_radio->url(QStringLiteral("/live.mp3"));
    const QString pageTitle = QStringLiteral("页面标题 Hello");
    struct Case {
        QString id;
        QString title;
        bool changesCaption;
    };
    const QList<Case> cases = {
        {QStringLiteral("hello"), QStringLiteral("Hello"), true},
        {QStringLiteral("lower"), QStringLiteral("vb:test('a','") + live + QStringLiteral("')"), true},
        {QStringLiteral("short"), QStringLiteral("VB"), true},
        {QStringLiteral("word"), QStringLiteral("VB:Test('a','") + live + QStringLiteral("')"), false},
        {QStringLiteral("spaced"), QStringLiteral("VB: test('a','") + live + QStringLiteral("')"), false},
    };
    QList<TitleLink> links;
    for (const Case &c : cases)
        links.append({c.id, c.title, c.id});
    for (const Case &c : cases)
        links.append({QStringLiteral("marker-") + c.id, QStringLiteral("Marker ") + c.id, QStringLiteral("marker ") + c.id});
    QVERIFY(openPage(writeTitlePage(m_site, QStringLiteral("titles.html"), pageTitle, links)));

    // The page's own title (with its Chinese, served as GB18030).
    QTRY_COMPARE_WITH_TIMEOUT(window().windowTitle(), pageTitle, kLoadTimeout);

    QStringList captions;
    QObject listening;
    connect(&window(), &QWidget::windowTitleChanged, &listening, [&](const QString &t) { captions.append(t); });
    for (const Case &c : cases) {
        captions.clear();
        QVERIFY(clickElement(web(), QLatin1Char('#') + c.id));
        if (c.changesCaption) {
            QTRY_COMPARE_WITH_TIMEOUT(window().windowTitle(), c.title, kLoadTimeout);
        } else {
            // Reports arrive in order: once the marker's caption shows, the
            // command before it has been handled.
            const QString marker = QStringLiteral("Marker ") + c.id;
            QVERIFY(clickElement(web(), QStringLiteral("#marker-") + c.id));
            QTRY_COMPARE_WITH_TIMEOUT(window().windowTitle(), marker, kLoadTimeout);
            QCOMPARE(captions, QStringList{marker});
        }
        QCOMPARE(window().state().shoutinging, QString());
        QCOMPARE(window().state().curUrl, QString());
    }
    QCOMPARE(m_radio->opened(QStringLiteral("/live.mp3")), 0);
}

void E2eWindowTest::favoritesShowHostileNamesAsPlainText()
{
    showWindow();
    if (QTest::currentTestFailed())
        return;
    const QStringList names = {
        QStringLiteral("<img src=x onerror=window.pwned=1>"),
        QStringLiteral("<script>window.pwned=2</script>"),
        QStringLiteral("a\"b"),
        QStringLiteral("back\\slash"),
        QStringLiteral("Radio FM"),
    };
    QStringList urls;
    QList<TitleLink> links;
    for (int i = 0; i < names.size(); ++i) {
        urls.append(m_radio->url(QStringLiteral("/live.mp3?station=%1").arg(i)));
        links.append({QStringLiteral("s%1").arg(i), playTitle(names.at(i), urls.at(i)), names.at(i)});
    }
    const QString testPage = writeTitlePage(m_site, QStringLiteral("hostile.html"),
                                            QStringLiteral("测试页"), links);
    const QString favorites = favoritesPath();
    const QString favoritesUrlPath = QFileInfo(favorites).absoluteFilePath();

    // Each station: played from a link, then saved with the favorite button,
    // the confirmation answered with OK.
    BoxAnswerer boxes(QMessageBox::Ok, QStringLiteral("favorite-confirmation"));
    for (int i = 0; i < names.size(); ++i) {
        QVERIFY(openPage(testPage));
        QVERIFY(clickElement(web(), QStringLiteral("#s%1").arg(i)));
        QTRY_COMPARE_WITH_TIMEOUT(window().state().shoutinging, names.at(i), kLoadTimeout);
        QCOMPARE(window().state().curUrl, urls.at(i));
        const int before = m_loads;
        clickThroughWindow(skinButton(QStringLiteral("shoucang_b")));
        QCOMPARE(boxes.seen().size(), i + 1);
        QVERIFY(waitForLoadAfter(before));
        QCOMPARE(web()->url().path(), favoritesUrlPath);
    }
    // The favorites page has no title: the engine's stand-in, its file
    // address, never becomes the window's title; the program's name does.
    QTRY_COMPARE_WITH_TIMEOUT(window().windowTitle(), QStringLiteral("Tonebird 网络收音机"), kLoadTimeout);
    for (const BoxAnswerer::Seen &box : boxes.seen()) {
        QCOMPARE(box.text, QStringLiteral("确定要收藏当前收听的电台吗？"));
        QCOMPARE(box.title, QStringLiteral("收藏电台"));
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QCOMPARE(box.buttons.size(), 2);
        QVERIFY(box.buttons.contains(QStringLiteral("确定")));
        QVERIFY(box.buttons.contains(QStringLiteral("取消")));
    }

    // Every name shows as the text it is; nothing in them became markup.
    QCOMPARE(favoriteNames(), names);
    QCOMPARE(runJs(page(), QStringLiteral("document.querySelector('#List h3').innerText")).toString(),
             QStringLiteral("我收藏的电台"));
    QCOMPARE(runJs(page(), QStringLiteral("document.querySelectorAll('#List img, #List script').length")).toInt(), 0);
    QCOMPARE(runJs(page(), QStringLiteral("typeof window.pwned")).toString(), QStringLiteral("undefined"));
    qInfo("favorites: %s", qPrintable(saveShot(grabScreen(window().frameGeometry()), QStringLiteral("favorites"))));

    // An entry's own link plays it, under its own name and address.
    const int opened = m_radio->opened(QStringLiteral("/live.mp3"));
    QVERIFY(clickElement(web(), QStringLiteral("#List li:nth-of-type(3) > a")));
    QTRY_COMPARE_WITH_TIMEOUT(window().state().shoutinging, names.at(2), kLoadTimeout);
    QCOMPARE(window().state().curUrl, urls.at(2));
    QTRY_COMPARE_WITH_TIMEOUT(m_radio->opened(QStringLiteral("/live.mp3")), opened + 1, kPlayTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(label(QStringLiteral("zhuangtai")), QStringLiteral("播放中"), kPlayTimeout);
    QCOMPARE(label(QStringLiteral("shoutinging")), names.at(2));

    // Each delete link removes its own entry and shows the page again; the
    // station goes on playing.
    QStringList left = names;
    while (!left.isEmpty()) {
        const int before = m_loads;
        QVERIFY(clickElement(web(), QStringLiteral("#List li:nth-of-type(1) > span > a")));
        left.removeFirst();
        QVERIFY2(waitForLoadAfter(before), "the favorites page was not shown again");
        QCOMPARE(web()->url().path(), favoritesUrlPath);
        QCOMPARE(favoriteNames(), left);
    }
    QCOMPARE(window().state().shoutinging, names.at(2));
    QCOMPARE(m_radio->stillOpen(QStringLiteral("/live.mp3")), 1);
    QFile file(favorites);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY2(!bytes.contains("<li "), bytes.constData());
    QVERIFY(boxes.seen().size() == names.size()); // no failure box came
}

// Entries whose names or addresses differ only in their white space, saved
// with the favorite button: each delete link removes its own entry and no
// other, and what stays plays from its own link.
void E2eWindowTest::favoritesDeleteOnlyTheEntryTheirLinkNames()
{
    showWindow();
    if (QTest::currentTestFailed())
        return;
    const QString path = QStringLiteral("/live.mp3");
    const QString live = m_radio->url(path);
    struct Station {
        QString name;
        QString url;
    };
    // An address is saved once: names alike but for their blanks go with
    // addresses of their own.
    const QList<Station> stations = {
        {QStringLiteral("A B"), live + QStringLiteral("?n=0")},
        {QStringLiteral("A  B"), live + QStringLiteral("?n=1")},
        {QStringLiteral("A\tB"), live + QStringLiteral("?n=2")},
        {QStringLiteral(" "), live + QStringLiteral("?n=3")},
        {QStringLiteral("  "), live + QStringLiteral("?n=4")},
        {QStringLiteral("同名"), live + QStringLiteral("?x=1 2")},
        {QStringLiteral("同名"), live + QStringLiteral("?x=1  2")},
    };
    QList<TitleLink> links;
    for (int i = 0; i < stations.size(); ++i)
        links.append({QStringLiteral("s%1").arg(i), playTitle(stations.at(i).name, stations.at(i).url),
                      QStringLiteral("电台 %1").arg(i)});
    const QString testPage = writeTitlePage(m_site, QStringLiteral("blanks.html"), QStringLiteral("测试页"), links);
    const QString favorites = favoritesPath();
    const QString favoritesUrlPath = QFileInfo(favorites).absoluteFilePath();

    BoxAnswerer boxes(QMessageBox::Ok);
    for (int i = 0; i < stations.size(); ++i) {
        QVERIFY(openPage(testPage));
        QVERIFY(clickElement(web(), QStringLiteral("#s%1").arg(i)));
        QTRY_VERIFY_WITH_TIMEOUT(window().state().shoutinging == stations.at(i).name
                                     && window().state().curUrl == stations.at(i).url,
                                 kLoadTimeout);
        const int before = m_loads;
        clickThroughWindow(skinButton(QStringLiteral("shoucang_b")));
        QCOMPARE(boxes.seen().size(), i + 1);
        QVERIFY(waitForLoadAfter(before));
        QCOMPARE(web()->url().path(), favoritesUrlPath);
    }

    // Each entry as the page holds it: the name as written, and its play
    // link's handler (name and address as the browser decoded them).
    const auto entries = [this] {
        return toStringList(runJs(page(), QStringLiteral(
            "JSON.stringify(Array.prototype.map.call(document.querySelectorAll('#List li'),"
            " function (li) { var a = li.querySelector('a');"
            " return JSON.stringify([a.textContent, a.getAttribute('onclick')]); }))")));
    };
    const QStringList saved = entries();
    QCOMPARE(saved.size(), stations.size());
    QCOMPARE(QSet<QString>(saved.begin(), saved.end()).size(), stations.size());

    // Delete, one at a time, the second of each pair.
    QList<int> left = {0, 1, 2, 3, 4, 5, 6};
    for (const int gone : {1, 4, 6}) {
        const int before = m_loads;
        QVERIFY(clickElement(web(), QStringLiteral("#List li:nth-of-type(%1) > span > a").arg(left.indexOf(gone) + 1)));
        left.removeOne(gone);
        QVERIFY2(waitForLoadAfter(before), "the favorites page was not shown again");
        QCOMPARE(web()->url().path(), favoritesUrlPath);
        QStringList expected;
        for (const int k : std::as_const(left))
            expected.append(saved.at(k));
        QCOMPARE(entries(), expected);
    }
    QCOMPARE(boxes.seen().size(), stations.size()); // the confirmations; no failure box

    QFile file(favorites);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    for (int k = 0; k < stations.size(); ++k) {
        const QByteArray line = "\r\n" + tonebird::encodePage(tonebird::BuildItemLine(stations.at(k).name, stations.at(k).url)) + "\r\n";
        QCOMPARE(bytes.contains(line), left.contains(k));
    }

    // What stays plays from its own link, under its own name and address.
    for (const int k : {2, 5}) {
        QVERIFY(clickElement(web(), QStringLiteral("#List li:nth-of-type(%1) > a").arg(left.indexOf(k) + 1)));
        QTRY_VERIFY_WITH_TIMEOUT(window().state().shoutinging == stations.at(k).name
                                     && window().state().curUrl == stations.at(k).url,
                                 kLoadTimeout);
    }
}

// A data folder that cannot be made (a plain file stands where its parent
// should be) is reported once, when the start-up ticker comes to make it.
void E2eWindowTest::dataFolderThatCannotBeMadeIsReportedOnce()
{
    const QString blocker = QDir(m_testDir->path()).filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("a file, not a folder");
    file.close();
    const QString data = blocker + QStringLiteral("/Tonebird");

    m_app.reset();
    Application::Options options;
    options.siteRoot = m_siteRoot;
    options.dataFolder = data;
    options.favoritesPath = data + QStringLiteral("/myradio_2012.htm");
    options.siteAddress = QStringLiteral("www.tonebird.example");
    BoxAnswerer boxes(QMessageBox::Ok, QStringLiteral("data-folder-failed"));
    m_app = std::make_unique<Application>(options);
    window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&window()));

    QTRY_VERIFY_WITH_TIMEOUT(!m_app->core().startupTicker()->isActive(), kLoadTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen().size(), 1, kLoadTimeout);
    const BoxAnswerer::Seen &box = boxes.seen().at(0);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QVERIFY2(box.text.contains(data), qPrintable(box.text));
    QCOMPARE(box.buttons, QStringList{QStringLiteral("确定")});
    QVERIFY(window().isVisible());
}

void E2eWindowTest::favoritesPageShowsItsChinese()
{
    showWindow();
    if (QTest::currentTestFailed())
        return;
    const QString favorites = favoritesPath();
    QVERIFY(!QFileInfo::exists(favorites));

    // No page yet: the button makes one (with the tip) and shows it.
    int before = m_loads;
    clickThroughWindow(skinButton(QStringLiteral("myshoucang_b")));
    QVERIFY(waitForLoadAfter(before));
    QVERIFY(QFileInfo::exists(favorites));
    // The page has no title of its own: the window keeps the program's name,
    // never the page's file address.
    QTRY_COMPARE_WITH_TIMEOUT(window().windowTitle(), QStringLiteral("Tonebird 网络收音机"), kLoadTimeout);
    QCOMPARE(runJs(page(), QStringLiteral("document.querySelector('#List h3').textContent")).toString(),
             QStringLiteral("我收藏的电台温馨提示：在线收听受电台播出时间和网络条件的限制哦~"));

    // A page whose only Chinese is four GB18030 bytes is not guessed as
    // something else.
    QFile file(favorites);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray written = "<html><body><div id=\"List\"><p id=\"only\">"
                               "\xd4\xc1\xd3\xef" // 粤语 in GB18030
                               "</p></div></body></html>\r\n";
    file.write(written);
    file.close();
    before = m_loads;
    clickThroughWindow(skinButton(QStringLiteral("myshoucang_b")));
    QVERIFY(waitForLoadAfter(before));
    QCOMPARE(runJs(page(), QStringLiteral("document.getElementById('only').innerText")).toString(),
             QStringLiteral("粤语"));
    // An existing page is shown as it is, never rewritten.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), written);
    file.close();

    // A page that is gone (a delete that failed shows the page again) shows
    // our own words, not the engine's error page; a folder in its place too.
    QVERIFY(QFile::remove(favorites));
    const QString gone = QStringLiteral("收藏页面不存在。点击“添加”或“收藏”会新建它。");
    for (const bool folder : {false, true}) {
        if (folder)
            QVERIFY(QDir().mkpath(favorites));
        before = m_loads;
        m_app->view().Navigate(favorites);
        QVERIFY(waitForLoadAfter(before));
        QTRY_COMPARE_WITH_TIMEOUT(runJs(page(), QStringLiteral("document.body.innerText")).toString().trimmed(), gone,
                                  kLoadTimeout);
    }
}

void E2eWindowTest::addDialogSavesATypedStation()
{
    showWindow();
    if (QTest::currentTestFailed())
        return;
    const QString address = QStringLiteral("mms://127.0.0.1:%1/x").arg(m_radio->port());
    const QString name = QStringLiteral("测试电台");

    // What happened inside the modal dialog; checked once it has closed.
    struct Record {
        bool opened = false;
        QRect frame;
        QRect mainFrame;
        QRect screen;
        QString focusAtOpen;
        QString presetAddress;
        QList<BoxAnswerer::Seen> enterWarnings;
        bool openAfterEnter = false;
        QString focusAfterTab;
        QList<BoxAnswerer::Seen> warnings;
        bool openAfterWarning = false;
        QString nameAfterWarning;
        QString typedAddress;
        bool hover = false;
        bool hoverReset = false;
        bool hoverPictureDiffers = false;
        QList<BoxAnswerer::Seen> results;
        bool closed = false;
    } rec;

    QTimer::singleShot(0, this, [&] {
        AddDialog *dialog = nullptr;
        const bool found = QTest::qWaitFor([&] {
            dialog = qobject_cast<AddDialog *>(QApplication::activeModalWidget());
            return dialog && dialog->windowHandle() && dialog->windowHandle()->isExposed();
        }, kLoadTimeout);
        if (!found)
            return;
        // Whatever goes wrong below, the dialog must not stay open.
        const auto closeIt = qScopeGuard([&] {
            if (dialog->isVisible())
                dialog->reject();
        });
        rec.opened = true;
        rec.frame = dialog->frameGeometry();
        rec.mainFrame = window().frameGeometry();
        rec.screen = dialog->screen()->availableGeometry();
        QWidget *focus = dialog->focusWidget();
        rec.focusAtOpen = focus ? focus->objectName() : QString();
        rec.presetAddress = dialog->addressBox()->text();
        if (!focus)
            return;

        // Enter is 确定: with no name yet, a warning; the dialog stays.
        {
            BoxAnswerer warning(QMessageBox::Ok, QStringLiteral("add-enter-warning"));
            QTest::keyClick(focus, Qt::Key_Return);
            rec.enterWarnings = warning.seen();
        }
        rec.openAfterEnter = dialog->isVisible();
        // Chinese arrives from an input method as a committed string.
        QInputMethodEvent commit;
        commit.setCommitString(name);
        QApplication::sendEvent(focus, &commit);
        QTest::keyClick(focus, Qt::Key_Tab);
        focus = dialog->focusWidget();
        rec.focusAfterTab = focus ? focus->objectName() : QString();

        // OK with the bare preset address: a warning, the dialog stays.
        {
            BoxAnswerer warning(QMessageBox::Ok, QStringLiteral("add-warning"));
            clickThroughWindow(dialog->button(QStringLiteral("queding_b")));
            rec.warnings = warning.seen();
        }
        rec.openAfterWarning = dialog->isVisible();
        rec.nameAfterWarning = dialog->nameBox()->text();

        focus = dialog->focusWidget();
        if (focus != dialog->addressBox())
            return;
        QTest::keyClick(focus, Qt::Key_End);
        QTest::keyClicks(focus, address.mid(6));
        rec.typedAddress = dialog->addressBox()->text();

        // What the user sees, with no button lit and with OK under the pointer.
        PictureButton *ok = dialog->button(QStringLiteral("queding_b"));
        const QRect frame = dialog->frameGeometry();
        QTest::mouseMove(dialog, QPoint(20, 135)); // bare background
        if (!QTest::qWaitFor([&] { return !ok->showsHover() && screenShows(ok); }, 5000))
            return;
        const QImage normal = grabScreen(frame);
        qInfo("add dialog: %s", qPrintable(saveShot(normal, QStringLiteral("add-dialog"))));
        QTest::mouseMove(ok, ok->rect().center());
        rec.hover = QTest::qWaitFor([&] { return ok->showsHover() && screenShows(ok); }, 5000);
        const QImage lit = grabScreen(frame);
        rec.hoverPictureDiffers = lit.copy(ok->geometry()) != normal.copy(ok->geometry());
        qInfo("add dialog, OK under the pointer: %s", qPrintable(saveShot(lit, QStringLiteral("add-dialog-hover"))));
        QTest::mouseMove(dialog, QPoint(20, 135));
        rec.hoverReset = QTest::qWaitFor([&] { return !ok->showsHover() && screenShows(ok); }, 5000);

        BoxAnswerer result(QMessageBox::Ok, QStringLiteral("add-success"));
        clickThroughWindow(ok);
        rec.results = result.seen();
        rec.closed = !dialog->isVisible();
    });
    clickThroughWindow(skinButton(QStringLiteral("tianjia_b")));

    QVERIFY(rec.opened);
    // Centred over the main window, whole on its screen.
    QVERIFY2(rec.screen.contains(rec.frame), qPrintable(QStringLiteral("%1,%2").arg(rec.frame.x()).arg(rec.frame.y())));
    QVERIFY(qAbs(rec.frame.center().x() - rec.mainFrame.center().x()) <= 1);
    QVERIFY(qAbs(rec.frame.center().y() - rec.mainFrame.center().y()) <= 1);
    QCOMPARE(rec.focusAtOpen, QStringLiteral("Text1"));
    QCOMPARE(rec.presetAddress, QStringLiteral("mms://"));
    QCOMPARE(rec.enterWarnings.size(), 1);
    QCOMPARE(rec.enterWarnings.at(0).text, QStringLiteral("请输入电台名称！"));
    QVERIFY(rec.openAfterEnter);
    QCOMPARE(rec.focusAfterTab, QStringLiteral("Text2"));
    QCOMPARE(rec.warnings.size(), 1);
    QCOMPARE(rec.warnings.at(0).text, QStringLiteral("请输入网络电台地址！"));
    QCOMPARE(rec.warnings.at(0).title, QStringLiteral("添加失败！"));
    QCOMPARE(rec.warnings.at(0).icon, QMessageBox::Warning);
    QVERIFY(rec.openAfterWarning);
    QCOMPARE(rec.nameAfterWarning, name);
    QCOMPARE(rec.typedAddress, address);
    QVERIFY(rec.hover);
    QVERIFY(rec.hoverPictureDiffers);
    QVERIFY(rec.hoverReset);
    QCOMPARE(rec.results.size(), 1);
    QCOMPARE(rec.results.at(0).text, QStringLiteral("已成功添加至'我的收藏'！"));
    QCOMPARE(rec.results.at(0).title, QStringLiteral("添加成功!！")); // the page was made now
    QCOMPARE(rec.results.at(0).icon, QMessageBox::Information);
    QCOMPARE(rec.results.at(0).buttons, QStringList{QStringLiteral("确定")});
    QVERIFY(rec.closed);

    // The favorites page shows the new station, in Chinese, under the tip.
    QTRY_COMPARE_WITH_TIMEOUT(web()->url().path(), QFileInfo(favoritesPath()).absoluteFilePath(), kLoadTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(favoriteNames(), QStringList{name}, kLoadTimeout);
    QVERIFY(runJs(page(), QStringLiteral("document.querySelector('#List h3').innerText")).toString()
                .contains(QStringLiteral("温馨提示")));
    QVERIFY(runJs(page(), QStringLiteral("document.querySelector('#List li > a').getAttribute('onclick')"))
                .toString().contains(address));
    qInfo("favorites after adding: %s",
          qPrintable(saveShot(grabScreen(window().frameGeometry()), QStringLiteral("favorites-added"))));

    // Its link plays it: the player goes to the test radio's port (MMS over
    // HTTP asks for the path; the radio answers it with a 404).
    QVERIFY(clickElement(web(), QStringLiteral("#List li > a")));
    QTRY_COMPARE_WITH_TIMEOUT(window().state().shoutinging, name, kLoadTimeout);
    QCOMPARE(window().state().curUrl, address);
    QTRY_VERIFY_WITH_TIMEOUT(m_radio->opened(QStringLiteral("/x")) >= 1, kPlayTimeout);
}

void E2eWindowTest::buttonsShowHoverPicturesUntilTheBackdrop()
{
    showWindow();
    if (QTest::currentTestFailed())
        return;
    PictureButton *moren = skinButton(QStringLiteral("moren_b"));
    const QPoint bare(160, 105); // top panel, between moren and tianjia
    QVERIFY(qobject_cast<PointerArea *>(window().childAt(bare)));
    const QRect frame = window().frameGeometry();

    QTest::mouseMove(&window(), bare);
    QTRY_VERIFY(!moren->showsHover() && screenShows(moren));
    const QImage normal = grabScreen(frame);

    QTest::mouseMove(moren, moren->rect().center());
    QTRY_VERIFY(moren->showsHover() && screenShows(moren));
    QCOMPARE(moren->pixmap().toImage(), tonebird::skin::picture(QStringLiteral("moren_c")).toImage());
    const QImage hover = grabScreen(frame);
    QVERIFY(hover.copy(moren->geometry()) != normal.copy(moren->geometry()));
    qInfo("hover: %s and %s", qPrintable(saveShot(normal, QStringLiteral("hover-none"))),
          qPrintable(saveShot(hover, QStringLiteral("hover-moren"))));

    // Straight into the page: the picture stays lit.
    QTest::mouseMove(web(), web()->rect().center());
    QTRY_VERIFY(web()->underMouse());
    QVERIFY(moren->showsHover());

    // Over bare background everything goes back to normal.
    QTest::mouseMove(&window(), bare);
    QTRY_VERIFY(!moren->showsHover() && screenShows(moren));
    QCOMPARE(moren->pixmap().toImage(), tonebird::skin::picture(QStringLiteral("moren_b")).toImage());
    QCOMPARE(grabScreen(frame).copy(moren->geometry()), normal.copy(moren->geometry()));
}

TONEBIRD_PROGRAM_TEST_MAIN(E2eWindowTest)

#include "e2e_window_test.moc"

// The window process loads the catalogue out of sight before the start-up
// ticker asks for it: hidden, the page is laid out at its size and drawn,
// says nothing and takes no press; asked for, it is not loaded again; shown,
// the window's next picture holds it.
void E2eWindowTest::pageLoadedOutOfSightShowsAtOnce()
{
    m_app->core().startupTicker()->stop(); // the test takes the ticker's part
    const QString home = m_siteRoot + QStringLiteral("/mini/v2012/tonebird_2012.html");
    QSignalSpy titles(&m_app->view(), &tonebird::WebView::TitleChange);
    m_app->view().preload(home);
    window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&window()));
    QTRY_VERIFY_WITH_TIMEOUT(m_loads >= 1, kLoadTimeout);
    QVERIFY(m_lastLoadOk);

    QVERIFY(!m_app->view().isVisible());
    QVERIFY(m_app->view().currentAddress().isEmpty());
    QCOMPARE(m_app->view().frame()->size(), tonebird::layout::main::kWebView.size());
    QTRY_VERIFY_WITH_TIMEOUT(colours(web()->focusProxy()->grab().toImage()) > 20, kLoadTimeout);
    const QRect well = tonebird::layout::main::kWebView;
    QVERIFY2(colours(window().grab(well).toImage()) < 20, "the hidden page shows in the well");
    QVERIFY(window().childAt(well.center()) == nullptr
            || !m_app->view().frame()->isAncestorOf(window().childAt(well.center())));
    QCOMPARE(titles.count(), 0);
    QVERIFY(window().windowTitle() != QStringLiteral("Tonebird 电台目录"));

    const int loads = m_loads;
    m_app->view().Navigate(home);
    QTRY_COMPARE_WITH_TIMEOUT(window().windowTitle(), QStringLiteral("Tonebird 电台目录"), kLoadTimeout);
    QCOMPARE(m_app->view().currentAddress(), home);
    m_app->view().setVisible(true);
    const QImage shown = window().grab(well).toImage();
    QVERIFY2(colours(shown) > 20, qPrintable(saveShot(shown, QStringLiteral("shown-at-once"))));
    QVERIFY(m_app->view().frame()->isAncestorOf(window().childAt(well.center())));
    QTest::qWait(300);
    QCOMPARE(m_loads, loads);
}

// A page loaded out of sight may set titles without end: what it said comes
// only once it is asked for, the newest few of it; a page asked for in its
// place drops it.
void E2eWindowTest::pageLoadedOutOfSightSaysLittleAndOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("askedForItself");
    QTest::newRow("the same page asked for") << true;
    QTest::newRow("another page asked for") << false;
}

void E2eWindowTest::pageLoadedOutOfSightSaysLittleAndOnlyWhenAsked()
{
    QFETCH(bool, askedForItself);
    m_app->core().startupTicker()->stop(); // the test takes the ticker's part
    const QString flood = QDir(m_site).filePath(QStringLiteral("flood.html"));
    QFile file(flood);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>flood</title></head><body><script>"
               "for (var i = 0; i < 500; ++i) document.title = 'flood ' + i;"
               "</script></body></html>");
    file.close();
    const QString floodUrl = QUrl::fromLocalFile(flood).toString(QUrl::FullyEncoded);
    const QString home = m_siteRoot + QStringLiteral("/mini/v2012/tonebird_2012.html");
    window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&window()));

    QSignalSpy titles(&m_app->view(), &tonebird::WebView::TitleChange);
    m_app->view().preload(floodUrl);
    QTRY_VERIFY_WITH_TIMEOUT(m_loads >= 1, kLoadTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(runJs(page(), QStringLiteral("document.title")).toString(),
                              QStringLiteral("flood 499"), kLoadTimeout);
    QCOMPARE(titles.count(), 0);

    m_app->view().Navigate(askedForItself ? floodUrl : home);
    QTRY_COMPARE_WITH_TIMEOUT(window().windowTitle(),
                              askedForItself ? QStringLiteral("flood 499") : QStringLiteral("Tonebird 电台目录"),
                              kLoadTimeout);
    QTest::qWait(200);
    int flooded = 0;
    for (const QList<QVariant> &t : std::as_const(titles))
        flooded += t.at(0).toString().startsWith(u"flood") ? 1 : 0;
    if (askedForItself)
        QVERIFY2(flooded > 0 && flooded <= 16, qPrintable(QString::number(flooded)));
    else
        QCOMPARE(flooded, 0);
}
