#include "platform/window/webengineview.h"

#include "platform/process.h"

#include "core/bridge/titlecommand.h"
#include "core/logging.h"
#include "core/favorites/favoritespage.h"
#include "core/version.h"
#include "core/wholetext.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonebird {

namespace {

const QByteArray kLocalScheme("tonebird-file");
constexpr int kDiscardDelayMs = 3000;
// What a page loaded out of sight may report before it is asked for.
constexpr std::size_t kMaxHeld = 16;

// Reports every assignment to document.title by a script of the main frame's
// document, with the text as assigned (the engine's own title collapses runs
// of white space) and the address of the document, taken before any script
// of the page runs: a page cannot speak for another.
QString titleReporterScript(const QString &tag)
{
    return QStringLiteral(R"JS(
(function () {
  var d = Object.getOwnPropertyDescriptor(Document.prototype, 'title');
  if (!d || !d.get || !d.set) return;
  var report = console.debug.bind(console);
  var tag = '%1';
  var max = %2;
  var where = String(location.href);
  var doc = document;
  Object.defineProperty(Document.prototype, 'title', {
    configurable: false,
    enumerable: d.enumerable,
    get: d.get,
    set: function (value) {
      var text = String(value);
      d.set.call(this, text);
      if (this === doc) report(tag + where.length + ':' + where + text.slice(0, max));
    }
  });
})();
)JS")
        .arg(tag)
        .arg(kMaxTitleLength);
}

// A page's address as a user reads it: our own scheme for local pages
// becomes the file:// URL of the file.
QString readableAddress(const QString &address)
{
    if (!address.startsWith(QLatin1StringView(kLocalScheme) + u':'))
        return address;
    return QUrl::fromLocalFile(QUrl(address).path()).toString();
}

// True when `title` is what the engine reports for a page that has no title
// of its own: its address, whole or without the scheme.
bool isAddressInPlaceOfTitle(const QString &title, const QUrl &page)
{
    if (title.isEmpty() || page.isEmpty())
        return false;
    const QString address = page.toString();
    QString bare = page.toString(QUrl::RemoveScheme);
    if (bare.startsWith(QStringLiteral("//")))
        bare.remove(0, 2);
    return title == address || title == page.toDisplayString() || title == bare
        || readableAddress(title) == readableAddress(address);
}

bool looksLikeUrl(const QString &address)
{
    const qsizetype colon = address.indexOf(u':');
    if (colon < 2) // "C:" and relative paths are paths
        return false;
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = address.at(i);
        if (!(c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.'))
            return false;
    }
    return !address.startsWith(u'/');
}

// A page of our own in place of a local page that cannot be shown (the
// engine would show its own error page, in English), in the encoding local
// pages are served in. It has no title: page titles are commands.
QByteArray ownPage(const QString &message)
{
    QStringEncoder gb("GB18030");
    return gb.encode(QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"GB18030\"></head>"
                                    "<body style=\"margin:24px;font:14px sans-serif;color:#444\"><p>%1</p>"
                                    "</body></html>\n")
                         .arg(message.toHtmlEscaped()));
}

void replyWithOwnPage(QWebEngineUrlRequestJob *job, const QString &message)
{
    auto *page = new QBuffer(job);
    page->setData(ownPage(message));
    page->open(QIODevice::ReadOnly);
    job->reply("text/html;charset=GB18030", page);
}

} // namespace

// Serves the local pages the program itself navigated to, as GB18030 text.
class LocalPageScheme final : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void allow(const QString &path) { m_allowed.insert(path); }

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QString path = QDir::cleanPath(job->requestUrl().path());
        if (!m_allowed.contains(path)) {
            qCInfo(lcPage).noquote() << "refused the local page" << path;
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        // Opened without waiting (a FIFO would wait for a writer) and served
        // only when it is a regular file: a folder, a FIFO or a device is
        // no page.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0)
                ::close(fd);
            qCInfo(lcPage).noquote() << "no page to show at" << path;
            // Only the favorites page is navigated to by path: it is gone,
            // or was never made.
            replyWithOwnPage(job, QStringLiteral("收藏页面不存在。点击“添加”或“收藏”会新建它。"));
            return;
        }
        auto *file = new QFile(job);
        if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            replyWithOwnPage(job, QStringLiteral("收藏页面无法打开。"));
            return;
        }
        job->reply("text/html;charset=GB18030", file);
    }

