#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace tonebird {

class MediaPlayer;
class NowPlayingFeed;
struct NowPlaying;

// What the desktop's media controls may ask of the program.
struct MprisActions {
    std::function<void()> raise;
    std::function<void()> quit;
    std::function<void()> play;
    std::function<void()> stop;
    std::function<void()> playPause;
    std::function<void(double)> setVolume; // 0..1
    std::function<void()> next;            // the next favorite
    std::function<void()> previous;        // the favorite before
    std::function<bool()> canStep;         // whether there is a favorite to go to
};

// The program on the session bus as a desktop media player (MPRIS 2, name
// org.mpris.MediaPlayer2.tonebird): it shows what the feed says, announces
// every change of it, and hands every request to the actions. The bus sees
// nothing but the feed's display texts.
class Mpris final : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kServiceName = "org.mpris.MediaPlayer2.tonebird";
    static constexpr const char *kObjectPath = "/org/mpris/MediaPlayer2";

    Mpris(const NowPlayingFeed &feed, const MediaPlayer &player, MprisActions actions,
          QObject *parent = nullptr);
    ~Mpris() override;

    // Goes on the session bus. False when there is no session bus or the
    // name is taken: the program runs on without.
    bool publish();
    bool isPublished() const { return m_published; }
    // The favorites changed: CanGoNext and CanGoPrevious are asked anew and
    // announced when they changed.
    void favoritesChanged();

private:
    friend class MprisRootAdaptor;
    friend class MprisPlayerAdaptor;

    const NowPlaying &now() const;
    QVariantMap metadata() const;
    qlonglong position() const;
    void announce(const NowPlaying &now, const NowPlaying &before);

    const NowPlayingFeed &m_feed;
    const MediaPlayer &m_player;
    MprisActions m_actions;
    QDBusConnection m_bus;
    bool m_published = false;
    bool m_canStep = false; // what the bus was last told
};

} // namespace tonebird
