#pragma once

#include "core/services/mediaplayer.h"

#include <QObject>
#include <QString>

namespace tonebird {

struct MainState;
class StationBridge;

// `text` without invisible format characters (Unicode category Cf): the
// direction overrides, embeddings and isolates (U+202A-202E, U+2066-2069,
// U+061C), zero widths and marks (U+200B-200F), the byte order mark, tags.
// They would make a name or title from outside show as other text than it
// is ("evil" as "live").
QString withoutFormatCharacters(const QString &text);

// True while the player is busy with a station: connecting, buffering,
// playing or reconnecting. A live stream has no pause; anything else counts
// as stopped.
bool isActive(PlaybackState state);

// What the desktop is told about the current station (the media controls and
// the tooltips), made of the panel's state and the player.
struct NowPlaying {
    bool hasStation = false; // there is an address the play button would play
    QString status;          // "Playing" while active, else "Stopped"
    QString title;           // the stream's own title, else the station's name
    QString streamTitle;     // the stream's own title; "" when it sends none
    QString album;           // the station's name
    QString url;             // the station's address
    QString trackId;         // an object path, new for every new station
    double volume = 0;       // 0..1: the volume bar's share of its full width
    QString note;            // what the player does beside playing ("录音中 mm:ss"); "" for nothing

    bool operator==(const NowPlaying &) const = default;
};

// The station numbered `station` (see NowPlayingFeed) as it is now.
NowPlaying nowPlayingOf(const MainState &state, const MediaPlayer &player, int station);

// The tray icon's tooltip: `tip` (the icon's own tip) and, on a line of its
// own, the station and what it plays.
QString trayToolTip(const QString &tip, const NowPlaying &now);
// The station-name label's tooltip. Its first line never holds text from a
// page or a stream, so a toolkit that guesses markup from the first line
// always shows plain text.
QString stationToolTip(const NowPlaying &now);

// What the station label shows for the station named `name`: the name and,
// while the station plays and its stream names a song other than the name,
// " — " and the song, on one line. The name alone otherwise.
QString songLine(const QString &name, const NowPlaying &now);

// Follows the panel and the player and says when anything of NowPlaying
// changed. The player is followed by itself; refresh() after the panel
// changed.
class NowPlayingFeed final : public QObject {
    Q_OBJECT
public:
    NowPlayingFeed(const MainState &state, const MediaPlayer &player, QObject *parent = nullptr);

    const NowPlaying &current() const { return m_now; }
    void refresh();
    // Sets NowPlaying::note from the next refresh() on.
    void setNote(const QString &note) { m_note = note; }

signals:
    void changed(const tonebird::NowPlaying &now, const tonebird::NowPlaying &before);

private:
    const MainState &m_state;
    const MediaPlayer &m_player;
    QString m_stationUrl;
    int m_station = 0;
    QString m_note;
    NowPlaying m_now;
};

// The desktop's media controls, carried out with the panel's own handlers:
// each presses the button a user would press for the same wish, or nothing.

// Plays the current station; nothing without one or while it plays.
void playFromDesktop(StationBridge &bridge, const MainState &state, const MediaPlayer &player);
// Stops, as the stop button does, when the stop button shows.
void stopFromDesktop(StationBridge &bridge, const MainState &state);
// Stops while active, else plays.
void playPauseFromDesktop(StationBridge &bridge, const MainState &state, const MediaPlayer &player);
// Moves the volume bar to the fifth nearest to `fraction` (0..1, clamped)
// with the + and - buttons; from between two fifths (the start-up volume)
// by way of silence.
void setVolumeFromDesktop(StationBridge &bridge, const MainState &state, double fraction);

} // namespace tonebird
