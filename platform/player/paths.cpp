/*
 * Works out where the player keeps its data and settings, and where its site is. When Qt gives no
 * writable location, it falls back to the usual XDG folders under the home folder. openSettings()
 * carries the older file's keys over before it opens the current one. siteRoot() works out its
 * address once and then keeps it.
 */
#include "platform/player/paths.h"

#include "core/panel/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace tonebird {

QString dataFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Tonebird");
}

QString favoritesPagePath()
{
    return dataFolder() + QStringLiteral("/myradio_2012.htm");
}

namespace {

QString configHome()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base;
}

} // namespace

QString settingsFilePath()
{
    return configHome() + QStringLiteral("/tonebird/tonebird.conf");
}

QString olderSettingsFilePath()
{
    return configHome() + QStringLiteral("/Tonebird/tonebird.conf");
}

SettingsFile openSettings()
{
    const QString path = settingsFilePath();
    // The carry-over runs before the file is opened, so the opened file already holds the older
    // keys.
    carrySettingsOver(olderSettingsFilePath(), path);
    return SettingsFile(path);
}

QString siteRoot()
{
    // The static lambda runs only on the first call, so later calls return the same address.
    static const QString root = [] {
        const QString fixed = QStringLiteral(TONEBIRD_SITE_ROOT);
        if (!fixed.isEmpty())
            return fixed.endsWith(u'/') ? fixed.chopped(1) : fixed;
        const QString appDir = QCoreApplication::applicationDirPath();
        const QString candidates[] = {
            appDir + QStringLiteral("/site"),
            appDir + QStringLiteral("/../share/tonebird/site"),
        };
        // If neither candidate holds the catalogue page, the site folder beside the program is
        // still used.
        QString found = candidates[0];
        for (const QString &c : candidates) {
            // A site folder holds the catalogue page where a site root does.
            if (QFileInfo(homeUrl(c)).isFile()) {
                found = c;
                break;
            }
        }
        QString url = QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(found).absoluteFilePath()))
                          .toString(QUrl::FullyEncoded);
        return url;
    }();
    return root;
}

} // namespace tonebird
