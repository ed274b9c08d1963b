#pragma once

#include <QObject>
#include <QString>

namespace tonebird {

// The hidden player behind the main window. It plays one station address at a
// time and answers with two short texts that the panel shows as they are.
class MediaPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MediaPlayer() override = default;

    // The address to open. Setting it does not start playback by itself.
    virtual void setURL(const QString &url) = 0;
    virtual QString URL() const = 0;

    // Plays the current URL, also again after a stop.
    virtual void play() = 0;
    // Stops playback and keeps the URL.
    virtual void stop() = 0;

    // A short Chinese text that fits the 49-pixel status label:
    // "" idle, "连接中", "缓冲 45%", "播放中", "重连中", "已停止", "播放失败".
    virtual QString status() const = 0;
    // "mm:ss" while a station is loaded, "" while idle.
    virtual QString currentPositionString() const = 0;

    // 0 to 100.
    virtual void setVolume(int volume) = 0;
    virtual int volume() const = 0;

signals:
    // Something the texts above show may have changed.
    void changed();
};

} // namespace tonebird
