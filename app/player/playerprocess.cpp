#include "app/player/playerprocess.h"

#include "app/player/commandline.h"
#include "app/player/desktopwiring.h"
#include "app/player/windowhost.h"
#include "platform/player/mediaplayerfactory.h"
#include "platform/player/networkwatch.h"
#include "platform/player/mpris.h"
#include "platform/player/paths.h"
#include "platform/process.h"
#include "platform/player/qtdesktop.h"
#include "platform/player/qttrayicon.h"
#include "platform/player/quitsignals.h"
#include "platform/player/recordingnotice.h"
#include "platform/player/regularfile.h"
#include "platform/player/singleinstance.h"
#include "core/favorites/favoritespage.h"
#include "platform/player/sqlitesongstore.h"
#include "core/favorites/openstation.h"
#include "core/favorites/playlistfile.h"
#include "core/panel/playercore.h"
#include "core/panel/playertools.h"
#include "core/panel/stationhealer.h"
#include "platform/player/directoryclient.h"
#include "windows/boxplacement.h"
#include "windows/player/traycontroller.h"
#include "skin/skin.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace tonebird {

namespace {

// How long after the window process ended the player trims its memory: the
// link's and the process's last events are handled by then.
constexpr int kTrimAfterWindowMs = 1000;
// How long after its start the player lets go of what only the start ran,
// the window shown or not: the ticker and the first page are done by then.
constexpr int kTrimAfterStartMs = 8000;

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

// Hands a command to the player that runs; with none running it fails, as
// nothing would carry it out. Needs no display.
int sendToRunningPlayer(int argc, char **argv, const RemoteRequest &request)
{
    QCoreApplication core(argc, argv);
    SingleInstance instance(QStringLiteral("tonebird"));
    if (instance.sendToPrimary(request)) {
        // Where a recording went, and the like.
        if (!instance.note().isEmpty())
            std::fputs((instance.note() + u'\n').toLocal8Bit().constData(), stdout);
        return 0;
    }
    std::fputs(instance.failureMessage().toLocal8Bit().constData(), stderr);
    return 1;
}

// --import-favorites and --export-favorites: on the favorites page, with no
// player and no display; what came of it on stderr.
int carryFavorites(int argc, char **argv, const CommandLine &commandLine)
{
    QCoreApplication core(argc, argv);
    const FavoritesFile favorites{favoritesPagePath(), siteRoot()};
    if (!commandLine.importFavorites.isEmpty()) {
        // The file is read here, by the one who named it: the player opens
        // nothing it is handed.
        const PlaylistRead list = readPlaylistFile(commandLine.importFavorites, readRegularFile);
        ImportResult result;
        result.error = list.error;
        if (result.error.isEmpty()) {
            // A running player merges the entries itself, between its own
            // writes of the page, shows the page anew and says what came of it.
            RemoteRequest request{RemoteCommand::ImportFavorites, 0};
            request.imported = list;
            if (requestLine(request).size() > kMaxImportLine) {
                std::fputs(QStringLiteral("导入失败：%1 中的电台太多，请分成几个文件导入。\n")
                               .arg(commandLine.importFavorites).toLocal8Bit().constData(), stderr);
                return 1;
            }
            SingleInstance running(QStringLiteral("tonebird"));
            if (running.sendToPrimary(request)) {
                std::fputs((running.note() + u'\n').toLocal8Bit().constData(), stderr);
                return 0;
            }
            if (!running.primaryAbsent()) {
                std::fputs(running.failureMessage().toLocal8Bit().constData(), stderr);
                return 1;
            }
            // With none running, the page is ours to write.
            result = mergeImported(favorites, list);
        }
        std::fputs((importSummary(result) + u'\n').toLocal8Bit().constData(), stderr);
        return result.error.isEmpty() ? 0 : 1;
    }
    int count = 0;
    const QString &path = commandLine.exportFavorites;
    QString error;
    if (path == u"-" || path == u"/dev/stdout") {
        // Standard output, whatever it is (a pipe, a terminal, a file):
        // written to, never replaced; in M3U.
        QByteArray bytes;
        error = favoritesPlaylist(favorites, PlaylistFormat::M3u, &bytes, &count);
        if (error.isEmpty()
            && (std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout)
                    != static_cast<size_t>(bytes.size())
                || std::fflush(stdout) != 0))
            error = QStringLiteral("无法写入标准输出");
    } else {
        error = exportFavorites(favorites, path, &count);
    }
    if (!error.isEmpty()) {
        std::fputs((QStringLiteral("导出失败：") + error + u'\n').toLocal8Bit().constData(), stderr);
        return 1;
    }
    std::fputs(QStringLiteral("已导出 %1 个电台\n").arg(count).toLocal8Bit().constData(), stderr);
    return 0;
}

