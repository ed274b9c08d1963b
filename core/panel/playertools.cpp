/*
 * Ties the sleep timer and the recorder to the core and answers a later start's commands. Each
 * action goes through the core's own handlers, such as runPlayback, stepFavorites and press, so
 * the panel and the desktop show the result whether a window exists or not. Changes from either
 * tool become the core's status note, with the recording shown ahead of the sleep note. During a
 * remote Record, m_answering turns the recorder's failure into the returned answer instead of a
 * warning box.
 */
#include "core/panel/playertools.h"

#include "core/bridge/nowplaying.h"
#include "core/panel/playercore.h"
#include "core/services/desktop.h"
#include "core/services/mediaplayer.h"
#include "core/settings/keys.h"

#include <QTimer>

#include <utility>

namespace tonebird {

PlayerTools::PlayerTools(PlayerCore &core, MediaPlayer &player, Desktop &desktop, QString musicFolder,
                         SettingsFile settings, QObject *parent)
    : QObject(parent), m_core(core), m_player(player), m_desktop(desktop),
      m_settings(std::move(settings)),
      m_sleep(player, [this] {
          // When the sleep time runs out, playback stops the way the desktop's stop command would,
          // so the state and the window follow.
          m_core.runPlayback([](StationBridge &b, const MainState &s) { stopFromDesktop(b, s); });
      }),
      m_recorder(player, std::move(musicFolder))
{
    // Seeded from the core's current state, so the first coreChanged compares against the real
    // starting value.
    m_wasStopVisible = m_core.state().stopVisible;
    connect(&m_core, &Panel::changed, this, &PlayerTools::coreChanged);
    // The window's status label shows what runs beside playing, recording
    // first.
    const auto showNote = [this] {
        m_core.setStatusNote(m_recorder.recording() ? m_recorder.text() : m_sleep.note());
        emit changed();
    };
    connect(&m_sleep, &SleepTimer::changed, this, showNote);
    connect(&m_recorder, &Recorder::changed, this, showNote);
    connect(&m_recorder, &Recorder::saved, this, [this](const QString &path) {
        m_lastSaved = path;
        emit changed();
        emit recordingSaved(path);
    });
    connect(&m_recorder, &Recorder::failed, this, [this](const QString &why) {
        // A Record command is being handled: the reason is kept for handle() to return, and no box
        // is opened.
        if (m_answering) {
            m_failure = why;
            return;
        }
        // Told after the handler that failed has returned: a box has a loop of its own.
        QMetaObject::invokeMethod(this, [this, why] {
            m_desktop.messageBox(why, QStringLiteral("录音"), BoxStyle::Warning);
        }, Qt::QueuedConnection);
    });
    // Only a stored true reaches the player; otherwise the player is not told and m_evenLoudness
    // stays false.
    if (m_settings.value(settings::kEvenLoudness)) {
        m_evenLoudness = true;
        m_player.setEvenLoudness(true);
    }
}

PlayerTools::~PlayerTools() = default;

RemoteAnswer PlayerTools::handle(const RemoteRequest &request)
{
    switch (request.command) {
    case RemoteCommand::Show:
        break;
    case RemoteCommand::PlayPause:
        m_core.runPlayback([this](StationBridge &b, const MainState &s) { playPauseFromDesktop(b, s, m_player); });
        break;
    case RemoteCommand::Stop:
        m_core.runPlayback([](StationBridge &b, const MainState &s) { stopFromDesktop(b, s); });
        break;
    case RemoteCommand::Next:
        m_core.stepFavorites(1);
        break;
    case RemoteCommand::Previous:
        m_core.stepFavorites(-1);
        break;
    case RemoteCommand::Open:
        m_core.playFavorite(PlaylistEntry{request.name, request.address});
        break;
    case RemoteCommand::VolumeUp:
        m_core.press(Control::VolumeUp);
        break;
    case RemoteCommand::VolumeDown:
        m_core.press(Control::VolumeDown);
        break;
    case RemoteCommand::Record: {
        // The flag is set around toggleRecording so that a failed signal emitted during start
        // lands in m_failure.
        m_answering = true;
        m_failure.clear();
        // Taken before the toggle: if a recording was running, this is the file that toggle just
        // stopped and saved.
        const QString path = m_recorder.path();
        const bool was = m_recorder.recording();
        toggleRecording();
        m_answering = false;
        // exchange also empties m_failure, so the next command starts clear.
        if (!m_failure.isEmpty())
            return std::exchange(m_failure, QString());
        // Stopped: the answer names the saved file. Started: it names the new one.
        if (was)
            return RemoteAnswer::done(QStringLiteral("录音已保存：") + path);
        if (m_recorder.recording())
            return RemoteAnswer::done(QStringLiteral("正在录音到：") + m_recorder.path());
        return {};
    }
    case RemoteCommand::Sleep:
        sleepAfter(request.minutes);
        break;
    case RemoteCommand::FavoritesChanged:
        m_core.favoritesRewritten();
        break;
    case RemoteCommand::ImportFavorites: {
        // Merged here, between the player's own writes of the page (an add,
        // 整理收藏), never beside them.
        const ImportResult result = mergeImported(m_core.favorites(), request.imported);
        // Only an import that added entries makes the core show the page again.
        if (result.imported > 0)
            m_core.favoritesRewritten();
        if (!result.error.isEmpty())
            return importSummary(result);
        return RemoteAnswer::done(importSummary(result));
    }
    }
    return {};
}

void PlayerTools::sleepAfter(int minutes)
{
    m_sleep.start(minutes);
}

void PlayerTools::toggleRecording()
{
    // The recording is named after curName, or after shoutinging when curName is empty.
    m_recorder.toggle(m_core.state().curName.isEmpty() ? m_core.state().shoutinging : m_core.state().curName);
}

void PlayerTools::setEvenLoudness(bool on)
{
    // Setting the same value again writes nothing and emits no signal.
    if (on == m_evenLoudness)
        return;
    m_evenLoudness = on;
    m_player.setEvenLoudness(on);
    m_settings.setValue(settings::kEvenLoudness, on);
    emit changed();
}

QStringList PlayerTools::statusLines() const
{
    QStringList lines;
    // For example, a recording 65 seconds in with the sleep timer running gives two lines: "录音中
    // 01:05", then the sleep text.
    if (m_recorder.recording())
        lines << m_recorder.text();
    else if (!m_lastSaved.isEmpty())
        lines << QStringLiteral("录音已保存：") + m_lastSaved;
    if (m_sleep.running())
        lines << m_sleep.text();
    return lines;
}

void PlayerTools::stopForExit()
{
    m_sleep.cancel();
    m_recorder.stop();
}

void PlayerTools::coreChanged()
{
    // The stop button was pressed (by the user, the desktop or a command):
    // the sleep timer has nothing left to do.
    const bool stopVisible = m_core.state().stopVisible;
    // Only a change from shown to hidden cancels, so a stop button that was already hidden cancels
    // nothing.
    if (m_wasStopVisible && !stopVisible)
        m_sleep.cancel();
    m_wasStopVisible = stopVisible;
}

} // namespace tonebird

#include "moc_playertools.cpp"
