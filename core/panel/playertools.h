#pragma once

#include "core/panel/recorder.h"
#include "core/panel/remotecommand.h"
#include "core/panel/sleeptimer.h"
#include "core/settings/settings.h"

#include <QObject>
#include <QString>

namespace tonebird {

class Desktop;
class MediaPlayer;
class PlayerCore;

// What the player does beside its panel: the sleep timer, recording, even
// loudness, and the commands of a later start. Every one of them goes
// through the core's own handlers, so they work with no window at all.
class PlayerTools final : public QObject {
    Q_OBJECT
public:
    // `musicFolder`: where recordings go. `settings`: where even loudness
    // is remembered.
    PlayerTools(PlayerCore &core, MediaPlayer &player, Desktop &desktop, QString musicFolder,
                SettingsFile settings, QObject *parent = nullptr);
    ~PlayerTools() override;

    // A later start's command (not Show, which the window answers). Opens
    // no box: why it failed is returned for the later start to print ("" when
    // it was carried out).
    // The answer to Record names the file.
    RemoteAnswer handle(const RemoteRequest &request);

    // 0 cancels.
    void sleepAfter(int minutes);
    void toggleRecording();
    void setEvenLoudness(bool on);

    bool evenLoudness() const { return m_evenLoudness; }
    const SleepTimer &sleepTimer() const { return m_sleep; }
    const Recorder &recorder() const { return m_recorder; }
    // The lines the tray tooltip adds: the recording, or where the last one
    // was saved; the time left.
    QStringList statusLines() const;
    // The program ends: the recording's file is closed.
    void stopForExit();

signals:
    // The sleep timer, the recording or even loudness changed.
    void changed();
    // A recording ended; its file, tagged, is at `path`.
    void recordingSaved(const QString &path);

private:
    void coreChanged();

    PlayerCore &m_core;
    MediaPlayer &m_player;
    Desktop &m_desktop;
    SettingsFile m_settings;
    SleepTimer m_sleep;
    Recorder m_recorder;
    bool m_evenLoudness = false;
    bool m_wasStopVisible = false;
    // A later start's command is being carried out: a failure is its answer.
    bool m_answering = false;
    QString m_failure;
    QString m_lastSaved;
};

} // namespace tonebird
