/*
 * Puts the player on the desktop's media controls over the D-Bus session bus. Mpris owns two
 * adaptors, one for the program and one for the current station. Their property getters read the
 * NowPlayingFeed and the player each time the bus asks, and their methods run the callbacks in
 * MprisActions, any of which may be unset. Nothing is visible on the bus until publish() succeeds.
 * After that, announce() follows the feed's changed signal, and favoritesChanged() sends
 * PropertiesChanged when the step state moves.
 */
#include "platform/player/mpris.h"

#include "core/bridge/nowplaying.h"
#include "core/logging.h"
#include "core/services/mediaplayer.h"

#include <QDBusAbstractAdaptor>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>

#include <cmath>

namespace tonebird {

namespace {

// Every PropertiesChanged signal sent here names this interface first, since each property it
// reports belongs to the Player interface.
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Why the bus refused, for the log.
QString refusal(const QDBusConnection &bus)
{
    const QDBusError error = bus.lastError();
    return error.isValid() ? error.name() + QStringLiteral(": ") + error.message()
                           : QStringLiteral("the bus gave no reason (another program may hold the name)");
}

// An unset callback makes the D-Bus method a silent no-op, instead of a call through an empty
// std::function, which would throw.
void call(const std::function<void()> &action)
{
    if (action)
        action();
}

} // namespace

// org.mpris.MediaPlayer2: the program itself.
class MprisRootAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    // Parenting to mpris is what lets publish() export this adaptor with ExportAdaptors.
    explicit MprisRootAdaptor(Mpris *mpris) : QDBusAbstractAdaptor(mpris), m_mpris(mpris) {}

    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Tonebird 网络收音机"); }
    QString desktopEntry() const { return QStringLiteral("tonebird"); }
    // Nothing is opened on another program's word.
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public slots:
    void Raise() { call(m_mpris->m_actions.raise); }
    void Quit() { call(m_mpris->m_actions.quit); }

private:
    Mpris *m_mpris;
};

// org.mpris.MediaPlayer2.Player: the current station. A live stream has no
// pause and no seeking; next and previous go through the favorites.
class MprisPlayerAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canStep)
    Q_PROPERTY(bool CanGoPrevious READ canStep)
    Q_PROPERTY(bool CanPlay READ hasStation)
    Q_PROPERTY(bool CanPause READ hasStation)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanControl READ yes)

public:
    explicit MprisPlayerAdaptor(Mpris *mpris) : QDBusAbstractAdaptor(mpris), m_mpris(mpris) {}

    QString playbackStatus() const { return m_mpris->now().status; }
    // Rate is fixed at 1.0: writes are accepted and dropped, and MinimumRate and MaximumRate read
    // the same value, so no other rate is offered.
    double rate() const { return 1.0; }
    void setRate(double) {}
    QVariantMap metadata() const { return m_mpris->metadata(); }
    double volume() const { return m_mpris->now().volume; }
    // The bus's value goes to the action unchanged; no range is enforced here.
    void setVolume(double volume)
    {
        if (m_mpris->m_actions.setVolume)
            m_mpris->m_actions.setVolume(volume);
    }
    qlonglong position() const { return m_mpris->position(); }
    bool hasStation() const { return m_mpris->now().hasStation; }
    // False when no canStep action is set.
    bool canStep() const { return m_mpris->m_actions.canStep && m_mpris->m_actions.canStep(); }
    bool yes() const { return true; }
    bool no() const { return false; }

public slots:
    void Next() { call(m_mpris->m_actions.next); }
    void Previous() { call(m_mpris->m_actions.previous); }
    // Pause and Stop run the same stop action.
    void Pause() { call(m_mpris->m_actions.stop); }
    void PlayPause() { call(m_mpris->m_actions.playPause); }
    void Stop() { call(m_mpris->m_actions.stop); }
    void Play() { call(m_mpris->m_actions.play); }
    // Seek, SetPosition and OpenUri are accepted and ignored, in line with CanSeek being false and
    // the empty URI scheme list.
    void Seek(qlonglong Offset) { Q_UNUSED(Offset); }
    void SetPosition(const QDBusObjectPath &TrackId, qlonglong Position)
    {
        Q_UNUSED(TrackId);
        Q_UNUSED(Position);
    }
    void OpenUri(const QString &Uri) { Q_UNUSED(Uri); }

signals:
    void Seeked(qlonglong Position);

private:
    Mpris *m_mpris;
};

