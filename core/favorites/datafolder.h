#pragma once

#include <QString>

namespace tonebird {

enum class FolderStep { Created, AlreadyThere, Failed };
// Creates `path` as a folder when nothing of that name exists. A file of that
// name counts as existing, as does a folder. `error` gets the reason on failure.
FolderStep createFolderIfMissing(const QString &path, QString *error = nullptr);

} // namespace tonebird
