#pragma once

#include "core/engine/reconnectladder.h"
#include "core/engine/streamtitle.h"
#include "core/services/mediaplayer.h"

#include <chrono>
#include <memory>

namespace tonebird {

// The player over libmpv. Never shows video. Create it after the
// application object (libmpv needs the C numeric locale).
class MpvPlayer final : public MediaPlayer {
    Q_OBJECT
public:
    explicit MpvPlayer(QObject *parent = nullptr);
    ~MpvPlayer() override;

    void setURL(const QString &url) override;
    QString URL() const override;
    void play() override;
    void stop() override;
    PlaybackState state() const override;
    int bufferingPercent() const override;
    FailureCause failureCause() const override;
    QString failureDetail() const override;
    double position() const override;
    QString nowPlaying() const override;
    void setVolume(int volume) override;
    int volume() const override;
    QString audioCodec() const override;
    bool startRecording(const QString &path) override;
    void stopRecording() override;
    void setEvenLoudness(bool on) override;

    // A property read straight from the engine, for tests and benchmarks
    // ("" if unavailable).
    QString engineProperty(const char *name) const;
    // An engine option set straight, for tests and benchmarks (false if the
    // engine refused it).
    bool setEngineOption(const char *name, const char *value);
    // How long a station may take to give its first sound, and how long one
    // that played may then buffer before it counts as dropped; for tests
    // (30 s unless set).
    void setTuneInLimit(std::chrono::milliseconds limit);
    // The reconnect ladder's steps, for tests (ReconnectSteps::fromEnvironment()
    // unless set).
    void setReconnectSteps(ReconnectSteps steps);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};


} // namespace tonebird
