/*
 * Creates a folder, with any missing parents, only when nothing stands at the path, and passes a
 * translated reason for a failure to the optional error text.
 */
#include "core/favorites/datafolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tonebird {

FolderStep createFolderIfMissing(const QString &path, QString *error)
{
    const QFileInfo info(path);
    // A link that leads nowhere also counts as there, so mkpath never runs over it.
    if (info.exists() || info.isSymLink())
        return FolderStep::AlreadyThere;
    if (QDir().mkpath(path))
        return FolderStep::Created;
    if (error)
        *error = QCoreApplication::translate("tonebird", "无法创建数据文件夹：%1").arg(path);
    return FolderStep::Failed;
}

} // namespace tonebird
