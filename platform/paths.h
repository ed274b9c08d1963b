#pragma once

#include <QString>

namespace tonebird {

// The data folder: "Tonebird" under the user's XDG data home.
QString dataFolder();
// The favorites page inside it.
QString favoritesPagePath();
// Scheme and host of the maker's site; the bundled site/ folder as a file URL
// unless the build fixed another.
QString siteRoot();

} // namespace tonebird
