#pragma once

#include "core/directory/catalogueindex.h"
#include "core/directory/directoryanswer.h"
#include "core/services/stationdirectory.h"
#include "core/settings/settings.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace tonebird {

class Desktop;
class MediaPlayer;
class PlayerCore;

// Stations whose address died: when the current station fails for good
// (after the player's own reconnects), its name (and its directory uuid
// where the catalogue knows it) is looked up in the station directory. A
// working entry of the same station at another address is offered; Yes
// plays it, and a favorite keeps the new address in the favorites page.
// Each station is asked about once while the program runs. Lives in the
// player process beside the core, so it works with no window at all.
class StationHealer final : public QObject {
    Q_OBJECT
public:
    // `cataloguePath`: the bundled catalogue's stations.json ("" for none).
    // `settings`: where the day's clicks are remembered (a file of no path
    // remembers none, and sends none).
    StationHealer(PlayerCore &core, MediaPlayer &player, Desktop &desktop, StationDirectory &directory,
                  QString cataloguePath, SettingsFile settings, QObject *parent = nullptr);
    ~StationHealer() override;

    static QString offerText(const QString &name, const QString &address);
    static QString nothingFoundText();

private:
    struct Lookup {
        FailedStation station;
        bool favorite = false;
    };
    struct Answer {
        Lookup lookup;
        std::optional<Healing> healing;
        QString server;
    };

    void playerChanged();
    void dropStale();
    void answered(const DirectoryResult &result);
    void askWhenFree();
    void ask(const Answer &answer);
    void sendClick(const QString &server, const QString &uuid);
    bool usable(const Lookup &lookup, const QString &address) const;

    PlayerCore &m_core;
    MediaPlayer &m_player;
    Desktop &m_desktop;
    StationDirectory &m_directory;
    CatalogueIndex m_catalogue;
    SettingsFile m_settings;
    // The day's clicks as last written: read from the file once, then kept
    // here, as the file may not hold the last write yet.
    std::optional<QStringList> m_clicks;

    QSet<QString> m_asked;           // addresses looked up since the start
    std::optional<Lookup> m_pending; // the lookup in flight
    std::optional<Answer> m_waiting; // an answer waiting for another box to close
};

} // namespace tonebird