// The adaptors are made here but stay unexported until publish(); announce() is connected now and
// returns early until then.
Mpris::Mpris(const NowPlayingFeed &feed, const MediaPlayer &player, MprisActions actions,
             QObject *parent)
    : QObject(parent), m_feed(feed), m_player(player), m_actions(std::move(actions)),
      m_bus(QDBusConnection::sessionBus())
{
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    connect(&feed, &NowPlayingFeed::changed, this, &Mpris::announce);
}

Mpris::~Mpris()
{
    // Only what publish() registered is unregistered.
    if (m_published) {
        m_bus.unregisterObject(QString::fromLatin1(kObjectPath));
        m_bus.unregisterService(QString::fromLatin1(kServiceName));
    }
}

bool Mpris::publish()
{
    // Calling it again after success returns true and registers nothing new.
    if (m_published)
        return true;
    if (!m_bus.isConnected()) {
        // Running without a session bus is a choice (see README): said at info.
        qCInfo(lcDesktop) << "no session bus: the desktop's media controls are off";
        return false;
    }
    if (!m_bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors)) {
        qCWarning(lcDesktop).noquote() << "the media controls are off: cannot register" << kObjectPath << "-"
                                       << refusal(m_bus);
        return false;
    }
    if (!m_bus.registerService(QString::fromLatin1(kServiceName))) {
        qCWarning(lcDesktop).noquote() << "the media controls are off: cannot take the name" << kServiceName
                                       << "on the session bus -" << refusal(m_bus);
        // The object path was registered first; when the name cannot be taken, the path is dropped
        // again so nothing stays half published.
        m_bus.unregisterObject(QString::fromLatin1(kObjectPath));
        return false;
    }
    m_published = true;
    // Records the step state at publication, so favoritesChanged() signals only a move away from
    // it.
    m_canStep = m_actions.canStep && m_actions.canStep();
    return true;
}

void Mpris::favoritesChanged()
{
    const bool canStep = m_actions.canStep && m_actions.canStep();
    // For example, canStep going from false to true sends CanGoNext and CanGoPrevious, both true;
    // an unchanged value sends nothing.
    if (!m_published || canStep == m_canStep)
        return;
    m_canStep = canStep;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    const QVariantMap changed{{QStringLiteral("CanGoNext"), canStep}, {QStringLiteral("CanGoPrevious"), canStep}};
    // The empty list is the invalidated-properties argument: every change is sent with its value.
    signal << kPlayerInterface << changed << QStringList();
    m_bus.send(signal);
}

const NowPlaying &Mpris::now() const
{
    return m_feed.current();
}

QVariantMap Mpris::metadata() const
{
    const NowPlaying &playing = now();
    if (!playing.hasStation)
        return {};
    QVariantMap map{
        {QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(playing.trackId))},
        {QStringLiteral("xesam:title"), playing.title},
        {QStringLiteral("xesam:album"), playing.album},
        {QStringLiteral("xesam:url"), playing.url},
    };
    // A recording under way.
    if (!playing.note.isEmpty())
        map.insert(QStringLiteral("xesam:comment"), QStringList{playing.note});
    return map;
}

qlonglong Mpris::position() const
{
    const double seconds = m_player.position();
    // 2.5 seconds becomes 2500000 microseconds; zero, negative or NaN positions give 0.
    return seconds > 0 ? std::llround(seconds * 1e6) : 0;
}

// Tells the bus which properties changed (org.freedesktop.DBus.Properties).
void Mpris::announce(const NowPlaying &now, const NowPlaying &before)
{
    if (!m_published)
        return;
    // Each property goes in only when its source fields differ; Metadata is built by metadata()
    // from the feed's current state.
    QVariantMap changed;
    if (now.status != before.status)
        changed.insert(QStringLiteral("PlaybackStatus"), now.status);
    if (now.hasStation != before.hasStation || now.trackId != before.trackId ||
        now.title != before.title || now.album != before.album || now.url != before.url)
        changed.insert(QStringLiteral("Metadata"), metadata());
    if (now.volume != before.volume)
        changed.insert(QStringLiteral("Volume"), now.volume);
    // CanPlay and CanPause both follow hasStation, so they change together.
    if (now.hasStation != before.hasStation) {
        changed.insert(QStringLiteral("CanPlay"), now.hasStation);
        changed.insert(QStringLiteral("CanPause"), now.hasStation);
    }
    // No signal is sent when none of the tracked fields changed.
    if (changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << changed << QStringList();
    m_bus.send(signal);
}

} // namespace tonebird

#include "mpris.moc"
