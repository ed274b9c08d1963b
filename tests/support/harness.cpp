/*
 * Runs the real program and a local test radio for end-to-end tests. TestRadio starts a Python
 * stream server as a child process. It reads the server's port from the first complete line on
 * standard output, then counts OPEN and CLOSE lines per path, so start must succeed before url or
 * the counters mean anything. runJs is the base that elementCentre and clickElement use to find
 * page elements and click them with real mouse events. BoxAnswerer answers modal message boxes by
 * polling, and ProgramTestProcess sets private XDG, HOME, runtime and bus variables before it
 * creates the application, so the application and the engine it starts see them.
 */
#include "tests/support/harness.h"

#include "app/window/windowprocess.h"
#include "platform/player/mpvplayer.h"
#include "platform/process.h"

#include <QUrl>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <stdlib.h>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace e2e {

QString engineProperty(const tonebird::MediaPlayer &player, const char *name)
{
    // Any player that is not an MpvPlayer, such as FakeMediaPlayer, makes the cast null, which
    // gives the empty string.
    const auto *mpv = dynamic_cast<const tonebird::MpvPlayer *>(&player);
    return mpv ? mpv->engineProperty(name) : QString();
}

QString tool(const char *variable, const QString &name)
{
    const QString fromEnv = qEnvironmentVariable(variable);
    // A variable that is set but empty counts as unset, so PATH is searched; findExecutable gives
    // "" when nothing is found, and start treats that as failure.
    return fromEnv.isEmpty() ? QStandardPaths::findExecutable(name) : fromEnv;
}

// ---------------------------------------------------------------- TestRadio

TestRadio::~TestRadio()
{
    // Kills the child only while it runs, then waits up to five seconds for it to end before the
    // QProcess goes away.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill(); // our own child, by its PID
        m_process.waitForFinished(5000);
    }
}

bool TestRadio::start(const QStringList &extraArgs)
{
    const QString python = tool("TONEBIRD_PYTHON", QStringLiteral("python3"));
    if (python.isEmpty())
        return false;
    // readEvents runs whenever output arrives, either from an event loop or from the
    // waitForReadyRead calls below, which emit the signal themselves.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readEvents(); });
    // The server's stderr goes straight to the test's own stderr, so only stdout is parsed as
    // events.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(python, QStringList{QStringLiteral(TONEBIRD_STREAM_SERVER), QStringLiteral("--lifetime"),
                                        QStringLiteral("600"), QStringLiteral("--watch-stdin")} +
                                extraArgs);
    if (!m_process.waitForStarted(10000))
        return false;
    QElapsedTimer waited;
    waited.start();
    // Waits up to 15 seconds, in half-second slices, for the port line that readEvents stores; it
    // stops early if the server exits, and a port still 0 means failure.
    while (m_port == 0 && waited.elapsed() < 15000 && m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(500);
    return m_port != 0;
}

bool TestRadio::waitWithoutEventLoop(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    // Each waitForReadyRead lets readEvents update the counters without running the caller's event
    // loop. done is checked once more after the loop, so a condition met in the last slice still
    // counts.
    while (!done() && waited.elapsed() < timeoutMs)
        m_process.waitForReadyRead(100);
    return done();
}

QString TestRadio::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void TestRadio::readEvents()
{
    // Only complete lines are taken, and a partial one waits for the next call. The first line is
    // read as the port; if it is not a number, toInt gives 0 and the next line is tried. mid(5)
    // and mid(6) drop the "OPEN " and "CLOSE " prefixes, and any other line is ignored.
    while (m_process.canReadLine()) {
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        if (m_port == 0)
            m_port = line.toInt();
        else if (line.startsWith(QStringLiteral("OPEN ")))
            ++m_opened[line.mid(5)];
        else if (line.startsWith(QStringLiteral("CLOSE ")))
            ++m_closed[line.mid(6)];
    }
}

// ------------------------------------------------------------------ the page

