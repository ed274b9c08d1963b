#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;

namespace tonebird {

class MediaPlayer;

// How long a minute of the sleep timer lasts, in milliseconds: 60000, unless
// the environment's TONEBIRD_SLEEP_MINUTE_MS (for tests, 100 to 60000) says
// otherwise. Read here only.
int sleepMinuteMs();

// Stops playback after a number of minutes. Over the last half minute the
// volume falls smoothly to silence; then `stop` runs (as the stop button) and
// the volume goes back to what the user had. A new station keeps it running.
class SleepTimer final : public QObject {
    Q_OBJECT
public:
    SleepTimer(MediaPlayer &player, std::function<void()> stop, QObject *parent = nullptr);
    ~SleepTimer() override;

    // Starts over with `minutes`; 0 cancels.
    void start(int minutes);
    // Ends it; a fade under way is taken back.
    void cancel();

    bool running() const { return m_running; }
    // Whole seconds left (in the timer's minutes), rounded up; 0 when off.
    int secondsLeft() const;
    // "定时停止：还剩 mm:ss" (h:mm:ss from an hour on); "" when off.
    QString text() const;
    // The same, short enough for the window's status label: "定时 mm:ss".
    QString note() const;

signals:
    // Started, ended, or a second passed.
    void changed();

private:
    void tick();
    qint64 msLeft() const;
    void restoreVolume();

    MediaPlayer &m_player;
    std::function<void()> m_stop;
    QTimer *m_ticker = nullptr;
    QElapsedTimer m_clock;
    qint64 m_totalMs = 0;
    qint64 m_fadeMs = 0;
    bool m_running = false;
    bool m_fading = false;
    int m_userVolume = 0; // the volume before the fade
    int m_lastSet = -1;   // the volume the fade set last
    int m_shownSeconds = -1;
};

} // namespace tonebird
