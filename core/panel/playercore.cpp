#include "core/panel/playercore.h"

#include "core/bridge/titlecommand.h"
#include "core/favorites/addstation.h"
#include "core/favorites/datafolder.h"
#include "core/history/song.h"
#include "core/bridge/radioaddress.h"
#include "core/panel/remembered.h"
#include "core/panel/startup.h"
#include "core/services/mediaplayer.h"
#include "core/services/webview.h"
#include "core/settings/keys.h"
#include "core/wholetext.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace tonebird {

PlayerCore::PlayerCore(CoreParts parts, QObject *parent)
    : Panel(parent), m_player(parts.player), m_view(parts.view), m_desktop(parts.desktop),
      m_favorites(std::move(parts.favorites)), m_dataFolder(std::move(parts.dataFolder)),
      m_settings(std::move(parts.settings)), m_songNotifications(m_settings.value(settings::kSongNotifications)),
      m_resumeAtStart(m_settings.value(settings::kResumeAtStart)),
      m_bridge(m_state, m_player, m_view, m_desktop, m_favorites),
      m_favoritesCommands(m_state, m_view, m_desktop, m_favorites),
      m_nowPlaying(m_state, m_player)
{
    // The load step. It sets every start value as it always has, but the
    // bar and the player start at the volume the listener left (a fifth of
    // the bar, checked on its way back from the file) in place of
    // kStartVolume when one is kept.
    const std::optional<int> keptFifths = rememberedFifths(m_settings);
    applyLoadStep(m_state, m_player, m_favorites.siteRoot, keptFifths ? *keptFifths * 20 : kStartVolume);
    if (keptFifths)
        m_state.vomWidth = fifthsWidth(*keptFifths, m_state.barFull);
    m_keptFifths = nearestFifth(m_state.vomWidth, m_state.barFull);
    if (const std::optional<RememberedStation> station = rememberedStation(m_settings)) {
        m_keptName = station->name;
        m_keptAddress = station->address;
        // After the load step, once whoever draws the core listens.
        if (m_resumeAtStart)
            QTimer::singleShot(0, this, &PlayerCore::resumeLastStation);
    }
    m_view.setVisible(false);

    m_keeper.setMaxThreadCount(1);
    m_keeper.setObjectName(QStringLiteral("SettingsKeeper"));

    // Status and position refresh twice a second; the start-up ticker counts
    // half-seconds until the data folder is made.
    m_timer1 = new QTimer(this);
    m_timer2 = new QTimer(this);
    m_timer3 = new QTimer(this);
    for (QTimer *t : {m_timer1, m_timer2, m_timer3})
        t->setInterval(500);
    connect(m_timer1, &QTimer::timeout, this, [this] { run([this] { m_bridge.statusTick(); }); });
    connect(m_timer2, &QTimer::timeout, this, &PlayerCore::startupTick);
    connect(m_timer3, &QTimer::timeout, this, [this] { run([this] { m_bridge.positionTick(); }); });
    m_timer1->start();
    m_timer2->start();
    m_timer3->start();

    connect(&m_view, &WebView::TitleChange, this, &PlayerCore::pageTitle);
    checkFavorites();
    // The station label and its tooltip follow what plays.
    refreshSongLine();
    connect(&m_nowPlaying, &NowPlayingFeed::changed, this, [this] {
        refreshSongLine();
        emit changed();
    });
}

void PlayerCore::refreshSongLine()
{
    m_state.songLine = songLine(m_state.shoutinging, m_nowPlaying.current());
}

PlayerCore::~PlayerCore()
{
    // What was chosen last is in the file before the core is gone.
    m_keeper.waitForDone();
}

void PlayerCore::keepSetting(std::function<void()> write)
{
    m_keeper.start(std::move(write));
}

QString PlayerCore::stationToolTip() const
{
    return tonebird::stationToolTip(m_nowPlaying.current());
}

