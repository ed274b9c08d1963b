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
// The catalogue page.
QString homeUrl(const QString &root);

enum class FolderStep { Created, AlreadyThere, Failed };
// Creates `path` as a folder when nothing of that name exists. A file of that
// name counts as existing, as does a folder. `error` gets the reason on failure.
FolderStep createFolderIfMissing(const QString &path, QString *error = nullptr);

} // namespace tonebird
