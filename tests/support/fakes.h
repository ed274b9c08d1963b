#pragma once

#include "core/services/desktop.h"
#include "core/services/mediaplayer.h"
#include "core/services/trayicon.h"
#include "core/services/webview.h"

#include <QList>
#include <QStringList>

#include <deque>
#include <functional>

namespace tonebird {

// Records what the program asks of the view; tests raise its events.
class FakeWebView final : public WebView {
    Q_OBJECT
public:
    using WebView::WebView;
    void Navigate(const QString &address) override;
    void setVisible(bool visible) override { m_visible = visible; }
    bool isVisible() const override { return m_visible; }
    QString currentAddress() const override { return navigations.isEmpty() ? QString() : navigations.last(); }
    void setSuspended(bool on) override { suspended = on; }

    // A title set by the page shown now (the last one navigated to).
    void raiseTitle(const QString &title) { emit TitleChange(title, pageAddress()); }
    // A title set by the page at `page`.
    void raiseTitleFrom(const QString &title, const QString &page) { emit TitleChange(title, page); }
    // The last navigation as a page address: a plain path becomes a file URL.
    QString pageAddress() const;
    void finishLoad() { emit DownloadComplete(); }

    QStringList navigations;
    // The page shown before any navigation.
    QString firstPage;
    bool suspended = false;

private:
    bool m_visible = true;
};

// Records calls in order ("stop", "url:X", "play", "volume:N").
class FakeMediaPlayer final : public MediaPlayer {
    Q_OBJECT
public:
    using MediaPlayer::MediaPlayer;
    void setURL(const QString &url) override;
    QString URL() const override { return m_url; }
    void play() override;
    void stop() override;
    PlaybackState state() const override { return playbackState; }
    int bufferingPercent() const override { return buffering; }
    double position() const override { return positionSeconds; }
    QString nowPlaying() const override { return streamTitle; }
    void setVolume(int volume) override;
    int volume() const override { return m_volume; }
    QString audioCodec() const override { return codec; }
    FailureCause failureCause() const override { return cause; }
    QString failureDetail() const override { return causeDetail; }
    bool startRecording(const QString &path) override;
    void stopRecording() override;

    QStringList calls;
    QString codec;           // what audioCodec() says
    bool canRecord = true;   // what startRecording() gives
    QString recordingTo;     // the file being recorded into, "" when none
    QByteArray recorded;     // what a started recording writes into its file (none: an empty file)
    PlaybackState playbackState = PlaybackState::Idle;
    int buffering = 0;
    double positionSeconds = -1;
    QString streamTitle;
    FailureCause cause = FailureCause::None;
    QString causeDetail;

private:
    QString m_url;
    int m_volume = 50;
};

// Message boxes answered from a queue (OK when it runs dry).
class FakeDesktop final : public Desktop {
public:
    struct Box {
        QString text;
        QString title;
        BoxStyle style;
    };

    int messageBox(const QString &text, const QString &title, BoxStyle style) override;
    void openSite() override { ++siteOpened; }
    void putNotTopmost() override
    {
        events.append(QStringLiteral("raise"));
        if (onRaise)
            onRaise();
    }

    std::deque<int> answers;
    // Called at each raise, to look at the window as it is then.
    std::function<void()> onRaise;
    // Called once, while the next box is open (as a modal loop would run it).
    std::function<void()> whileOpen;
    QList<Box> boxes;
    QStringList events; // "raise" and "box:<title>" in order
    int siteOpened = 0;
};

class FakeTrayIcon final : public TrayIcon {
    Q_OBJECT
public:
    using TrayIcon::TrayIcon;
    bool add() override;
    void remove() override { m_added = false; }
    bool isAdded() const override { return m_added; }
    QString tip() const override { return QStringLiteral("TONEBIRD 网络收音机"); }
    bool hostAvailable() const override { return host; }

    void press(int buttons, QPoint at = {}) { emit pressed(buttons, at); }
    // The notification area goes away or comes back, as a panel that ends or
    // restarts.
    void setHost(bool available)
    {
        host = available;
        emit hostChanged(available);
    }

    bool host = true;
    int addCount = 0;

private:
    bool m_added = false;
};

} // namespace tonebird
