#include "platform/window/pageengine.h"

#include "platform/window/webengineview.h"

#include <QByteArray>
#include <QCoreApplication>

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

} // namespace

void preparePageEngine(bool noSandbox)
{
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
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

} // namespace tonebird