template <typename Fn> void PlayerCore::run(Fn &&handler)
{
    handler();
    rememberChoices();
    // A note (录音中, the sleep timer) stands in for 播放中, never for a
    // failure or a reconnect.
    if (!m_statusNote.isEmpty() && m_player.state() == PlaybackState::Playing)
        m_state.zhuangtai = m_statusNote;
    m_nowPlaying.refresh();
    refreshSongLine();
    checkFavorites();
    emit changed();
    // Titles that came while a box or dialog of this handler was open.
    if (!m_titles.empty() && !m_handlingTitles)
        QTimer::singleShot(0, this, &PlayerCore::handleWaitingTitles);
}

void PlayerCore::press(Control control)
{
    // A box of the core waits for its answer: the panel is not there to
    // press, as under any modal box.
    if (m_desktop.boxOpen() && control != Control::Minimise)
        return;
    switch (control) {
    case Control::Play:
        run([this] { m_bridge.playClicked(); });
        break;
    case Control::Stop:
        run([this] { m_bridge.stopClicked(); });
        break;
    case Control::PlayPause:
        // The button that shows now is the one pressed: stop while a
        // station is on, else play.
        run([this] {
            if (m_state.stopVisible)
                m_bridge.stopClicked();
            else
                m_bridge.playClicked();
        });
        break;
    case Control::VolumeUp:
        run([this] { m_bridge.volumeUpClicked(); });
        break;
    case Control::VolumeDown:
        run([this] { m_bridge.volumeDownClicked(); });
        break;
    case Control::DefaultList:
        run([this] { m_favoritesCommands.defaultList(); });
        break;
    case Control::MyFavorites:
        run([this] { m_favoritesCommands.myFavorites(); });
        break;
    case Control::Favorite:
        run([this] { m_favoritesCommands.favoriteCurrentStation(); });
        break;
    case Control::Minimise:
        emit hideRequested();
        break;
    case Control::Close:
        emit closeRequested();
        break;
    case Control::Site:
        m_desktop.openSiteFromWindow();
        break;
    }
}

void PlayerCore::addStation(const QString &name, const QString &address,
                            std::function<void(bool saved)> done)
{
    // Asked while a box waits for its answer (a window that sends station
    // after station): not saved, as the dialog's OK is not there to press.
    if (m_desktop.showing()) {
        if (done)
            done(false);
        return;
    }
    bool saved = false;
    run([&] {
        saved = tonebird::addStation(name, address, m_favorites, m_desktop);
        if (saved)
            m_view.Navigate(m_favorites.path);
    });
    if (done)
        done(saved);
}

void PlayerCore::backgroundPress(int buttons, QPoint globalPos)
{
    emit backgroundPressed(buttons, globalPos);
}

void PlayerCore::runPlayback(const std::function<void(StationBridge &, const MainState &)> &handler)
{
    run([&] { handler(m_bridge, m_state); });
}

QList<PlaylistEntry> PlayerCore::favoriteStations() const
{
    return readFavoriteStations(m_favorites);
}

void PlayerCore::playFavorite(const PlaylistEntry &station)
{
    // A box of the core waits for its answer: as under any modal box.
    if (m_desktop.boxOpen())
        return;
    run([&] { m_bridge.playStation(cutWhole(station.name, kMaxTitleLength), station.address); });
}

void PlayerCore::stepFavorites(int step)
{
    if (const std::optional<PlaylistEntry> next =
            favoriteAfter(favoriteStations(), m_state.curName, m_state.curUrl, step))
        playFavorite(*next);
}

void PlayerCore::setStatusNote(const QString &note)
{
    if (note == m_statusNote)
        return;
    m_statusNote = note;
    m_nowPlaying.setNote(note);
    run([this] { m_bridge.statusTick(); });
}

void PlayerCore::setNetworkOnline(bool online)
{
    if (online == networkOnline())
        return;
    m_bridge.setOffline(!online);
    const bool retry = online && m_player.state() == PlaybackState::Failed && !m_state.curUrl.isEmpty();
    run([this, retry] {
        if (retry)
            m_bridge.playStation(m_state.curName, m_state.curUrl);
        m_bridge.statusTick();
    });
}

