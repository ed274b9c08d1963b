#include "platform/process.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>

#include <clocale>
#include <malloc.h>
#include <sys/stat.h>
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

// A value in a D-Bus address: bytes other than [-0-9A-Za-z_/.] as %XX, so
// that no ',', ';' or '=' in a folder name can add to the address.
QByteArray escapedAddressValue(const QByteArray &value)
{
    QByteArray out;
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        const bool plain = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                           c == '-' || c == '_' || c == '/' || c == '.';
        if (plain)
            out += c;
        else
            out += '%' + QByteArray::number(u, 16).rightJustified(2, '0');
    }
    return out;
}

} // namespace

QByteArray sessionBusAddress(const QByteArray &given, const QString &runtimeDir)
{
    if (!given.isEmpty())
        return given;
    if (runtimeDir.startsWith(u'/')) {
        const QByteArray socket = QFile::encodeName(runtimeDir) + "/bus";
        struct stat st {};
        if (::stat(socket.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid())
            return "unix:path=" + escapedAddressValue(socket);
    }
    return kNoSessionBus;
}

void prepareProcess()
{
    // glibc gives each thread that allocates its own heap arena (up to 8 per
    // core); the page engine's threads leave each of them with free pages
    // it keeps. Two arenas hold the same data in about 20 MiB less. Before
    // any thread exists.
    mallopt(M_ARENA_MAX, 2);
    // Every library in the process, and the page engine's helper processes,
    // read the bus address from here.
    qputenv("DBUS_SESSION_BUS_ADDRESS", sessionBusAddress(qgetenv("DBUS_SESSION_BUS_ADDRESS"),
                                                          qEnvironmentVariable("XDG_RUNTIME_DIR")));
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