// The tray's 导入收藏… and 导出收藏…: file dialogs of the player's process.
void importFromDialog(PlayerShell &shell, Desktop &desktop)
{
    QFileDialog dialog(nullptr, QStringLiteral("导入收藏"), QDir::homePath(),
                       QStringLiteral("电台列表 (*.m3u *.m3u8 *.pls);;所有文件 (*)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    desktop.openOverWindow(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    const ImportResult result = importFavorites(shell.core().favorites(), path, readRegularFile);
    desktop.messageBox(importSummary(result), QStringLiteral("导入收藏"),
                       result.error.isEmpty() ? BoxStyle::Information : BoxStyle::Warning);
    if (result.imported > 0)
        shell.core().press(Control::MyFavorites);
}

void exportFromDialog(PlayerShell &shell, Desktop &desktop)
{
    QFileDialog dialog(nullptr, QStringLiteral("导出收藏"), QDir::home().filePath(QStringLiteral("收藏的电台.m3u")),
                       QStringLiteral("M3U 电台列表 (*.m3u *.m3u8);;PLS 电台列表 (*.pls)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    desktop.openOverWindow(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    int count = 0;
    const QString error = exportFavorites(shell.core().favorites(), path, &count);
    if (error.isEmpty())
        desktop.messageBox(QStringLiteral("已导出 %1 个电台").arg(count), QStringLiteral("导出收藏"),
                           BoxStyle::Information);
    else
        desktop.messageBox(error, QStringLiteral("导出收藏"), BoxStyle::Warning);
}

// Where recordings go: a folder of ours in the user's music.
QString recordingFolder()
{
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (music.isEmpty())
        music = QDir::home().filePath(QStringLiteral("Music"));
    return QDir(music).filePath(QStringLiteral("Tonebird"));
}

// The bundled catalogue's list of stations, when the site is a local folder.
QString cataloguePath(const QString &siteRoot)
{
    const QUrl root(siteRoot);
    return root.isLocalFile() ? root.toLocalFile() + QStringLiteral("/data/stations.json") : QString();
}

// The tray's items for the player's tools, and its tooltip's lines.
void connectTools(PlayerTools &tools, TrayController &tray, PlayerShell &shell, Desktop &desktop)
{
    tray.setPlayerItems(TrayPlayerItems{
        .toggleRecording = [&tools] { tools.toggleRecording(); },
        .recording = [&tools] { return tools.recorder().recording(); },
        .sleepAfter = [&tools](int minutes) { tools.sleepAfter(minutes); },
        .sleeping = [&tools] { return tools.sleepTimer().running(); },
        .setEvenLoudness = [&tools](bool on) { tools.setEvenLoudness(on); },
        .evenLoudness = [&tools] { return tools.evenLoudness(); },
        .importFavorites = [&shell, &desktop] { importFromDialog(shell, desktop); },
        .exportFavorites = [&shell, &desktop] { exportFromDialog(shell, desktop); },
    });
    QObject::connect(&tools, &PlayerTools::changed, &tray,
                     [&tools, &tray] { tray.setPlayerStatus(tools.statusLines()); });
    // Where a recording went: a notification with 打开文件夹 where the
    // desktop shows them; the tray's tooltip says it in any case.
    auto *notice = new RecordingNotice(&tools);
    QObject::connect(&tools, &PlayerTools::recordingSaved, notice, &RecordingNotice::tell);
}

} // namespace

int runProgram(int argc, char **argv)
{
    CommandLine commandLine;
    if (const std::optional<int> exitCode = parseCommandLine(argc, argv, commandLine))
        return *exitCode;
    if (!commandLine.importFavorites.isEmpty() || !commandLine.exportFavorites.isEmpty())
        return carryFavorites(argc, argv, commandLine);
    // A command for the player that runs: handed over, nothing started.
    if (commandLine.remote && commandLine.remote->command != RemoteCommand::Show)
        return sendToRunningPlayer(argc, argv, *commandLine.remote);

    // An address or a playlist to play: checked, and a playlist read, here,
    // before anything starts. What is refused never reaches a player.
    std::optional<RemoteRequest> opening;
    if (!commandLine.open.isNull()) {
        const OpenedStation opened = stationToOpen(commandLine.open, readRegularFile);
        if (!opened.error.isEmpty()) {
            std::fputs(opened.error.toLocal8Bit().constData(), stderr);
            return 1;
        }
        opening = RemoteRequest{RemoteCommand::Open, 0, opened.station.address, opened.station.name};
        // The running player plays it, asked with no display; with none
        // running a new one starts and plays it.
        int coreArgc = argc;
        QCoreApplication core(coreArgc, argv);
        SingleInstance running(QStringLiteral("tonebird"));
        if (running.sendToPrimary(*opening))
            return 0;
        if (!running.primaryAbsent()) {
            std::fputs(running.failureMessage().toLocal8Bit().constData(), stderr);
            return 1;
        }
    }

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
    options.role = QStringLiteral("player");
    options.engines = mediaEngineVersion;
    const std::unique_ptr<QApplication> qapp = startApplication(argc, argv, options);

    // One player per user: a second start brings the first window back.
    SingleInstance instance(QStringLiteral("tonebird"));
    if (!instance.becomePrimary()) {
        // The running player plays what was opened; else it shows itself.
        if (opening ? instance.sendToPrimary(*opening) : instance.signalPrimary())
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
    // The window shows as soon as it is drawn, not once the player's side
    // is made and its event loop runs.
    window.expectTaskbarEntry(!QtTrayIcon::hostThere());
    window.start();

    ShellOptions shellOptions;
    shellOptions.siteRoot = siteRoot();
    shellOptions.favoritesPath = favoritesPagePath();
    shellOptions.dataFolder = dataFolder();
    // What a save cut short by a kill left beside the favorites page.
    removeStaleSaves(shellOptions.dataFolder);
    shellOptions.siteAddress = QStringLiteral("tonebird.example");
    // The one settings file, with what an older version kept elsewhere
    // carried into it at the first start that finds it.
    shellOptions.settings = openSettings();
    const std::unique_ptr<MediaPlayer> player = makeMediaPlayer();
    QtTrayIcon tray(skin::trayIcon(), QStringLiteral("TONEBIRD 网络收音机"));
    QtDesktop desktop(shellOptions.siteRoot + QStringLiteral("/index.html"));
    desktop.setPlacement(placeOnEachShow);
    PlayerShell shell(ShellParts{*player, window.view(), tray, desktop, shellOptions});
    QStringList folders;
    // The bundled site loads its own files; no page loads any other.
    if (const QUrl root(shellOptions.siteRoot); root.isLocalFile())
        folders << root.toLocalFile();
    window.attach(shell, desktop, folders);
    shell.setWindow(&window);
    // Every box of the player goes through the core's gate, never straight
    // to the desktop: no box opens inside another.
    Desktop &boxes = shell.core().boxes();
    PlayerTools tools(shell.core(), *player, boxes, recordingFolder(), shellOptions.settings);
    connectTools(tools, shell.trayController(), shell, boxes);
    // Stations whose address died are looked up in the station directory.
    DirectoryClient directory(shellOptions.settings);
    StationHealer healer(shell.core(), *player, boxes, directory, cataloguePath(shellOptions.siteRoot),
                         shellOptions.settings);
    // Without a network a failing station says so and is tried again when it
    // comes back.
    NetworkWatch network;
    shell.core().setNetworkOnline(network.online());
    QObject::connect(&network, &NetworkWatch::onlineChanged, &shell.core(), &PlayerCore::setNetworkOnline);
    instance.setRequestHandler([&tools](const RemoteRequest &request) { return tools.handle(request); });
    const std::unique_ptr<Mpris> mpris = connectToDesktop(shell, tray, *player);

    // Hidden to the tray, the player only plays: once the window process
    // has gone, what the start-up and the windows used is let go of.
    QTimer workingSetTimer;
    workingSetTimer.setSingleShot(true);
    workingSetTimer.setInterval(kTrimAfterWindowMs);
    QObject::connect(&window, &WindowHost::windowEnded, &workingSetTimer, qOverload<>(&QTimer::start));
    QTimer::singleShot(kTrimAfterStartMs, &window, [] { trimWorkingSet(); });
    QObject::connect(&workingSetTimer, &QTimer::timeout, &window, [&window] {
        if (!window.isRunning())
            trimWorkingSet();
    });

    QObject::connect(&shell, &PlayerShell::finished, qapp.get(), &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&instance, &SingleInstance::activationRequested, &shell, &PlayerShell::showWindow);
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &shell, &PlayerShell::quit);
    // The recording's file is closed before the player goes.
    QObject::connect(&shell, &PlayerShell::finished, &tools, &PlayerTools::stopForExit);
    // A new player plays what it was started with once it runs (and not
    // the last station, were 启动时继续播放 on).
    if (opening) {
        shell.core().stationGivenAtStart();
        QTimer::singleShot(0, &tools, [&tools, &opening] { tools.handle(*opening); });
    }
    const int code = qapp->exec();
    tools.stopForExit();
    instance.setRequestHandler({});
    shell.setWindow(nullptr);
    return code;
}

} // namespace tonebird
