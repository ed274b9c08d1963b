#include "core/panel/stationhealer.h"

#include "core/bridge/radioaddress.h"
#include "core/favorites/addstation.h"
#include "core/favorites/favoritespage.h"
#include "core/logging.h"
#include "core/panel/playercore.h"
#include "core/services/desktop.h"
#include "core/services/mediaplayer.h"
#include "core/settings/keys.h"
#include "core/wholetext.h"

#include <QDate>
#include <QTimer>

namespace tonebird {

namespace {

constexpr int kBoxRetryMs = 300;

// The question's box, and the one that says nothing was found.
QString offerTitle()
{
    return QStringLiteral("电台地址已失效");
}

QString nothingTitle()
{
    return QStringLiteral("电台目录");
}

} // namespace

StationHealer::StationHealer(PlayerCore &core, MediaPlayer &player, Desktop &desktop,
                             StationDirectory &directory, QString cataloguePath, SettingsFile settings,
                             QObject *parent)
    : QObject(parent), m_core(core), m_player(player), m_desktop(desktop), m_directory(directory),
      m_catalogue(std::move(cataloguePath)), m_settings(std::move(settings))
{
    connect(&m_player, &MediaPlayer::changed, this, &StationHealer::playerChanged);
    connect(&m_core, &Panel::changed, this, &StationHealer::dropStale);
}

StationHealer::~StationHealer()
{
    if (m_pending)
        m_directory.cancel();
}

QString StationHealer::offerText(const QString &name, const QString &address)
{
    // The address on a line of its own, marked as the directory's: whatever
    // it holds reads as part of the address, never as a sentence of ours.
    // The name came from a page: a line break of its own shows escaped.
    return QStringLiteral("「%1」的地址已失效。\n电台目录给出的地址：\n%2\n是否改用这个地址？")
        .arg(escapedControls(name), escapedControls(address));
}

QString StationHealer::nothingFoundText()
{
    return QStringLiteral("电台目录中也没有找到可用的地址");
}

void StationHealer::dropStale()
{
    const MainState &state = m_core.state();
    // The user went on to another station: what was looked up for the
    // last one no longer matters.
    // Nothing was asked about it, so a later failure may ask again.
    if (m_pending && m_pending->station.address != state.curUrl) {
        qCInfo(lcDirectory) << "lookup for" << m_pending->station.address << "dropped";
        m_directory.cancel();
        m_asked.remove(m_pending->station.address);
        m_pending.reset();
    }
    if (m_waiting && m_waiting->lookup.station.address != state.curUrl) {
        m_asked.remove(m_waiting->lookup.station.address);
        m_waiting.reset();
    }
}

void StationHealer::playerChanged()
{
    dropStale();
    const MainState &state = m_core.state();
    // Without a network every station fails: nothing to look up, and the
    // station is tried again when the network comes back.
    if (m_player.state() != PlaybackState::Failed || state.curUrl.isEmpty() || m_pending ||
        m_asked.contains(state.curUrl) || !m_core.networkOnline())
        return;
    m_asked.insert(state.curUrl);

    Lookup lookup;
    lookup.station.name = (state.curName.isEmpty() ? state.shoutinging : state.curName).trimmed();
    lookup.station.address = state.curUrl;
    if (lookup.station.name.isEmpty())
        return;
    const CatalogueFacts facts = m_catalogue.find(state.curUrl, lookup.station.name);
    lookup.station.uuid = facts.uuid;
    lookup.station.countryCode = facts.countryCode;
    lookup.favorite = countStationLinks(m_core.favorites(), lookup.station.name, lookup.station.address) > 0;
    qCInfo(lcDirectory).noquote() << "looking up" << lookup.station.name << "for" << lookup.station.address
                                  << (lookup.favorite ? "(a favorite)" : "");
    m_pending = lookup;
    m_directory.lookup(directoryLookupPath(lookup.station),
                       [this](const DirectoryResult &result) { answered(result); });
}

bool StationHealer::usable(const Lookup &lookup, const QString &address) const
{
    if (!isRadioAddress(address))
        return false;
    // A favorite's new address must go into its page's links as they are.
    if (lookup.favorite)
        return checkStationLinks(lookup.station.name, address) == LinkCheck::Ok && pageCanCarry(address);
    return true;
}

void StationHealer::answered(const DirectoryResult &result)
{
    if (!m_pending)
        return;
    Answer answer;
    answer.lookup = *std::exchange(m_pending, std::nullopt);
    answer.server = result.server;
    if (answer.lookup.station.address != m_core.state().curUrl || m_player.state() != PlaybackState::Failed) {
        // It plays again, or something else plays: nothing was asked.
        m_asked.remove(answer.lookup.station.address);
        return;
    }
    if (result.outcome == DirectoryResult::Outcome::Answered) {
        answer.healing = chooseHealing(result.entries, answer.lookup.station,
                                       [this, &answer](const QString &a) { return usable(answer.lookup, a); });
    }
    qCInfo(lcDirectory).noquote() << "directory:" << static_cast<int>(result.outcome) << result.entries.size()
                                  << "entries from" << result.server << "->"
                                  << (answer.healing ? answer.healing->address : QStringLiteral("nothing"));
    m_waiting = answer;
    // The box opens from the event loop, not inside the network's own
    // handler that brought the answer.
    QMetaObject::invokeMethod(this, &StationHealer::askWhenFree, Qt::QueuedConnection);
}

void StationHealer::askWhenFree()
{
    if (!m_waiting)
        return;
    // Never a box inside another box's loop: wait until it closes.
    if (m_desktop.boxOpen()) {
        QTimer::singleShot(kBoxRetryMs, this, &StationHealer::askWhenFree);
        return;
    }
    const Answer answer = *std::exchange(m_waiting, std::nullopt);
    ask(answer);
    m_core.handleWaitingTitles();
}

void StationHealer::ask(const Answer &answer)
{
    const FailedStation &station = answer.lookup.station;
    if (!answer.healing) {
        m_desktop.messageBox(nothingFoundText(), nothingTitle(), BoxStyle::Information);
        return;
    }
    const Healing healing = *answer.healing;
    if (m_desktop.messageBox(offerText(station.name, healing.address), offerTitle(), BoxStyle::YesNo) != kAnswerYes)
        return;
    // The answer came while the box was open: only the station it was about
    // changes.
    if (m_core.state().curUrl != station.address)
        return;
    m_core.runPlayback([&](StationBridge &bridge, const MainState &) {
        bridge.playStation(station.name, healing.address);
    });
    if (answer.lookup.favorite) {
        const FileResult r =
            replaceStationAddress(m_core.favorites(), station.name, station.address, healing.address);
        if (!r.ok)
            m_desktop.messageBox(r.error, QStringLiteral("更新收藏失败"), BoxStyle::Warning);
        else
            m_core.favoritesRewritten();
    }
    sendClick(answer.server, healing.uuid);
}

void StationHealer::sendClick(const QString &server, const QString &uuid)
{
    if (m_settings.path().isEmpty() || server.isEmpty() || !isDirectoryUuid(uuid))
        return;
    if (!m_clicks)
        m_clicks = m_settings.value(settings::kDirectoryClicks);
    QStringList remembered;
    const bool due = clickDue(uuid, QDate::currentDate(), *m_clicks, &remembered);
    m_clicks = remembered;
    // Written by the core's settings writer, after what it was given before
    // and never on the event loop: a play never waits for the disk.
    m_core.keepSetting([file = m_settings, remembered] {
        file.setValue(settings::kDirectoryClicks, remembered);
    });
    if (due)
        m_directory.notify(server, directoryClickPath(uuid));
}

} // namespace tonebird

#include "moc_stationhealer.cpp"
