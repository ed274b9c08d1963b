/*
 * Feeds the core's now-playing changes into a SongLog, whose settled songs go to the SQLite
 * history store and to the tray, and whose newly begun songs raise a desktop notification. The
 * store, log and notifier are children of the shell, so they live as long as it does.
 */
#include "app/player/songwiring.h"

#include "core/bridge/nowplaying.h"
#include "core/history/song.h"
#include "core/panel/playercore.h"
#include "platform/player/songnotifier.h"
#include "platform/player/sqlitesongstore.h"
#include "windows/player/playershell.h"
#include "windows/player/traycontroller.h"

#include <QFileInfo>

namespace tonebird {

void keepSongs(PlayerShell &shell)
{
    PlayerCore &core = shell.core();
    TrayController &tray = shell.trayController();
    // The data folder is the favorites page's folder.
    const QString dataFolder = QFileInfo(core.favorites().path).absolutePath();
    auto *store = new SqliteSongStore(songHistoryPath(dataFolder), &shell);
    auto *log = new SongLog(SongLog::kSettleMs, &shell);
    auto *notifier = new SongNotifier(&shell);

    QObject::connect(&core.nowPlaying(), &NowPlayingFeed::changed, log, &SongLog::changed);
    QObject::connect(log, &SongLog::songSettled, store, &SqliteSongStore::add);
    QObject::connect(log, &SongLog::songSettled, &tray, &TrayController::songKept);
    QObject::connect(log, &SongLog::songBegan, notifier, [notifier, &core](const Song &song) {
        // Read at each new song, so turning notifications off applies from the next title on.
        if (core.songNotifications())
            notifier->notify(song.station, song.title);
    });

    // The tray reads the history from the same store the log writes to.
    tray.useSongHistory(store);
}

} // namespace tonebird
