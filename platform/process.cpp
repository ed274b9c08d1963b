#include "platform/process.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <clocale>
#include <malloc.h>
#include <unistd.h>

namespace tonebird {

namespace {

// Qt's X11 platform loads the GL driver (with Mesa: llvmpipe and LLVM,
// 15-25 MiB and about 0.3 s of the start) as soon as anything asks for an
// OpenGL context, although the pages and the window are drawn in software.
// "none" keeps it out; it is set only while the application object is made,
// so that programs started from ours (a browser for the home page) do not
// inherit it.
constexpr char kGlIntegration[] = "QT_XCB_GL_INTEGRATION";
bool g_glIntegrationSet = false;

} // namespace

void prepareProcess()
{
    // glibc gives each thread that allocates its own heap arena (up to 8 per
    // core); the page engine's threads leave each of them with free pages
    // it keeps. Two arenas hold the same data in about 20 MiB less. Before
    // any thread exists.
    mallopt(M_ARENA_MAX, 2);
    if (qEnvironmentVariableIsEmpty(kGlIntegration)) {
        qputenv(kGlIntegration, "none");
        g_glIntegrationSet = true;
    }
}

void afterApplicationCreated()
{
    if (g_glIntegrationSet) {
        qunsetenv(kGlIntegration);
        g_glIntegrationSet = false;
    }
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
