#pragma once

#include "core/services/mediaplayer.h"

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
    double position() const override;
    QString nowPlaying() const override;
    void setVolume(int volume) override;
    int volume() const override;

    // A property read straight from the engine, for tests and benchmarks
    // ("" if unavailable).
    QString engineProperty(const char *name) const;
    // An engine option set straight, for tests and benchmarks (false if the
    // engine refused it).
    bool setEngineOption(const char *name, const char *value);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tonebird
