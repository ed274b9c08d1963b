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
#include "platform/quitsignals.h"
#include "platform/singleinstance.h"
#include "core/favorites/favoritespage.h"
#include "platform/sqlitesongstore.h"
#include "skin/skin.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>

namespace tonebird {

namespace {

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
    if (!instance.becomePrimary()) {
        if (instance.signalPrimary())
            return 0;
        std::fputs(instance.failureMessage().toLocal8Bit().constData(), stderr);
        return 1;
    }
    // SIGTERM and SIGINT end the program as 退出 does, after a save that runs.
    QuitSignals quitSignals;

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
    // What a save cut short by a kill left beside the favorites page.
    removeStaleSaves(shellOptions.dataFolder);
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
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &shell, &PlayerShell::quit);
    const int code = qapp->exec();
    shell.setWindow(nullptr);
    return code;
}

} // namespace tonebird
