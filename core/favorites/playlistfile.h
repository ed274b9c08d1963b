#pragma once

#include "core/favorites/favoritespage.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace tonebird {

// One station of a playlist file.
struct PlaylistEntry {
    QString name;
    QString address;

    bool operator==(const PlaylistEntry &) const = default;
};

// `name` with the ASCII ' ( ) , that a station's links cannot carry in
// their full-width forms ’ （ ） ，.
QString withFullWidthPunctuation(const QString &name);

// A playlist file's text: UTF-8 when it is valid UTF-8, else GB18030.
QString decodePlaylistText(const QByteArray &bytes);
// The entries of an M3U/M3U8 ("#EXTINF:-1,name" before the address) or PLS
// ([playlist], FileN=, TitleN=) text; `overlong` counts the lines too long
// to be an entry, `unread` the entries past the most one import reads
// (kMaxPlaylistEntries). An entry without a name is named after its address.
QList<PlaylistEntry> parsePlaylist(const QString &text, int *overlong = nullptr, int *unread = nullptr);
inline constexpr int kMaxPlaylistEntries = 5000;
// The longest line of a playlist that can be an entry.
inline constexpr qsizetype kMaxPlaylistLine = 4096;

enum class PlaylistFormat { M3u, Pls };
// PLS for a ".pls" path, else M3U.
PlaylistFormat playlistFormatFor(const QString &path);
// The file's bytes: UTF-8; M3U starts with #EXTM3U.
QByteArray writePlaylist(const QList<PlaylistEntry> &entries, PlaylistFormat format);

// The station of one line of the favorites page (without its line end):
// only a line that is exactly what BuildItemLine writes is one.
std::optional<PlaylistEntry> itemLineStation(const QString &line);
// The stations of a favorites page's bytes, in its order: only lines that
// are exactly what BuildItemLine writes.
QList<PlaylistEntry> favoriteStations(const QByteArray &page);
// The stations of the favorites page on disk, in its order; none when there
// is no page or it cannot be read.
QList<PlaylistEntry> readFavoriteStations(const FavoritesFile &favorites);
// The addresses of `stations` as the page stores them. A station is already
// a favorite when its address is one of these, character for character: two
// addresses that differ at all (case, a trailing slash) may be two streams.
QSet<QString> favoriteAddresses(const QList<PlaylistEntry> &stations);
// True when the favorites page on disk holds a station at `address`, by the
// rule above; false without a page or when it cannot be read.
bool isFavoriteAddress(const FavoritesFile &favorites, const QString &address);
// The favorite `step` places on (1: the next, -1: the previous) from the
// station `name` at `address`, going round past either end. Only radio
// addresses count. From a station that is no favorite (or from none), the
// next is the first and the previous the last. nullopt without favorites.
std::optional<PlaylistEntry> favoriteAfter(const QList<PlaylistEntry> &favorites, const QString &name,
                                           const QString &address, int step);

// What reading a file the user named gave: its bytes (at most the limit
// asked, and one more to tell it was longer), or why there are none.
struct FileRead {
    enum class Outcome { Read, Missing, NotAFile, Failed };
    Outcome outcome = Outcome::Failed;
    QByteArray bytes;
    QString why; // the system's reason for Failed
};
// Reads the file at a path, at most `maxBytes` + 1 bytes. The program's
// reader opens nothing that could block (a FIFO, a device) and reads only
// regular files.
using FileReader = std::function<FileRead(const QString &path, qint64 maxBytes)>;

// How many entries an import skipped for one reason (a short text).
struct SkipCount {
    QString reason;
    int count = 0;

    bool operator==(const SkipCount &) const = default;
};

// What an import did: `error` when nothing could be read or saved.
struct ImportResult {
    int imported = 0;
    int skipped = 0;
    QString firstSkip; // the first skipped entry and why, controls shown escaped
    QString error;
    int unread = 0; // entries past the most one import reads
    QList<SkipCount> reasons; // every reason, in the order first met
};
// What a playlist file gave: its entries and how many lines were too long
// and entries past the bound (as parsePlaylist counts them), or why it
// could not be read (`error`, for the user).
struct PlaylistRead {
    QList<PlaylistEntry> entries;
    int overlong = 0;
    int unread = 0;
    QString error;

    bool operator==(const PlaylistRead &) const = default;
};
// Reads and parses the playlist at `path` with `read`: a file of at most
// 1 MB, with no NUL byte.
PlaylistRead readPlaylistFile(const QString &path, const FileReader &read);
// Adds the stations of `list` to the favorites: each one that passes the add
// dialog's rules and is not there yet, in one rewrite, the page read just
// before. `list.error` is not looked at.
ImportResult mergeImported(const FavoritesFile &favorites, const PlaylistRead &list);
// readPlaylistFile, then mergeImported.
ImportResult importFavorites(const FavoritesFile &favorites, const QString &path, const FileReader &read);
// "已导入 N 个电台，跳过 M 个", how many for each reason ("：已在收藏中 2
// 个，地址无效 1 个"), then how many were not read, then the first skipped
// entry and why on a line of its own; or the error.
QString importSummary(const ImportResult &result);
// The favorites as a playlist file's bytes in `format`; `error` is for the
// user, "" after success. `count` gets the number of stations.
QString favoritesPlaylist(const FavoritesFile &favorites, PlaylistFormat format, QByteArray *bytes,
                          int *count = nullptr);
// Writes the favorites to `path` (M3U or PLS by its extension): a new file,
// or one that replaces a regular file; anything else there (a FIFO, a
// device, a folder) is refused and left alone. `error` is for the user; ""
// after success. `count` gets the number written.
QString exportFavorites(const FavoritesFile &favorites, const QString &path, int *count = nullptr);

} // namespace tonebird