private:
    QSet<QString> m_allowed;
};

// Lets file:// requests reach only the folders the program allowed: a page
// can neither fetch, frame nor show any other local file. One exception: a
// favorites page written by another install of the program (another build
// folder, or the package) links the stylesheet of that install's site, which
// this one does not allow or which is gone; it gets the stylesheet of this
// program's site instead, and the user's page stays as it is.
class LocalFileGuard final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void allow(const QString &folder)
    {
        QString clean = QDir::cleanPath(folder);
        if (!clean.endsWith(u'/'))
            clean += u'/';
        m_folders.append(clean);
    }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        if (!url.isLocalFile())
            return;
        const QString path = QDir::cleanPath(url.toLocalFile());
        for (const QString &folder : std::as_const(m_folders)) {
            if (path.startsWith(folder))
                return;
        }
        if (!m_folders.isEmpty() && info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeStylesheet &&
            info.firstPartyUrl().scheme() == QLatin1StringView(kLocalScheme) &&
            path.endsWith(kFavoritesStylesheet)) {
            // The first allowed folder is the program's site.
            info.redirect(QUrl::fromLocalFile(m_folders.first().chopped(1) + kFavoritesStylesheet.toString()));
            return;
        }
        info.block(true);
    }

private:
    QStringList m_folders;
};

class ReportingPage final : public QWebEnginePage {
public:
    ReportingPage(QWebEngineProfile *profile, QObject *parent, QString tag, WebEngineView *owner)
        : QWebEnginePage(profile, parent), m_tag(std::move(tag)), m_owner(owner)
    {
    }

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int,
                                  const QString &) override
    {
        // tag, the length of the page's address, ':', the address, the title.
        if (!message.startsWith(m_tag))
            return;
        const qsizetype colon = message.indexOf(u':', m_tag.size());
        bool ok = false;
        const qsizetype length = colon > 0 ? message.mid(m_tag.size(), colon - m_tag.size()).toLongLong(&ok) : -1;
        if (!ok || length < 0 || colon + 1 + length > message.size())
            return;
        const QString page = readableAddress(message.mid(colon + 1, length));
        m_owner->reportTitle(cutWhole(message.mid(colon + 1 + length, kMaxTitleLength + 16), kMaxTitleLength), page);
    }

private:
    QString m_tag;
    WebEngineView *m_owner;
};

void WebEngineView::registerSchemes()
{
    QWebEngineUrlScheme scheme(kLocalScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

WebEngineView::WebEngineView(QWidget *parent) : WebView(parent)
{
    m_frame = new QWidget(parent);
    auto *layout = new QVBoxLayout(m_frame);
    layout->setContentsMargins(0, 0, 0, 0);
    m_guard = new LocalFileGuard(this);

    m_discardTimer = new QTimer(this);
    m_discardTimer->setSingleShot(true);
    m_discardTimer->setInterval(kDiscardDelayMs);
    connect(m_discardTimer, &QTimer::timeout, this, &WebEngineView::discardPage);

    // Starting the page engine takes longer than everything else the start
    // does; the window comes first.
    m_frame->installEventFilter(this);
}

bool WebEngineView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_frame && event->type() == QEvent::Show) {
        m_frame->removeEventFilter(this);
        if (QWidget *window = m_frame->window(); window != m_frame)
            window->installEventFilter(this);
        else
            QTimer::singleShot(0, this, [this] { widget(); });
    } else if (watched != m_frame && event->type() == QEvent::Paint) {
        // Once the window's first picture is on its way to the screen.
        watched->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] { widget(); });
    }
    return false;
}