void PlayerCore::favoritesRewritten()
{
    const QString shown = m_view.currentAddress();
    const QUrl url(shown);
    const QString path = url.isLocalFile() ? url.toLocalFile() : shown;
    if (!path.isEmpty() && QDir::cleanPath(path) == QDir::cleanPath(m_favorites.path))
        m_view.Navigate(m_favorites.path);
    // Said whatever the file system's clock shows: a move keeps the size.
    m_favoritesStamp = QStringLiteral("?");
    checkFavorites();
}

void PlayerCore::checkFavorites()
{
    // Asked of the file system, never by reading the page: this runs after
    // every tick and title. A rewrite is a new file put in the page's place,
    // so its change time moves even when its size does not.
    const QFileInfo info(m_favorites.path);
    const QString stamp = info.exists()
        ? QStringLiteral("%1 %2 %3")
              .arg(info.size())
              .arg(info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch())
              .arg(info.fileTime(QFileDevice::FileMetadataChangeTime).toMSecsSinceEpoch())
        : QString();
    if (stamp == m_favoritesStamp)
        return;
    m_favoritesStamp = stamp;
    emit favoritesChanged();
}

void PlayerCore::setSongNotifications(bool on)
{
    if (on == m_songNotifications)
        return;
    m_songNotifications = on;
    m_settings.setValue(settings::kSongNotifications, on);
    emit songNotificationsChanged(on);
}

void PlayerCore::setResumeAtStart(bool on)
{
    if (on == m_resumeAtStart)
        return;
    m_resumeAtStart = on;
    m_settings.setValue(settings::kResumeAtStart, on);
    emit resumeAtStartChanged(on);
}

void PlayerCore::rememberChoices()
{
    const int fifths = nearestFifth(m_state.vomWidth, m_state.barFull);
    if (fifths != m_keptFifths) {
        m_keptFifths = fifths;
        m_keeper.start([settings = m_settings, fifths] { rememberFifths(settings, fifths); });
    }
    const QString &address = m_state.curUrl;
    if ((address != m_keptAddress || m_state.curName != m_keptName) && isRadioAddress(address)) {
        m_keptName = m_state.curName;
        m_keptAddress = address;
        m_keeper.start([settings = m_settings, station = RememberedStation{m_keptName, m_keptAddress}] {
            rememberStation(settings, station);
        });
    }
}

void PlayerCore::resumeLastStation()
{
    if (m_stationGiven || !m_state.curUrl.isEmpty() || m_keptAddress.isEmpty() || m_desktop.boxOpen())
        return;
    run([this] { m_bridge.playStation(m_keptName, m_keptAddress); });
}

QString PlayerCore::songToCopy() const
{
    const NowPlaying &now = m_nowPlaying.current();
    if (!now.hasStation)
        return {};
    return songText(songField(now.album), songField(now.title));
}

void PlayerCore::stopForExit()
{
    m_player.stop();
}

void PlayerCore::pageTitle(const QString &title, const QString &pageAddress)
{
    m_titles.push({cutWhole(title, kMaxTitleLength), pageAddress});
    handleWaitingTitles();
}

void PlayerCore::handleWaitingTitles()
{
    // Never inside a modal loop: a title that arrives while a box or the add
    // dialog waits for the user is handled after it closes.
    if (m_handlingTitles || m_desktop.boxOpen())
        return;
    m_handlingTitles = true;
    while (std::optional<PageTitle> next = m_titles.pop())
        run([&] { m_bridge.titleChange(next->title, next->page); });
    m_handlingTitles = false;
}

void PlayerCore::startupTick()
{
    switch (tonebird::startupTick(m_state)) {
    case TickAction::Nothing:
        break;
    case TickAction::LoadCatalogue:
        m_view.Navigate(m_state.homeUrl);
        break;
    case TickAction::ShowPage:
        m_view.setVisible(true);
        break;
    case TickAction::MakeDataFolder: {
        QString why;
        const FolderStep step = createFolderIfMissing(m_dataFolder, &why);
        m_timer2->stop();
        if (step == FolderStep::Failed)
            emit dataFolderFailed(why);
        break;
    }
    }
    refreshSongLine();
    emit changed();
}

} // namespace tonebird

#include "moc_playercore.cpp"
