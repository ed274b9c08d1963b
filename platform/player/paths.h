#pragma once

#include <QString>

namespace tonebird {

// The data folder: "Tonebird" under the user's XDG data home.
QString dataFolder();
// The favorites page inside it.
QString favoritesPagePath();
// The address of the maker's site, without a final slash: the one the build
// fixed (TONEBIRD_SITE_ROOT), else the file:// URL of the site/ folder beside
// the program or in its share folder.
QString siteRoot();

} // namespace tonebird
