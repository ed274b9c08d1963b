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
    QString status() const override;
    QString currentPositionString() const override;
    void setVolume(int volume) override;
    int volume() const override;

private:
    friend class MpvPlayerTest;

    // "mm:ss", minutes unbounded, whole seconds truncated.
    static QString formatPosition(double seconds);
    // A property read straight from the engine, for tests ("" if unavailable).
    QString engineProperty(const char *name) const;

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tonebird
