#include "app/program.h"

#include "app/commandline.h"
#include "app/desktopwiring.h"
#include "app/windowhost.h"
#include "platform/mediaplayerfactory.h"
#include "platform/mpris.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/qtdesktop.h"
#include "platform/qttrayicon.h"
#include "platform/singleinstance.h"
#include "platform/sqlitesongstore.h"
#include "skin/skin.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>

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

// The window process's program: beside ours in the build tree, else where
// an install puts it (libexec/tonebird, beside bin/).
QString windowProgram()
{
    const QDir here(QCoreApplication::applicationDirPath());
    const QString beside = here.filePath(QStringLiteral("tonebird-window"));
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QDir::cleanPath(here.filePath(QStringLiteral(TONEBIRD_WINDOW_PROGRAM)));
}

} // namespace

std::unique_ptr<QApplication> startApplication(int &argc, char **argv, const StartOptions &options)
{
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
    report(options, "application_object");
    return app;
}

int runProgram(int argc, char **argv)
{
    CommandLine commandLine;
    if (const std::optional<int> exitCode = parseCommandLine(argc, argv, commandLine))
        return *exitCode;

    // The song history, printed with no display and no running player
    // needed: the database is only read.
    if (commandLine.history) {
        int coreArgc = 1;
        QCoreApplication core(coreArgc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Tonebird"));
        return printSongHistory(songHistoryPath(dataFolder()), stdout, stderr) ? 0 : 1;
    }

    // The page engine cannot keep its sandbox for root; say so instead of
    // letting it abort with a line of its own.
    if (runningAsRoot() && !commandLine.noSandbox &&
        qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        std::fputs("Tonebird 不能以 root 身份运行：页面引擎的沙箱需要普通用户。"
                   "请以普通用户启动，或加上 --no-sandbox 选项。\n"
                   "Tonebird cannot run as root: the page engine's sandbox needs an "
                   "ordinary user. Start it as an ordinary user, or pass --no-sandbox.\n",
                   stderr);
        return 1;
    }

    StartOptions options;
    options.noSandbox = commandLine.noSandbox;
    const std::unique_ptr<QApplication> qapp = startApplication(argc, argv, options);

    // One player per user: a second start brings the first window back.
    SingleInstance instance(QStringLiteral("tonebird"));
    if (!instance.becomePrimary())
        return instance.signalPrimary() ? 0 : 1;

    // The window process starts first: it shows the window while the player
    // gets ready.
    QStringList windowArguments;
    if (commandLine.noSandbox)
        windowArguments << QStringLiteral("--no-sandbox");
    WindowHost window(windowProgram(), windowArguments);
    window.start();

    ShellOptions shellOptions;
    shellOptions.siteRoot = siteRoot();
    shellOptions.favoritesPath = favoritesPagePath();
    shellOptions.dataFolder = dataFolder();
    shellOptions.siteAddress = QStringLiteral("tonebird.example");
    const std::unique_ptr<MediaPlayer> player = makeMediaPlayer();
    QtTrayIcon tray(skin::trayIcon(), QStringLiteral("TONEBIRD 网络收音机"));
    QtDesktop desktop(shellOptions.siteRoot + QStringLiteral("/index.html"));
    PlayerShell shell(ShellParts{*player, window.view(), tray, desktop, shellOptions});
    QStringList folders;
    // The bundled site loads its own files; no page loads any other.
    if (const QUrl root(shellOptions.siteRoot); root.isLocalFile())
        folders << root.toLocalFile();
    window.attach(shell, desktop, folders);
    shell.setWindow(&window);
    const std::unique_ptr<Mpris> mpris = connectToDesktop(shell, tray, *player);

    QObject::connect(&shell, &PlayerShell::finished, qapp.get(), &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&instance, &SingleInstance::activationRequested, &shell, &PlayerShell::showWindow);
    const int code = qapp->exec();
    shell.setWindow(nullptr);
    return code;
}

} // namespace tonebird
