/*
 * Counts a sleep span down with a QElapsedTimer, driven by a precise QTimer whose timeout calls
 * tick. start resets the state and calls tick at once, which emits changed because the shown
 * second was set to -1. In the last part of the span, tick scales the volume from where the fade
 * began down to zero in step with the time left. When the time runs out, tick stops the ticker,
 * runs the stop callback and then puts the user's volume back. cancel and a restart also put the
 * volume back when a fade is under way.
 */
#include "core/panel/sleeptimer.h"

#include "core/services/mediaplayer.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tonebird {

namespace {

constexpr int kMinuteMs = 60000;
// The fade: the last half minute, in small steps.
constexpr int kFadeSeconds = 30;
constexpr int kFadeSteps = 150;

} // namespace

int sleepMinuteMs()
{
    // The value is read on the first call only, so later changes to the environment are not seen.
    // Anything unparsable or outside 100..60000 falls back to 60000.
    static const int minuteMs = [] {
        bool ok = false;
        const int asked = qEnvironmentVariableIntValue("TONEBIRD_SLEEP_MINUTE_MS", &ok);
        return ok && asked >= 100 && asked <= kMinuteMs ? asked : kMinuteMs;
    }();
    return minuteMs;
}

SleepTimer::SleepTimer(MediaPlayer &player, std::function<void()> stop, QObject *parent)
    : QObject(parent), m_player(player), m_stop(std::move(stop)), m_ticker(new QTimer(this))
{
    m_ticker->setTimerType(Qt::PreciseTimer);
    connect(m_ticker, &QTimer::timeout, this, &SleepTimer::tick);
}

SleepTimer::~SleepTimer() = default;

void SleepTimer::start(int minutes)
{
    if (minutes <= 0) {
        cancel();
        return;
    }
    // A restart during a fade first returns the user's volume, so the new count does not begin at
    // a faded level.
    restoreVolume();
    const qint64 minuteMs = sleepMinuteMs();
    // For example, 5 minutes of 60000 ms give 300000 ms, and the fade is min(300000, 30000) =
    // 30000 ms. A span shorter than that fades over all of it.
    m_totalMs = minutes * minuteMs;
    m_fadeMs = std::min<qint64>(m_totalMs, minuteMs * kFadeSeconds / 60);
    m_running = true;
    m_shownSeconds = -1;
    m_clock.start();
    // A tick for each second shown, and more often while it fades.
    m_ticker->setInterval(static_cast<int>(std::max<qint64>(10, minuteMs / 60)));
    m_ticker->start();
    tick();
}

void SleepTimer::cancel()
{
    if (!m_running)
        return;
    m_running = false;
    m_ticker->stop();
    restoreVolume();
    emit changed();
}

void SleepTimer::restoreVolume()
{
    if (!m_fading)
        return;
    m_fading = false;
    m_player.setVolume(m_userVolume);
}

qint64 SleepTimer::msLeft() const
{
    return m_running ? std::max<qint64>(0, m_totalMs - m_clock.elapsed()) : 0;
}

int SleepTimer::secondsLeft() const
{
    if (!m_running)
        return 0;
    // In the timer's own seconds: a sixtieth of its minute each.
    const double second = sleepMinuteMs() / 60.0;
    // Rounding up shows 1 while even 1 ms is left, so 0 appears only when the time is up.
    return static_cast<int>(std::ceil(static_cast<double>(msLeft()) / second));
}

namespace {

// mm:ss, or h:mm:ss from an hour on.
QString clockText(int seconds)
{
    // For example, 3725 seconds show as "1:02:05" and 125 seconds as "02:05".
    return seconds >= 3600
        ? QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
              .arg(seconds % 60, 2, 10, QChar(u'0'))
        : QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QChar(u'0')).arg(seconds % 60, 2, 10, QChar(u'0'));
}

} // namespace

QString SleepTimer::text() const
{
    return m_running ? QStringLiteral("定时停止：还剩 ") + clockText(secondsLeft()) : QString();
}

QString SleepTimer::note() const
{
    return m_running ? QStringLiteral("定时 ") + clockText(secondsLeft()) : QString();
}

void SleepTimer::tick()
{
    if (!m_running)
        return;
    const qint64 left = msLeft();
    if (left == 0) {
        m_running = false;
        m_ticker->stop();
        // The stop callback runs before the volume is restored, so the user's volume returns only
        // after playback has stopped.
        if (m_stop)
            m_stop();
        restoreVolume();
        emit changed();
        return;
    }
    if (left <= m_fadeMs) {
        if (!m_fading) {
            m_fading = true;
            m_userVolume = m_player.volume();
            m_lastSet = -1;
            // With a 30000 ms fade, each step is 30000 / 150 = 200 ms.
            m_ticker->setInterval(static_cast<int>(std::max<qint64>(10, m_fadeMs / kFadeSteps)));
        } else if (m_player.volume() != m_lastSet) {
            // The user moved the volume during the fade: theirs is the one to
            // fade from and to come back to.
            m_userVolume = m_player.volume();
        }
        // For example, a volume of 70 with 15000 of 30000 ms left gives 35. The player is set only
        // when the rounded value changes.
        const int volume = static_cast<int>(std::lround(m_userVolume * static_cast<double>(left) / m_fadeMs));
        if (volume != m_lastSet) {
            m_lastSet = volume;
            m_player.setVolume(volume);
        }
    }
    const int shown = secondsLeft();
    if (shown != m_shownSeconds) {
        m_shownSeconds = shown;
        emit changed();
    }
}

} // namespace tonebird

#include "moc_sleeptimer.cpp"
