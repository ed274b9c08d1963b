#pragma once

#include "core/settings/settings.h"

#include <QString>

namespace tonebird {

// The data folder: "Tonebird" under the user's XDG data home.
QString dataFolder();
// The favorites page inside it.
QString favoritesPagePath();
// The settings file: tonebird.conf in "tonebird" under the user's XDG config
// home (~/.config/tonebird/tonebird.conf), beside the other programs' folders,
// which are named as their programs are started. Its keys: core/settings/keys.h.
QString settingsFilePath();
// Where the tray's 歌曲通知 was kept before there was one settings file
// ("Tonebird/tonebird.conf" in the config home).
QString olderSettingsFilePath();
// The settings file, once the keys of the older one have been carried into
// it (at the first start that finds it; see carrySettingsOver()).
SettingsFile openSettings();

// The address of the maker's site, without a final slash: the one the build
// fixed (TONEBIRD_SITE_ROOT), else the file:// URL of the site/ folder beside
// the program or in its share folder.
QString siteRoot();

} // namespace tonebird
