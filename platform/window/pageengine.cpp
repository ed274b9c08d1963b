#include "platform/window/pageengine.h"

#include "platform/window/webengineview.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <cstdio>
#include <string_view>
#include <utility>

namespace tonebird {

namespace {

void addEngineFlag(const QByteArray &flag)
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.split(' ').contains(flag))
        return;
    flags += flags.isEmpty() ? flag : ' ' + flag;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

// The engine's own category for its set-up report; a rule of the user's
// (QT_LOGGING_RULES) for it beats the default below.
Q_LOGGING_CATEGORY(lcEngineSetUp, "qt.webenginecontext")
constexpr char kQuietSetUp[] = "qt.webenginecontext.info=false";

// What the engine and the window system say, without a category, each time
// the page engine starts drawing in software as we ask it to: no news.
constexpr std::string_view kSetUpChatter[] = {
    "QXcbIntegration: Cannot create platform OpenGL context, neither GLX nor EGL are enabled",
    "No suitable graphics backend found",
};

QtMessageHandler g_nextHandler = nullptr;

bool isSetUpChatter(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtWarningMsg || lcEngineSetUp().isInfoEnabled())
        return false;
    if (context.category && std::string_view(context.category) != "default")
        return false;
    const QByteArray text = message.trimmed().toUtf8(); // some end in a line feed
    for (const std::string_view chatter : kSetUpChatter) {
        if (std::string_view(text.constData(), static_cast<size_t>(text.size())) == chatter)
            return true;
    }
    return false;
}

void withoutSetUpChatter(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (isSetUpChatter(type, context, message))
        return;
    if (g_nextHandler) {
        g_nextHandler(type, context, message);
        return;
    }
    std::fputs(qPrintable(qFormatLogMessage(type, context, message) + u'\n'), stderr);
}

void quietEngineSetUp()
{
    static bool done = false;
    if (std::exchange(done, true))
        return;
    QLoggingCategory::setFilterRules(QString::fromLatin1(kQuietSetUp));
    g_nextHandler = qInstallMessageHandler(withoutSetUpChatter);
}

} // namespace

QString pageEngineVersion()
{
    return QStringLiteral("Qt WebEngine %1, Chromium %2")
        .arg(QString::fromLatin1(qWebEngineVersion()), QString::fromLatin1(qWebEngineChromiumVersion()));
}

void preparePageEngine(bool noSandbox)
{
    quietEngineSetUp();
    WebEngineView::registerSchemes();
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    addEngineFlag("--disable-gpu");
    // The engine keeps a second zygote, unsandboxed, for helper processes
    // that run outside the sandbox; ours runs none (the network and the
    // compositor live in the main process), and that zygote held about
    // 8 MiB for nothing. Pages' processes keep the sandboxed zygote.
    addEngineFlag("--no-unsandboxed-zygote");
    if (noSandbox)
        addEngineFlag("--no-sandbox");
    // The page in the accessibility tree: on Linux the engine keeps its own
    // accessibility off for good unless this is set before it starts. With
    // it set, the page's tree follows Qt's accessibility, which is on only
    // while the desktop's accessibility bus says an assistive technology is
    // there; a screen reader then reads the page's links, tabs and search
    // box, and Tab and Enter work them. Measured: about 6 MiB more for the
    // window's processes while it is on, nothing while it is off.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

} // namespace tonebird
