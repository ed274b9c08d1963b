/*
 * Fills in the main window's starting state and drives the start-up ticker. applyLoadState clears
 * the station and status texts, shows play instead of stop, resets the bar's full width and sets
 * the volume bar at startVolume percent. applyLoadStep also gives the player that volume.
 * startupTick counts in the jiazai text, which starts at "1".
 */
#include "core/panel/startup.h"

#include "core/services/mediaplayer.h"

namespace tonebird {

QString homeUrl(const QString &root)
{
    return root + QStringLiteral("/mini/v2012/tonebird_2012.html");
}

void applyLoadState(MainState &state, const QString &root, int startVolume)
{
    state.curUrl.clear();
    state.playVisible = true;
    state.stopVisible = false;
    state.barFull = MainState{}.barFull;
    // For example, a full width of 200 at 70 percent gives a bar of 140.0.
    state.vomWidth = static_cast<float>(state.barFull * startVolume / 100.0);
    state.shoutinging.clear();
    state.bofangshijian.clear();
    state.zhuangtai.clear();
    state.zhuangtaiTip.clear();
    state.jiazai = QStringLiteral("1");
    state.homeUrl = homeUrl(root);
}

void applyLoadStep(MainState &state, MediaPlayer &player, const QString &root, int startVolume)
{
    applyLoadState(state, root, startVolume);
    player.setVolume(startVolume);
}

TickAction startupTick(MainState &state)
{
    // toInt gives 0 for text that is not a number, so the count would begin again at 1.
    const int n = state.jiazai.toInt() + 1;
    state.jiazai = QString::number(n);
    switch (n) {
    case 3:
        return TickAction::LoadCatalogue;
    case 4:
        return TickAction::ShowPage;
    case 10:
        return TickAction::MakeDataFolder;
    default:
        return TickAction::Nothing;
    }
}

} // namespace tonebird