void WebEngineView::enterByTab(bool next)
{
    QWidget *page = widget();
    // The engine's focus reasons would focus the first link before the
    // page itself, and a screen reader would then hear the page last. The
    // page takes the focus as it is, then its own Tab moves it on, so the
    // link is what is heard last, as it has the focus.
    page->setFocus(Qt::OtherFocusReason);
    QWidget *keys = page->focusProxy() ? page->focusProxy() : page;
    const Qt::KeyboardModifiers modifiers = next ? Qt::NoModifier : Qt::ShiftModifier;
    const int key = next ? Qt::Key_Tab : Qt::Key_Backtab;
    QCoreApplication::postEvent(keys, new QKeyEvent(QEvent::KeyPress, key, modifiers));
    QCoreApplication::postEvent(keys, new QKeyEvent(QEvent::KeyRelease, key, modifiers));
}

QWebEngineView *WebEngineView::widget()
{
    if (!m_view)
        startEngine();
    return m_view;
}

void WebEngineView::startEngine()
{
    if (QWidget *window = m_frame->window(); window != m_frame)
        window->removeEventFilter(this);
    m_frame->removeEventFilter(this);

    m_view = new QWebEngineView(m_frame);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    m_frame->layout()->addWidget(m_view);
    QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
    // Directories the catalogue asks learn who is asking.
    if (!profile->httpUserAgent().contains(u"Tonebird/"))
        profile->setHttpUserAgent(profile->httpUserAgent() + u' ' + QString::fromLatin1(userAgent()));
    if (!profile->urlSchemeHandler(kLocalScheme)) {
        m_scheme = new LocalPageScheme(profile);
        profile->installUrlSchemeHandler(kLocalScheme, m_scheme);
    } else {
        m_scheme = static_cast<LocalPageScheme *>(
            const_cast<QWebEngineUrlSchemeHandler *>(profile->urlSchemeHandler(kLocalScheme)));
    }

    const QString tag = QStringLiteral("tonebird-title:%1:")
                            .arg(QRandomGenerator::system()->generate64(), 16, 16, QChar(u'0'));
    m_page = new ReportingPage(profile, m_view, tag, this);
    QWebEngineScript reporter;
    reporter.setName(QStringLiteral("title-reporter"));
    reporter.setInjectionPoint(QWebEngineScript::DocumentCreation);
    reporter.setWorldId(QWebEngineScript::MainWorld);
    reporter.setRunsOnSubFrames(false);
    reporter.setSourceCode(titleReporterScript(tag));
    m_page->scripts().insert(reporter);
    // The bundled catalogue is a local page that searches an online
    // station directory.
    m_page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    // No page reads local files: only the folders the program names (the
    // bundled site) can be loaded from file:// addresses at all.
    m_page->setUrlRequestInterceptor(m_guard);
    m_view->setPage(m_page);

    // Titles no page script set: placeholders while a page loads, a page's
    // own <title>. They are captions, never commands. A page without a title
    // (the favorites page) is reported with its address in its place: no
    // title the page set, so the caption goes back to none and no file
    // address shows in the taskbar.
    connect(m_page, &QWebEnginePage::titleChanged, this, [this](const QString &title) {
        if (isAddressInPlaceOfTitle(title, m_page->url())) {
            reportTitle(QString(), QString());
            return;
        }
        reportTitle(readableAddress(cutWhole(title, kMaxTitleLength)), QString());
    });

    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (m_restoreScroll) {
            m_restoreScroll = false;
            m_page->runJavaScript(QStringLiteral("window.scrollTo(%1, %2);")
                                      .arg(m_scroll.x())
                                      .arg(m_scroll.y()));
        }
        reportLoaded(ok);
    });
    m_view->show();
    if (!m_preload.isEmpty()) {
        qCDebug(lcPage).noquote() << "loading out of sight:" << m_preload;
        load(m_preload);
    }
}

void WebEngineView::reportTitle(const QString &title, const QString &page)
{
    if (m_preload.isEmpty()) {
        emit TitleChange(title, page);
        return;
    }
    // A page no one asked for yet: its oldest title goes, as a page may set
    // titles without end.
    if (m_held.titles.size() >= kMaxHeld)
        m_held.titles.erase(m_held.titles.begin());
    m_held.titles.push_back({title, page});
}

void WebEngineView::reportLoaded(bool ok)
{
    if (m_preload.isEmpty()) {
        emit DownloadComplete();
        return;
    }
    if (!ok)
        m_preloadFailed = true;
    m_held.loaded = true;
}

