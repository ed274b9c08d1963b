#pragma once

#include "core/favorites/favoritespage.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace tonebird {

// One station of a playlist file.
struct PlaylistEntry {
    QString name;
    QString address;

    bool operator==(const PlaylistEntry &) const = default;
};

// A playlist file's text: UTF-8 when it is valid UTF-8, else GB18030.
QString decodePlaylistText(const QByteArray &bytes);
// The entries of an M3U/M3U8 ("#EXTINF:-1,name" before the address) or PLS
// ([playlist], FileN=, TitleN=) text; `overlong` counts the lines too long
// to be an entry. An entry without a name is named after its address.
QList<PlaylistEntry> parsePlaylist(const QString &text, int *overlong = nullptr);

enum class PlaylistFormat { M3u, Pls };
// PLS for a ".pls" path, else M3U.
PlaylistFormat playlistFormatFor(const QString &path);
// The file's bytes: UTF-8; M3U starts with #EXTM3U.
QByteArray writePlaylist(const QList<PlaylistEntry> &entries, PlaylistFormat format);

// The stations of a favorites page's bytes, in its order: only lines that
// are exactly what BuildItemLine writes.
QList<PlaylistEntry> favoriteStations(const QByteArray &page);

// What an import did: `error` when nothing could be read or saved.
struct ImportResult {
    int imported = 0;
    int skipped = 0;
    QString firstSkip; // the first skipped entry and why
    QString error;
};
// Adds the stations of the playlist at `path` to the favorites: each one
// that passes the add dialog's rules and is not there yet, in one rewrite.
ImportResult importFavorites(const FavoritesFile &favorites, const QString &path);
// "已导入 N 个电台，跳过 M 个", the first reason on a line of its own; or the error.
QString importSummary(const ImportResult &result);
// Writes the favorites to `path` (M3U or PLS by its extension). `error` is
// for the user; "" after success. `count` gets the number written.
QString exportFavorites(const FavoritesFile &favorites, const QString &path, int *count = nullptr);

} // namespace tonebird