QString jsString(const QString &text)
{
    // The compact JSON of a one-string array, such as ["say \"hi\""], minus its first and last
    // bytes, is the quoted literal "say \"hi\"", which a script reads as the same string.
    QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

QVariant runJs(QWebEnginePage *page, const QString &script, int timeout)
{
    struct Reply {
        bool done = false;
        QVariant value;
    };
    // The reply is shared with the callback, so a result that arrives after a timeout writes into
    // a live object and not into a finished stack frame.
    auto reply = std::make_shared<Reply>();
    page->runJavaScript(script, [reply](const QVariant &v) {
        reply->value = v;
        reply->done = true;
    });
    // qWaitFor runs the event loop, which is how the callback gets delivered.
    if (!QTest::qWaitFor([&] { return reply->done; }, timeout))
        return {};
    return reply->value;
}

QPoint elementCentre(QWebEnginePage *page, const QString &selector)
{
    // The script returns null when nothing matches or the element has no size. x is at most 20 px
    // in from the left edge, so a 300×20 box at left 10, top 50 gives [30, 60].
    const QString script = QStringLiteral(R"JS(
(function () {
  var el = document.querySelector(%1);
  if (!el) return null;
  el.scrollIntoView({block: 'center', inline: 'nearest'});
  var r = el.getBoundingClientRect();
  if (r.width <= 0 || r.height <= 0) return null;
  return [Math.round(r.left + Math.min(r.width / 2, 20)), Math.round(r.top + r.height / 2)];
})()
)JS")
                               .arg(jsString(selector));
    const QVariantList xy = runJs(page, script).toList();
    // A null script result and a timed-out runJs both convert to an empty list, and both come back
    // as a null point.
    if (xy.size() != 2)
        return {};
    return {xy.at(0).toInt(), xy.at(1).toInt()};
}

bool clickElement(QWebEngineView *view, const QString &selector)
{
    const QPoint at = elementCentre(view->page(), selector);
    if (at.isNull())
        return false;
    // Without a focus proxy there is no widget to take the click, so the call gives false.
    QWidget *proxy = view->focusProxy();
    if (!proxy)
        return false;
    // mapFrom turns view coordinates into the proxy's, which may sit at an offset inside the view.
    QTest::mouseClick(proxy, Qt::LeftButton, Qt::NoModifier, proxy->mapFrom(view, at));
    return true;
}

QString writeTitlePage(const QString &folder, const QString &fileName, const QString &pageTitle,
                       const QList<TitleLink> &links)
{
    // Titles and link texts are HTML-escaped; ids go into the attribute as given.
    QString html = QStringLiteral("<!DOCTYPE html>\n<html><head><title>") + pageTitle.toHtmlEscaped()
        + QStringLiteral("</title>\n<style>body{font:14px sans-serif;margin:8px;background:#f4fbe8}"
                         "a{display:block;margin:4px 0;padding:3px 6px;color:#1d5e20}</style>\n"
                         "</head><body>\n");
    for (const TitleLink &link : links) {
        html += QStringLiteral("<a id=\"%1\" href=\"#\" data-title=\"%2\">%3</a>\n")
                    .arg(link.id, link.title.toHtmlEscaped(), link.text.toHtmlEscaped());
    }
    // One listener on the document serves every link through closest(), so a click on a node
    // inside an <a> still counts. preventDefault keeps the "#" href from navigating, so only the
    // title changes.
    html += QStringLiteral(
        "<script>\n"
        "document.addEventListener('click', function (e) {\n"
        "  var a = e.target.closest('a[data-title]');\n"
        "  if (!a) return;\n"
        "  e.preventDefault();\n"
        "  document.title = a.getAttribute('data-title');\n"
        "});\n"
        "</script>\n</body></html>\n");

    const QString path = QDir(folder).filePath(fileName);
    // Truncate makes a rewrite under the same name replace the old page.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    // ASCII stays one byte per character, and Chinese text becomes multi-byte GB18030 sequences.
    QStringEncoder encoder("GB18030");
    file.write(encoder.encode(html));
    return path;
}

// --------------------------------------------------------------- screenshots

QImage grabScreen(const QRect &rect)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    // Window id 0 grabs the whole desktop at that rectangle, so any window lying over the widget
    // shows in the result.
    return screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

bool screenShows(QWidget *widget)
{
    // The widget is grabbed through its top-level window, so what lies beneath it in that window
    // is included. Both images are converted to RGB32, so a difference in format alone cannot make
    // them unequal, and a null grab gives false.
    QWidget *top = widget->window();
    const QRect inTop(widget->mapTo(top, QPoint(0, 0)), widget->size());
    const QImage painted = top->grab(inTop).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage shown = grabScreen(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()))
                             .convertToFormat(QImage::Format_RGB32);
    return !painted.isNull() && painted == shown;
}

QString shotFolder()
{
    // The default applies when TONEBIRD_SHOTS is unset or empty; mkpath also succeeds for a folder
    // that already exists.
    QString folder = qEnvironmentVariable("TONEBIRD_SHOTS");
    if (folder.isEmpty())
        folder = QStringLiteral("/tmp/tonebird-e2e");
    QDir().mkpath(folder);
    return folder;
}

QString saveShot(const QImage &image, const QString &name)
{
    // The ".png" suffix picks the format, and a shot of the same name is overwritten.
    const QString path = QDir(shotFolder()).filePath(name + QStringLiteral(".png"));
    image.save(path);
    return path;
}

// ------------------------------------------------------------- message boxes

BoxAnswerer::BoxAnswerer(QMessageBox::StandardButton answer, QString shotName)
    : m_answer(answer), m_shotName(std::move(shotName))
{
    // QMessageBox::exec runs a nested loop that still fires this 50 ms timer, so boxes are
    // answered from inside that loop.
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, &BoxAnswerer::poll);
    m_timer.start();
}

