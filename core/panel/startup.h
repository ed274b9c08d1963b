#pragma once

#include "core/panel/mainstate.h"

namespace tonebird {

class MediaPlayer;

// The catalogue page of the site at `root`.
QString homeUrl(const QString &root);

// The volume the player starts at, in percent.
inline constexpr int kStartVolume = 70;

// The values the main window starts with (what a window draws until the
// player's state comes).
void applyLoadState(MainState &state, const QString &siteRoot, int startVolume = kStartVolume);
// Those, and the volume the player gets. The bar and the player start at
// `startVolume` percent: kStartVolume, or the volume the listener left.
void applyLoadStep(MainState &state, MediaPlayer &player, const QString &siteRoot,
                   int startVolume = kStartVolume);

// The start-up ticker counts half-seconds in the state's tick text: the
// catalogue loads on its third count, the page shows on its fourth and the
// data folder is made on its tenth, after which the ticker stops for good.
enum class TickAction { Nothing, LoadCatalogue, ShowPage, MakeDataFolder };
TickAction startupTick(MainState &state);

} // namespace tonebird
