#include "core/bridge/nowplaying.h"

#include "core/bridge/stationbridge.h"
#include "core/bridge/volume.h"
#include "core/panel/mainstate.h"
#include "core/wholetext.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tonebird {

namespace {

// A tooltip shows this many characters of a station's name or a stream's
// title at most; both come from outside.
constexpr qsizetype kMaxShownLength = 64;
constexpr int kVolumeSteps = 5; // the + and - buttons move the bar by fifths

QString plainText(const QString &text)
{
    return withoutFormatCharacters(text).simplified();
}

// `text` on one line and cut to kMaxShownLength characters, never inside
// a character or a grapheme.
QString shown(const QString &text)
{
    const QString line = plainText(text);
    if (line.size() <= kMaxShownLength)
        return line;
    return cutWhole(line, kMaxShownLength) + QChar(0x2026);
}

// "station — title", or whichever of them there is.
QString playingLine(const NowPlaying &now)
{
    if (!now.hasStation)
        return {};
    const QString station = shown(now.album);
    const QString title = shown(now.streamTitle);
    if (station.isEmpty() || title.isEmpty())
        return station + title;
    return station + QStringLiteral(" — ") + title;
}

} // namespace

QString withoutFormatCharacters(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, text.at(i + 1));
            if (QChar::category(code) != QChar::Other_Format) {
                out += c;
                out += text.at(i + 1);
            }
            ++i;
        } else if (c.category() != QChar::Other_Format) {
            out += c;
        }
    }
    return out;
}

bool isActive(PlaybackState state)
{
    switch (state) {
    case PlaybackState::Connecting:
    case PlaybackState::Buffering:
    case PlaybackState::Playing:
    case PlaybackState::Reconnecting:
        return true;
    case PlaybackState::Idle:
    case PlaybackState::Stopped:
    case PlaybackState::Failed:
        return false;
    }
    return false;
}

NowPlaying nowPlayingOf(const MainState &state, const MediaPlayer &player, int station)
{
    NowPlaying now;
    now.status = isActive(player.state()) ? QStringLiteral("Playing") : QStringLiteral("Stopped");
    now.volume = std::clamp(volumePercent(state.vomWidth, state.barFull) / 100.0, 0.0, 1.0);
    now.hasStation = !state.curUrl.isEmpty();
    if (!now.hasStation) {
        now.trackId = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
        return now;
    }
    // Names and titles from pages and streams, shown on the desktop.
    now.url = state.curUrl;
    now.album = plainText(state.shoutinging);
    now.streamTitle = plainText(player.nowPlaying());
    now.title = !now.streamTitle.isEmpty() ? now.streamTitle : !now.album.isEmpty() ? now.album : now.url;
    now.trackId = QStringLiteral("/org/mpris/MediaPlayer2/tonebird/station/%1").arg(station);
    return now;
}

QString trayToolTip(const QString &tip, const NowPlaying &now)
{
    const QString line = playingLine(now);
    return line.isEmpty() ? tip : tip + u'\n' + line;
}

QString stationToolTip(const NowPlaying &now)
{
    const QString heading = QStringLiteral("正在收听");
    const QString line = playingLine(now);
    return line.isEmpty() ? heading : heading + u'\n' + line;
}

NowPlayingFeed::NowPlayingFeed(const MainState &state, const MediaPlayer &player, QObject *parent)
    : QObject(parent), m_state(state), m_player(player)
{
    if (!m_state.curUrl.isEmpty()) {
        m_stationUrl = m_state.curUrl;
        m_station = 1;
    }
    m_now = nowPlayingOf(m_state, m_player, m_station);
    connect(&player, &MediaPlayer::changed, this, &NowPlayingFeed::refresh);
}

void NowPlayingFeed::refresh()
{
    if (!m_state.curUrl.isEmpty() && m_state.curUrl != m_stationUrl) {
        m_stationUrl = m_state.curUrl;
        ++m_station;
    }
    NowPlaying next = nowPlayingOf(m_state, m_player, m_station);
    next.note = m_note;
    if (next == m_now)
        return;
    const NowPlaying before = std::exchange(m_now, std::move(next));
    emit changed(m_now, before);
}

void playFromDesktop(StationBridge &bridge, const MainState &state, const MediaPlayer &player)
{
    if (state.curUrl.isEmpty() || isActive(player.state()))
        return;
    // Stopped behind a stop button (the station failed, or a page stopped
    // it): a user presses stop, then play.
    if (!state.playVisible)
        bridge.stopClicked();
    bridge.playClicked();
}

void stopFromDesktop(StationBridge &bridge, const MainState &state)
{
    if (state.stopVisible)
        bridge.stopClicked();
}

void playPauseFromDesktop(StationBridge &bridge, const MainState &state, const MediaPlayer &player)
{
    if (isActive(player.state()))
        stopFromDesktop(bridge, state);
    else
        playFromDesktop(bridge, state, player);
}

void setVolumeFromDesktop(StationBridge &bridge, const MainState &state, double fraction)
{
    if (std::isnan(fraction) || state.barFull <= 0)
        return;
    const double step = static_cast<double>(state.barFull) / kVolumeSteps;
    const int target = static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * kVolumeSteps));
    const double width = state.vomWidth;
    if (std::abs(fraction - width / state.barFull) < 0.005)
        return; // already there
    if (width > state.barFull)
        bridge.volumeUpClicked(); // past its end (up from 90 %): + puts the bar at its end
    int at = static_cast<int>(std::lround(state.vomWidth / step));
    if (at < 0 || std::abs(state.vomWidth - at * step) > 0.5) {
        // Between two fifths (the start-up volume): the bar reaches a fifth
        // only at one of its ends. Down to silence, then up, so that it is
        // never louder than before or after.
        for (int presses = 0; state.vomWidth > 0 && presses <= 2 * kVolumeSteps; ++presses)
            bridge.volumeDownClicked();
        at = 0;
    }
    for (; at < target; ++at)
        bridge.volumeUpClicked();
    for (; at > target; --at)
        bridge.volumeDownClicked();
}

} // namespace tonebird

#include "moc_nowplaying.cpp"
