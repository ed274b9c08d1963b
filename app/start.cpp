#include "app/start.h"

#include "core/logging.h"
#include "platform/process.h"

#include <QGuiApplication>
#include <QtGlobal>

#ifndef TONEBIRD_BUILD_VERSION
#error "TONEBIRD_BUILD_VERSION must be defined (the build's version, see packaging/buildversion.cmake)"
#endif

namespace tonebird {

namespace {

void report(const StartOptions &options, const char *step)
{
    if (options.step)
        options.step(step);
}

// On a Wayland session that also offers an X server (XWayland), the window
// goes through X11 unless the user chose a platform (QT_QPA_PLATFORM, or
// -platform): there its shape mask cuts the rounded corners away, it opens
// at its own place and its title strip moves it, none of which a Wayland
// window may do. Wayland stays the fallback when the X server cannot be
// reached. True when it made the choice, which is taken back once the
// application object exists: programs started from ours choose for themselves.
bool preferX11OnWayland()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qgetenv("XDG_SESSION_TYPE") != "wayland")
        return false;
    qputenv("QT_QPA_PLATFORM", "xcb;wayland");
    return true;
}

// Every line names the process that wrote it, then its time, level and
// category: "[window] 12:03:04.567 warning tonebird.page: ...". A pattern the
// user set (QT_MESSAGE_PATTERN) still wins.
void setLogFormat(const QString &role)
{
    qSetMessagePattern(QStringLiteral("[%1] %{time hh:mm:ss.zzz} %{type} %{if-category}%{category}: %{endif}%{message}")
                           .arg(role));
}

void logFirstLine(const StartOptions &options)
{
    QString line = QStringLiteral("Tonebird %1, %2 process (pid %3): Qt %4")
                       .arg(QStringLiteral(TONEBIRD_BUILD_VERSION), options.role)
                       .arg(QCoreApplication::applicationPid())
                       .arg(QString::fromLatin1(qVersion()));
    if (options.engines) {
        if (const QString engines = options.engines(); !engines.isEmpty())
            line += QStringLiteral(", ") + engines;
    }
    line += QStringLiteral(", platform ") + QGuiApplication::platformName();
    qCInfo(lcStart).noquote() << line;
}

} // namespace

std::unique_ptr<QApplication> startApplication(int &argc, char **argv, const StartOptions &options)
{
    setLogFormat(options.role);
    const bool platformChosen = preferX11OnWayland();
    prepareProcess();
    if (options.prepare)
        options.prepare();
    auto app = std::make_unique<QApplication>(argc, argv);
    if (platformChosen)
        qunsetenv("QT_QPA_PLATFORM");
    afterApplicationCreated();
    QApplication::setApplicationName(QStringLiteral("Tonebird"));
    QApplication::setDesktopFileName(QStringLiteral("tonebird"));
    QApplication::setQuitOnLastWindowClosed(false);
    logFirstLine(options);
    report(options, "application_object");
    return app;
}

} // namespace tonebird
