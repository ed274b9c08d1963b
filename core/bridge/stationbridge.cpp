/*
 * Connects page titles and the panel's buttons to the media player, and keeps the shared MainState
 * texts and the play/stop visibility in step. Commands from pages other than our own are demoted
 * to the caption, and a play command passes an address check before the player is handed anything.
 * Flags for a refused address and for a pending prompt are read by the periodic status tick before
 * it asks the player, so that state is not overwritten. The offline flag only changes the cause a
 * failure is shown with.
 */
#include "core/bridge/stationbridge.h"

#include "core/bridge/playbackwords.h"
#include "core/bridge/radioaddress.h"
#include "core/bridge/titlecommand.h"
#include "core/bridge/volume.h"
#include "core/logging.h"
#include "core/services/desktop.h"
#include "core/services/mediaplayer.h"
#include "core/services/webview.h"
#include "core/wholetext.h"

namespace tonebird {

namespace {

// What a page address shows in the log at most.
constexpr qsizetype kLoggedAddress = 200;

const char *commandName(TitleCommand::Kind kind)
{
    switch (kind) {
    case TitleCommand::Kind::Play:
        return "play";
    case TitleCommand::Kind::Delete:
        return "delete";
    case TitleCommand::Kind::Stop:
        return "stop";
    case TitleCommand::Kind::Ignore:
    case TitleCommand::Kind::Caption:
        break;
    }
    // Reached for Ignore, since titleChange logs every kind except Caption.
    return "unknown";
}

// Why a station failed while the desktop says there is no network: the want
// of it, unless the station's server answered (an HTTP error) or the sound
// had nowhere to go.
FailureCause offlineCause(FailureCause cause)
{
    switch (cause) {
    case FailureCause::HttpError:
    case FailureCause::NoAudio:
    case FailureCause::NoSoundDevice:
        return cause;
    default:
        return FailureCause::NoNetwork;
    }
}

} // namespace

StationBridge::StationBridge(MainState &state, MediaPlayer &player, WebView &view,
                             Desktop &desktop, FavoritesFile favorites)
    : m_state(state), m_player(player), m_view(view), m_desktop(desktop),
      m_favorites(std::move(favorites))
{
}

void StationBridge::titleChange(const QString &rawTitle, const QString &pageAddress)
{
    // The title is cut before parsing, so an oversized title costs at most kMaxTitleLength
    // characters of work.
    const QString title = cutWhole(rawTitle, kMaxTitleLength);
    TitleCommand cmd = parseTitleCommand(title);
    if (cmd.kind != TitleCommand::Kind::Caption &&
        !isOurPage(pageAddress, m_favorites.siteRoot, m_favorites.path)) {
        // Another site's page, or a title no script set: never a command.
        if (pageAddress.isEmpty())
            return;
        const QString page = pageAddress.left(kLoggedAddress);
        // Only the first command from a page is a warning; repeats from the same page, compared on
        // its first 200 characters, are logged at info.
        if (page != m_lastForeignPage)
            qCWarning(lcPage) << "a page not ours sent a" << commandName(cmd.kind)
                              << "command; shown as the caption only. Page:" << page;
        else
            qCInfo(lcPage) << "again a" << commandName(cmd.kind) << "command from" << page
                           << "shown as the caption only";
        m_lastForeignPage = page;
        cmd.kind = TitleCommand::Kind::Caption;
        cmd.caption = title;
    }
    switch (cmd.kind) {
    case TitleCommand::Kind::Caption:
        m_state.caption = cmd.caption;
        return;
    case TitleCommand::Kind::Ignore:
        return;
    case TitleCommand::Kind::Delete: {
        const FileResult r = delxm(m_favorites, cmd.args);
        if (!r.ok)
            m_desktop.messageBox(r.error, QStringLiteral("删除失败"), BoxStyle::Warning);
        // The favorites page is reloaded whether or not the removal succeeded, so it shows what
        // the file now holds.
        m_view.Navigate(m_favorites.path);
        return;
    }
    case TitleCommand::Kind::Stop:
        qCDebug(lcPlayer) << "the page stops";
        // Clearing the refused flag, together with the emptied shoutinging, makes the next
        // statusTick leave the status label empty.
        m_refused = false;
        m_player.stop();
        m_state.shoutinging.clear();
        m_state.bofangshijian.clear();
        m_state.zhuangtai.clear();
        m_state.zhuangtaiTip.clear();
        return;
    case TitleCommand::Kind::Play:
        play(cmd.name, cmd.url);
        return;
    }
}

void StationBridge::play(const QString &name, const QString &url)
{
    qCDebug(lcPlayer).noquote() << "play" << url.left(kMaxTitleLength);
    m_prompting = false;
    m_state.shoutinging = name;
    // The current station stops before the address is checked, so a refused command also ends
    // whatever was playing.
    m_player.stop();
    if (!isRadioAddress(url)) {
        // Opens nothing: the player is never handed anything but a radio
        // station's address, and the play button has nothing to play again.
        m_refused = true;
        // With curUrl cleared, a later playClicked prompts for a station instead of replaying the
        // previous one.
        m_state.curUrl.clear();
        m_state.curName.clear();
        m_state.bofangshijian.clear();
        m_state.zhuangtai = statusRefused();
        m_state.zhuangtaiTip.clear();
        m_state.playVisible = true;
        m_state.stopVisible = false;
        return;
    }
    m_refused = false;
    m_player.setURL(url);
    m_state.curUrl = url;
    m_state.curName = name;
    m_player.play();
    m_state.playVisible = false;
    m_state.stopVisible = true;
}

void StationBridge::swapPlayStop()
{
    // Reads only playVisible, so the two flags end up opposite whatever they were before.
    if (m_state.playVisible) {
        m_state.stopVisible = true;
        m_state.playVisible = false;
    } else {
        m_state.stopVisible = false;
        m_state.playVisible = true;
    }
}

void StationBridge::playClicked()
{
    // No station has been accepted yet, or the last one was refused: the name label asks for one
    // and the player is not touched.
    if (m_state.curUrl.isEmpty()) {
        // The prompt replaces whatever the status said before.
        m_state.shoutinging = QStringLiteral("请选择电台");
        m_state.zhuangtai.clear();
        m_state.zhuangtaiTip.clear();
        m_refused = false;
        m_prompting = true;
        return;
    }
    m_prompting = false;
    m_refused = false;
    swapPlayStop();
    m_player.play();
}

void StationBridge::stopClicked()
{
    m_refused = false;
    swapPlayStop();
    m_player.stop();
}

void StationBridge::volumeUpClicked()
{
    const VolumeLevel level = volumeUp(m_state.vomWidth, m_state.barFull);
    m_state.vomWidth = level.width;
    m_player.setVolume(level.volume);
}

void StationBridge::volumeDownClicked()
{
    const VolumeLevel level = volumeDown(m_state.vomWidth, m_state.barFull);
    m_state.vomWidth = level.width;
    m_player.setVolume(level.volume);
}

void StationBridge::statusTick()
{
    // While prompting, the status stays empty until a station is accepted; play() clears
    // m_prompting.
    if (m_prompting && m_state.curUrl.isEmpty()) {
        m_state.zhuangtai.clear();
        m_state.zhuangtaiTip.clear();
        return;
    }
    // A station that failed leaves nothing to stop: the play button comes
    // back, to try it again.
    if (m_player.state() == PlaybackState::Failed && m_state.stopVisible) {
        m_state.stopVisible = false;
        m_state.playVisible = true;
    }
    m_state.zhuangtaiTip.clear();
    // A refused address shows the refused text, with no tooltip, for as long as a name is shown.
    if (m_refused) {
        m_state.zhuangtai = m_state.shoutinging.isEmpty() ? QString() : statusRefused();
        return;
    }
    if (m_state.shoutinging.isEmpty()) {
        m_state.zhuangtai.clear();
        return;
    }
    const PlaybackState state = m_player.state();
    // When offline, a Failed station's resolver or connection cause becomes NoNetwork, while an
    // HTTP error, no audio or no sound device keep their own words.
    const FailureCause cause = m_offline && state == PlaybackState::Failed ? offlineCause(m_player.failureCause())
                                                                           : m_player.failureCause();
    const QString detail = m_player.failureDetail();
    m_state.zhuangtai = statusText(state, m_player.bufferingPercent(), cause, detail);
    // The tooltip's address comes from the player rather than from curUrl.
    m_state.zhuangtaiTip = statusToolTip(state, cause, m_player.URL(), detail);
}

void StationBridge::positionTick()
{
    m_state.bofangshijian = positionText(m_player.position());
}

} // namespace tonebird