void WebEngineView::showHeld(const Held &held, quint64 navigation)
{
    for (const auto &[title, page] : held.titles) {
        // A later Navigate left this page.
        if (navigation != m_navigations)
            return;
        emit TitleChange(title, page);
    }
    if (held.loaded && navigation == m_navigations)
        emit DownloadComplete();
}

WebEngineView::~WebEngineView()
{
    // A frame no window took is ours to end.
    if (m_frame && !m_frame->parent())
        delete m_frame;
}

void WebEngineView::Navigate(const QString &address)
{
    const bool preloaded = !m_preload.isEmpty() && address == m_preload && !m_preloadFailed;
    Held held = std::exchange(m_held, {});
    m_preload.clear();
    m_preloadFailed = false;
    m_address = address;
    m_restoreScroll = false;
    const quint64 navigation = ++m_navigations;
    widget();
    setSuspended(false);
    if (preloaded) {
        // The page is there already: what it said meanwhile comes now, from
        // the event loop, as a load's reports would.
        qCDebug(lcPage).noquote() << "shows the page loaded out of sight:" << address;
        QTimer::singleShot(0, this, [this, held = std::move(held), navigation] { showHeld(held, navigation); });
        return;
    }
    load(address);
}

void WebEngineView::preload(const QString &address)
{
    if (!m_address.isEmpty() || !m_preload.isEmpty() || address.isEmpty())
        return;
    m_preload = address;
    // Else once the engine starts by itself, after the window's first picture.
    if (m_view) {
        qCDebug(lcPage).noquote() << "loading out of sight:" << m_preload;
        load(m_preload);
    }
}

void WebEngineView::load(const QString &address)
{
    if (looksLikeUrl(address)) {
        m_view->load(QUrl(address));
        return;
    }
    const QString path = QDir::cleanPath(QFileInfo(address).absoluteFilePath());
    m_scheme->allow(path);
    QUrl url;
    url.setScheme(QString::fromLatin1(kLocalScheme));
    url.setPath(path);
    m_view->load(url);
}

void WebEngineView::allowLocalFolder(const QString &folder)
{
    m_guard->allow(folder);
}

// The page widget stays shown from the start: the first show of a page
// widget inside a shown window makes the toolkit rebuild that window (its
// native window changes and it blinks). Hidden, it keeps its size and is
// drawn fully transparent, so that a page loaded meanwhile is laid out and
// drawn already when it is shown.
void WebEngineView::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    qCDebug(lcPage) << (visible ? "the page is shown" : "the page is hidden");
    applyVisible();
}

void WebEngineView::applyVisible()
{
    if (m_visible) {
        m_frame->setGraphicsEffect(nullptr);
        m_frame->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        m_frame->update();
        return;
    }
    auto *clear = new QGraphicsOpacityEffect(m_frame);
    clear->setOpacity(0.0);
    m_frame->setGraphicsEffect(clear);
    // A press on the hidden page lands on the window beneath, as where no page is.
    m_frame->setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

bool WebEngineView::isVisible() const
{
    return m_visible;
}

QString WebEngineView::currentAddress() const
{
    return m_address;
}

void WebEngineView::setSuspended(bool suspended)
{
    using State = QWebEnginePage::LifecycleState;
    if (suspended) {
        // A window hidden for a moment keeps its page; one that stays hidden
        // gives the page's renderer back.
        m_discardTimer->start();
        return;
    }
    m_discardTimer->stop();
    if (m_page && m_page->lifecycleState() != State::Active)
        m_page->setLifecycleState(State::Active);
}

void WebEngineView::discardPage()
{
    using State = QWebEnginePage::LifecycleState;
    if (!m_page || m_page->lifecycleState() != State::Active || m_page->url().isEmpty() || m_page->isVisible())
        return;
    // Discarding ends the page's renderer; the engine loads the page again
    // when it becomes active.
    m_scroll = m_page->scrollPosition();
    m_restoreScroll = true;
    m_page->setLifecycleState(State::Discarded);
    if (m_page->lifecycleState() != State::Discarded) {
        m_restoreScroll = false;
        return;
    }
    // Hand the freed heap back to the system now, not at some later allocation.
    QTimer::singleShot(1000, m_page, [] { trimHeap(); });
}

} // namespace tonebird