void BoxAnswerer::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    // A box that is not yet exposed is tried again on the next tick, so the click and the
    // screenshot reach a box that is on screen.
    if (!box || !box->isVisible() || !box->windowHandle() || !box->windowHandle()->isExposed())
        return;
    // When the chosen answer is not offered, the default button is clicked; with neither, the box
    // waits for the next tick.
    QAbstractButton *button = box->button(m_answer);
    if (!button)
        button = box->defaultButton();
    if (!button)
        return;

    // Everything is recorded before the click, since the box may close and go away once it is
    // answered.
    Seen seen{box->text(), box->windowTitle(), box->icon(), {}};
    for (QAbstractButton *b : box->buttons())
        seen.buttons.append(b->text());
    m_seen.append(seen);
    // Only the first box seen is saved as a screenshot.
    if (!m_shotName.isEmpty() && m_seen.size() == 1)
        saveShot(box->grab().toImage(), m_shotName);

    // The click runs the box's own handling; its loop ends after we return.
    QTest::mouseClick(button, Qt::LeftButton);
}

// ------------------------------------------------------------------ session

QString ensureRuntimeDir()
{
    // An existing runtime folder is left alone, and "" is returned so nothing is removed later.
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return {};
    // mkdtemp replaces XXXXXX with unique characters and creates the folder.
    QByteArray templ = QFile::encodeName(QDir::tempPath()) + "/tonebird-e2e-runtime-XXXXXX";
    char *made = ::mkdtemp(templ.data());
    if (!made)
        return {};
    ::chmod(made, 0700);
    // Set before the application exists, so the engine it starts sees it.
    qputenv("XDG_RUNTIME_DIR", made);
    return QFile::decodeName(made);
}

QString copyOfBuiltSite(const QString &folder)
{
    const QDir from(QStringLiteral(TONEBIRD_BUILT_SITE));
    QDirIterator it(from.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = QDir(folder).filePath(from.relativeFilePath(source));
        QDir().mkpath(QFileInfo(target).path());
        if (!QFileInfo::exists(target) && !QFile::copy(source, target))
            return {};
    }
    return QUrl::fromLocalFile(QDir(folder).absolutePath()).toString(QUrl::FullyEncoded);
}

ProgramTestProcess::ProgramTestProcess(int &argc, char **argv)
{
    // If the temporary folder could not be made, the user's real XDG folders and HOME stay in
    // force.
    if (m_home.isValid()) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("cache"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
        // The engine's certificate store and the recordings live under HOME.
        const QString home = m_home.filePath(QStringLiteral("home"));
        QDir().mkpath(home);
        qputenv("HOME", QFile::encodeName(home));
        // A runtime folder of this process's own, whatever the session's: the
        // single-instance socket and the engine's files never meet another
        // test's running beside it.
        const QString runtime = m_home.filePath(QStringLiteral("runtime"));
        // The variable is replaced only when the folder exists with mode 0700; ensureRuntimeDir
        // then finds it set and makes nothing.
        if (QDir().mkpath(runtime) && ::chmod(QFile::encodeName(runtime).constData(), 0700) == 0)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }
    // Must follow the block above, so a folder of its own is made only when none is set.
    m_runtimeDir = ensureRuntimeDir();
    // No session bus: the desktop's own must not see the test's player, and
    // none may be started for it.
    qputenv("DBUS_SESSION_BUS_ADDRESS", tonebird::kNoSessionBus);
    // A value the caller already chose is kept.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Created last, so every variable set above is in force for the application.
    m_app = tonebird::startPageApplication(argc, argv);
}

ProgramTestProcess::~ProgramTestProcess()
{
    // The application goes first, before the runtime folder is removed; m_home deletes its own
    // tree when it is destroyed afterwards.
    m_app.reset();
    if (!m_runtimeDir.isEmpty())
        QDir(m_runtimeDir).removeRecursively();
}

void closeModalWidgets()
{
    // Events are processed after each close so it takes effect. If the same widget is still modal
    // (it refused to close), the loop stops instead of spinning.
    while (QWidget *modal = QApplication::activeModalWidget()) {
        modal->close();
        QCoreApplication::processEvents();
        if (QApplication::activeModalWidget() == modal)
            break;
    }
}

int refusedPort()
{
    // Bound but never listening: a connection is refused, and the port
    // stays ours (no other test's server gets it) until this process ends.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, and getsockname then reads which one it chose.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    // On success the socket is left open, which holds the port; SOCK_CLOEXEC keeps it out of child
    // processes such as the radio server. On failure the socket is closed and 0 is returned.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    else
        ::close(fd);
    return port;
}

QString builtSiteRoot()
{
    // The same fully encoded file-URL form as copyOfBuiltSite gives, but for the built tree
    // itself.
    return QUrl::fromLocalFile(QStringLiteral(TONEBIRD_BUILT_SITE)).toString(QUrl::FullyEncoded);
}

} // namespace e2e
