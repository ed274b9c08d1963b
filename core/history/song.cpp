/*
 * Turns the desktop's changes of what plays into songs. songBegun finds a new title when playing
 * starts or the address or title changes, and songAnnounced narrows that to titles the stream
 * named itself. songField flattens and bounds every outside string before it is kept. SongLog
 * holds the latest begun song while its single-shot timer runs, so only a title that lasts
 * settleMs reaches songSettled; a stop drops it.
 */
#include "core/history/song.h"

#include "core/bridge/nowplaying.h"

#include <QTimer>

#include <algorithm>
#include <utility>

namespace tonebird {

QString songField(const QString &text)
{
    QString line;
    line.reserve(std::min(text.size(), kMaxSongField));
    for (const QChar c : text) {
        // The length check comes before the append, so the result holds at most kMaxSongField
        // characters, and trimming can only shorten it.
        if (line.size() >= kMaxSongField)
            break;
        // A tab is Other_Control too, so a field can never add a column to historyLine's
        // tab-separated line.
        const bool control = c.category() == QChar::Other_Control || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator;
        line += control ? QChar(u' ') : c;
    }
    // A cut that split a surrogate pair leaves no half character behind.
    if (!line.isEmpty() && line.back().isHighSurrogate())
        line.chop(1);
    return line.trimmed();
}

std::optional<Song> songBegun(const NowPlaying &now, const NowPlaying &before, const QDateTime &at)
{
    const QString playing = QStringLiteral("Playing");
    if (!now.hasStation || now.status != playing)
        return std::nullopt;
    // Only the address and title are compared: a change of album alone, with the same address and
    // title, begins no song.
    const bool same = before.hasStation && before.status == playing && before.url == now.url
        && before.title == now.title;
    if (same)
        return std::nullopt;
    Song song{at, songField(now.album), songField(now.url), songField(now.title)};
    // A title of only spaces or controls is empty after songField, and begins nothing.
    if (song.title.isEmpty())
        return std::nullopt;
    return song;
}

std::optional<Song> songAnnounced(const NowPlaying &now, const NowPlaying &before, const QDateTime &at)
{
    std::optional<Song> song = songBegun(now, before, at);
    const QString named = songField(now.streamTitle);
    // A stream title equal to the station's name counts as no title, so a station announcing
    // itself sends no notification.
    if (!song || named.isEmpty() || named == song->station)
        return std::nullopt;
    return song;
}

QString songText(const QString &station, const QString &title)
{
    // A title equal to the station's name gives "title" rather than "station — station".
    if (station.isEmpty() || title == station)
        return title;
    if (title.isEmpty())
        return station;
    return station + QStringLiteral(" — ") + title;
}

QString songText(const Song &song)
{
    return songText(song.station, song.title);
}

QString historyLine(const Song &song)
{
    const QDateTime local = song.began.toLocalTime();
    // Converting to a fixed offset makes Qt::ISODate end the time with that offset, such as
    // "+08:00".
    const QString when = local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
    return when + u'\t' + songField(song.station) + u'\t' + songField(song.title);
}

SongLog::SongLog(int settleMs, QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(settleMs);
    connect(m_timer, &QTimer::timeout, this, &SongLog::settle);
}

void SongLog::changed(const NowPlaying &now, const NowPlaying &before)
{
    // Both songBegun calls get this one time, so the song announced and the one kept carry the
    // same start.
    const QDateTime at = QDateTime::currentDateTimeUtc();
    if (std::optional<Song> song = songBegun(now, before, at)) {
        m_pending = std::move(song);
        // start() restarts a running timer, so a title replaced within settleMs is dropped and
        // never settles.
        m_timer->start();
        if (songAnnounced(now, before, at))
            emit songBegan(*m_pending);
        return;
    }
    // Stopped before the song settled: it is not kept.
    if (now.status != QStringLiteral("Playing") || !now.hasStation) {
        m_pending.reset();
        m_timer->stop();
    }
}

void SongLog::settle()
{
    // Taking the song out clears it, so a later timeout with nothing new begun emits nothing.
    if (std::optional<Song> song = std::exchange(m_pending, std::nullopt))
        emit songSettled(*song);
}

} // namespace tonebird

#include "moc_song.cpp"
