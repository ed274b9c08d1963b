#pragma once

#include "core/services/webview.h"
#include "platform/linkchannel.h"
#include "skin/layout.h"
#include "windows/player/playershell.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QTimer>

#include <deque>

class QProcess;

namespace tonebird {

class QtDesktop;

// The page view as the player's core sees it while the view lives in the
// window process: commands go across the link (or wait for the next
// window), and the titles its pages set come back.
class RemoteWebView final : public WebView {
    Q_OBJECT
public:
    void Navigate(const QString &address) override;
    void setVisible(bool visible) override;
    bool isVisible() const override { return m_visible; }
    QString currentAddress() const override { return m_address; }
    // The window process comes and goes instead.
    void setSuspended(bool) override {}

    void setLink(LinkChannel *link) { m_link = link; }
    // A title a page of the window process set.
    void pageTitle(const QString &title, const QString &page) { emit TitleChange(title, page); }

private:
    QPointer<LinkChannel> m_link;
    QString m_address;
    bool m_visible = true;
};

// The window process, seen from the player process: started when the window
// is to be shown, told what to draw, and ended a few seconds after the
// window hides to the tray. It is linked by a socket pair that it inherits
// and nothing else can reach; it ends with the player. A window process that
// dies leaves the music playing; the next show starts a new one.
class WindowHost final : public QObject, public WindowPort {
    Q_OBJECT
public:
    static constexpr int kEndDelayMs = 3000;
    static constexpr int kKillDelayMs = 3000;
    // A window told to show that has not answered by then, or a new one
    // that has not greeted, is hung: it is ended and a new one shown.
    static constexpr int kAnswerMs = 5000;
    // Commands of the window (presses, titles, stations to add) waiting to
    // be handled: as many as a page's titles; a window that floods loses
    // the oldest.
    static constexpr std::size_t kMaxWaiting = 8;
    // New windows in a short time, after the last one died or hung: then
    // no more until the user asks for the window.
    static constexpr int kMaxRestarts = 3;
    static constexpr int kRestartWindowMs = 30000;

    // `program` is the window process's executable; `arguments` go to each
    // one started (--no-sandbox).
    WindowHost(QString program, QStringList arguments, QObject *parent = nullptr);
    ~WindowHost() override;

    RemoteWebView &view() { return m_view; }
    // Whether the window keeps a taskbar entry, as far as the player can
    // tell before its side is made (no notification area to hide to: it
    // does); attach() settles it. A new window shows once it knows.
    void expectTaskbarEntry(bool entry);
    // The player's side and its boxes; before the first window is shown.
    void attach(PlayerShell &shell, QtDesktop &desktop, QStringList allowedFolders);

    // Starts a window process now, shown.
    bool start();
    bool isRunning() const;
    qint64 windowPid() const;

    void show() override;
    void hideToTray(bool trayThere) override;
    void trayHostChanged(bool available) override;
    void putNotTopmost() override;
    void unload() override;

signals:
    // A window process greeted the player (tests and benchmarks wait for it).
    void windowLinked();
    // The window process ended, as asked or not.
    void windowEnded();

private:
    void greeted();
    void received(const link::Message &message);
    void handle(const link::ToPlayer &command);
    void handleWaiting();
    void ended();
    void replaceHung(const char *why);
    bool mayRestart();
    template <typename Typed> void send(const Typed &message)
    {
        if (m_link && m_link->isGreeted())
            m_link->send(message);
    }
    void sendState();
    void sendPreload();
    void endWindow();

    QString m_program;
    QStringList m_arguments;
    RemoteWebView m_view;
    PlayerShell *m_shell = nullptr;
    QtDesktop *m_desktop = nullptr;
    QStringList m_folders;

    QProcess *m_process = nullptr;
    LinkChannel *m_link = nullptr;
    QTimer m_endTimer;
    QTimer m_killTimer;
    QTimer m_answerTimer;
    QTimer m_greetTimer;
    std::deque<link::ToPlayer> m_waiting;
    bool m_handlingQueued = false;
    QPoint m_place;
    QSize m_frameSize = layout::main::kSize;
    bool m_wantShown = false;
    bool m_taskbar = false;
    bool m_taskbarKnown = false; // expected or settled
    bool m_quitting = false;
    bool m_showAfterEnd = false; // shown while the last window was ending
    bool m_replacing = false;    // the last window hung: a new one replaces it
    bool m_preloadSent = false;  // to this window process
    std::optional<link::StateMessage> m_stateSent;
    int m_restarts = 0;
    QElapsedTimer m_sinceRestart;
};

} // namespace tonebird
