#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QTimer;

namespace tonebird {

struct NowPlaying;

// One title that played: the stream's own title, else the station's name,
// with the station it came from and when it began.
struct Song {
    QDateTime began;
    QString station;
    QString address;
    QString title;

    bool operator==(const Song &) const = default;
};

// A kept field holds this many characters at most; all of them come from
// outside (a page, a stream).
inline constexpr qsizetype kMaxSongField = 1000;
// The history keeps this many songs, dropping the oldest.
inline constexpr int kMaxKeptSongs = 10000;
// The same title again within this time is the same song.
inline constexpr qint64 kRepeatWindowMs = 60 * 1000;

// The song that begins when the desktop's view of what plays goes from
// `before` to `now`, or none: something plays, and its title or station is
// not the one before.
std::optional<Song> songBegun(const NowPlaying &now, const NowPlaying &before, const QDateTime &at);

// The song a notification announces on the same change: one the stream
// named itself. A station that starts (its name standing in for a title),
// fails or sends its own name as the title announces nothing.
std::optional<Song> songAnnounced(const NowPlaying &now, const NowPlaying &before, const QDateTime &at);

// `text` made fit for keeping: on one line, without control characters,
// cut to kMaxSongField.
QString songField(const QString &text);

// What 复制 puts on the clipboard: "station — title", or the title alone
// when it is the station's name.
QString songText(const Song &song);
QString songText(const QString &station, const QString &title);

// One line of `tonebird --history`: the start as ISO 8601 with the local
// offset, the station and the title, separated by tabs (no newline).
QString historyLine(const Song &song);

// Follows what plays and tells when a song the stream named begins (at once,
// for notifications) and when any title is worth keeping: it has played for
// `settleMs`. A title that is replaced sooner (the station's name before the
// stream sends its own) is not kept.
class SongLog final : public QObject {
    Q_OBJECT
public:
    static constexpr int kSettleMs = 4000;

    explicit SongLog(int settleMs = kSettleMs, QObject *parent = nullptr);

    // The desktop's view of what plays changed (NowPlayingFeed::changed).
    void changed(const NowPlaying &now, const NowPlaying &before);

signals:
    void songBegan(const tonebird::Song &song);
    void songSettled(const tonebird::Song &song);

private:
    void settle();

    QTimer *m_timer = nullptr;
    std::optional<Song> m_pending;
};

} // namespace tonebird

Q_DECLARE_METATYPE(tonebird::Song)
