/*
 * Reads and writes single keys of the INI settings file, opening a fresh QSettings on each call so
 * every read comes from disk and every write is synced at once. An empty path makes reads give an
 * invalid QVariant, so SettingsFile::value returns the fallback, and makes writes report success
 * while storing nothing. carrySettingsOver copies an older file's keys into the newer one and
 * deletes the older file only once the newer has synced without error.
 */
#include "core/settings/settings.h"

#include "core/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace tonebird {

QVariant SettingsFile::read(const char *key) const
{
    if (m_path.isEmpty())
        return {};
    // A key the file lacks gives an invalid QVariant, which value() turns into the fallback.
    return QSettings(m_path, QSettings::IniFormat).value(QLatin1StringView(key));
}

bool SettingsFile::write(const char *key, const QVariant &value) const
{
    if (m_path.isEmpty())
        return true;
    QSettings settings(m_path, QSettings::IniFormat);
    settings.setValue(QLatin1StringView(key), value);
    // Syncing before reading status() makes a failed write show up now rather than going unnoticed
    // when the object is destroyed.
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;
    qCWarning(lcSettings) << "cannot write" << key << "to" << m_path;
    return false;
}

CarryOver carrySettingsOver(const QString &from, const QString &to)
{
    const QFileInfo older(from);
    if (!older.isFile())
        return CarryOver::NothingThere;
    // The same file under two names (a file system that ignores case).
    const QFileInfo newer(to);
    if (newer.exists() && older.canonicalFilePath() == newer.canonicalFilePath())
        return CarryOver::NothingThere;

    const QSettings source(from, QSettings::IniFormat);
    if (source.status() != QSettings::NoError) {
        qCWarning(lcSettings) << "cannot read the older settings" << from << "- left where it is";
        return CarryOver::Failed;
    }
    // QSettings cannot create the file when its folder is missing, so the folder is made first.
    QDir().mkpath(newer.absolutePath());
    QSettings target(to, QSettings::IniFormat);
    QStringList carried;
    for (const QString &key : source.allKeys()) {
        if (target.contains(key))
            continue; // what the newer file holds was set later
        target.setValue(key, source.value(key));
        carried << key;
    }
    target.sync();
    if (target.status() != QSettings::NoError) {
        qCWarning(lcSettings) << "cannot write" << to << "- the older settings stay in" << from;
        return CarryOver::Failed;
    }
    // Removal comes only after a clean sync, so a failed write leaves the older file in place for
    // the next start.
    if (!QFile::remove(from)) {
        qCWarning(lcSettings) << "carried the settings over, but cannot remove" << from;
        return CarryOver::Failed;
    }
    QDir().rmdir(older.absolutePath()); // only when empty
    qCInfo(lcSettings).noquote() << "carried" << carried.join(QStringLiteral(", ")) << "over from" << from
                                 << "to" << to;
    return CarryOver::Carried;
}

} // namespace tonebird
