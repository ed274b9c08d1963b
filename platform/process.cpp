#include "platform/process.h"

#include "platform/webengineview.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <clocale>
#include <malloc.h>
#include <unistd.h>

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

void prepareProcess(bool noSandbox)
{
    WebEngineView::registerSchemes();
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    addEngineFlag("--disable-gpu");
    if (noSandbox)
        addEngineFlag("--no-sandbox");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void afterApplicationCreated()
{
    std::setlocale(LC_NUMERIC, "C");
    static QTranslator translator;
    if (translator.load(QStringLiteral("qtbase_zh_CN"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&translator);
}

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

void trimHeap()
{
    malloc_trim(0);
}

} // namespace tonebird
