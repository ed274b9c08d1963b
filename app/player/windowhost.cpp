#include "app/player/windowhost.h"

#include "core/logging.h"
#include "core/link/message.h"
#include "core/panel/playercore.h"
#include "platform/linkchannel.h"
#include "platform/player/qtdesktop.h"
#include "skin/layout.h"

#include <QProcess>

#include <algorithm>
#include <optional>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace tonebird {

void RemoteWebView::Navigate(const QString &address)
{
    m_address = address;
    if (m_link)
        m_link->send(link::NavigateMessage{address});
}

void RemoteWebView::setVisible(bool visible)
{
    m_visible = visible;
    if (m_link)
        m_link->send(link::PageVisibleMessage{visible});
}

WindowHost::WindowHost(QString program, QStringList arguments, QObject *parent)
    : QObject(parent), m_program(std::move(program)), m_arguments(std::move(arguments)),
      m_place(layout::main::kScreenPos)
{
    m_endTimer.setSingleShot(true);
    m_endTimer.setInterval(kEndDelayMs);
    connect(&m_endTimer, &QTimer::timeout, this, &WindowHost::endWindow);
    m_killTimer.setSingleShot(true);
    m_killTimer.setInterval(kKillDelayMs);
    m_answerTimer.setSingleShot(true);
    m_answerTimer.setInterval(kAnswerMs);
    connect(&m_answerTimer, &QTimer::timeout, this, [this] { replaceHung("does not answer"); });
    m_greetTimer.setSingleShot(true);
    m_greetTimer.setInterval(kAnswerMs);
    connect(&m_greetTimer, &QTimer::timeout, this, [this] {
        if (!m_link || !m_link->isGreeted())
            replaceHung("has not greeted");
    });
    connect(&m_killTimer, &QTimer::timeout, this, [this] {
        if (isRunning()) {
            qCWarning(lcWindow) << "the window process did not end when asked: killed";
            m_process->kill();
        }
    });
}

WindowHost::~WindowHost()
{
    if (m_link) {
        m_link->disconnect(this);
        m_link->flush();
    }
    if (m_process) {
        m_process->disconnect(this);
        // Told to unload as the program ends: a moment to do so, then it is
        // ended all the same.
        if (m_process->state() != QProcess::NotRunning && !m_process->waitForFinished(1000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
}

void WindowHost::expectTaskbarEntry(bool entry)
{
    m_taskbar = entry;
    m_taskbarKnown = true;
    send(link::TaskbarMessage{m_taskbar});
}

void WindowHost::attach(PlayerShell &shell, QtDesktop &desktop, QStringList allowedFolders)
{
    m_shell = &shell;
    m_desktop = &desktop;
    m_folders = std::move(allowedFolders);
    const std::optional<bool> expected = m_taskbarKnown ? std::optional(m_taskbar) : std::nullopt;
    m_taskbar = !shell.trayThere();
    m_taskbarKnown = true;
    qCDebug(lcWindow) << "the player is ready for its window";
    connect(&shell.core(), &Panel::changed, this, &WindowHost::sendState);
    // The window may have started before the tray was asked for.
    if (expected != m_taskbar)
        send(link::TaskbarMessage{m_taskbar});
    sendPreload();
    desktop.setRaise([this] { putNotTopmost(); });
}

bool WindowHost::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 WindowHost::windowPid() const
{
    return isRunning() ? m_process->processId() : 0;
}

bool WindowHost::start()
{
    if (isRunning())
        return true;
    const SocketPair pair = makeSocketPair();
    if (pair.ours < 0) {
        qCWarning(lcWindow) << "no socket pair for the window process";
        return false;
    }
    m_wantShown = true;
    m_stateSent.reset();
    m_preloadSent = false;
    m_waiting.clear();
    m_process = new QProcess(this);
    m_process->setProgram(m_program);
    QStringList arguments = m_arguments;
    arguments << QStringLiteral("--link-fd") << QString::number(pair.theirs) << QStringLiteral("--at")
              << QStringLiteral("%1,%2").arg(m_place.x()).arg(m_place.y());
    // Said at once when known: the window then shows as soon as it is drawn.
    if (m_taskbar)
        arguments << QStringLiteral("--taskbar");
    else if (m_taskbarKnown)
        arguments << QStringLiteral("--tray");
    m_process->setArguments(arguments);
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    m_process->setStandardInputFile(QProcess::nullDevice());
    const pid_t player = ::getpid();
    const int theirs = pair.theirs;
    // In the child, before it runs the window program: only its end of the
    // pair passes, and it ends when the player does, however the player ends.
    m_process->setChildProcessModifier([theirs, player] {
        keepOnExec(theirs);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != player)
            ::_exit(1);
    });
    connect(m_process, &QProcess::finished, this, &WindowHost::ended);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            qCWarning(lcWindow) << "the window process could not start:" << m_process->errorString();
            ended();
        }
    });
    m_process->start();
    qCDebug(lcWindow) << "the window process is started";
    ::close(pair.theirs);

    m_link = new LinkChannel(pair.ours, LinkChannel::Peer::Window, this);
    m_greetTimer.start();
    connect(m_link, &LinkChannel::greeted, this, &WindowHost::greeted);
    connect(m_link, &LinkChannel::received, this, &WindowHost::received);
    connect(m_link, &LinkChannel::closed, this, [this] {
        // A window that stops taking what it is sent, or breaks the
        // protocol, is ended.
        if (isRunning())
            m_process->kill();
    });
    return true;
}

void WindowHost::greeted()
{
    m_greetTimer.stop();
    m_view.setLink(m_link);
    for (const QString &folder : std::as_const(m_folders))
        send(link::AllowFolderMessage{folder});
    if (m_taskbarKnown)
        send(link::TaskbarMessage{m_taskbar});
    sendState();
    send(link::PageVisibleMessage{m_view.isVisible()});
    if (!m_view.currentAddress().isEmpty())
        send(link::NavigateMessage{m_view.currentAddress()});
    else
        sendPreload();
    if (!m_wantShown)
        send(link::HideMessage{true});
    emit windowLinked();
}

void WindowHost::received(const link::Message &m)
{
    if (!m_shell)
        return;
    std::optional<link::ToPlayer> command = link::decodeToPlayer(m);
    if (!command)
        return; // the link lets through only what decodes
    // What may open a box (a press, a page's title, a station to add) is
    // handled from the event loop, one at a time, never inside the link's
    // reading; the rest at once.
    const bool waits = std::holds_alternative<link::PressMessage>(*command)
                       || std::holds_alternative<link::TitleMessage>(*command)
                       || std::holds_alternative<link::AddStationMessage>(*command)
                       || std::holds_alternative<link::BackgroundMessage>(*command);
    if (!waits) {
        handle(*command);
        return;
    }
    if (std::holds_alternative<link::TitleMessage>(*command))
        qCDebug(lcLink) << "a page title came";
    if (std::holds_alternative<link::AddStationMessage>(*command)) {
        // One station at a time, as the add dialog asks: another one while
        // one waits is not saved.
        const auto isAdd = [](const link::ToPlayer &c) { return std::holds_alternative<link::AddStationMessage>(c); };
        if (std::any_of(m_waiting.begin(), m_waiting.end(), isAdd)) {
            m_link->send(link::AddDoneMessage{false});
            return;
        }
    }
    if (m_waiting.size() >= kMaxWaiting) {
        if (std::holds_alternative<link::AddStationMessage>(m_waiting.front()))
            m_link->send(link::AddDoneMessage{false});
        m_waiting.pop_front();
    }
    m_waiting.push_back(std::move(*command));
    if (!m_handlingQueued) {
        m_handlingQueued = true;
        QMetaObject::invokeMethod(this, &WindowHost::handleWaiting, Qt::QueuedConnection);
    }
}

void WindowHost::handleWaiting()
{
    m_handlingQueued = false;
    if (m_waiting.empty())
        return;
    const link::ToPlayer next = std::move(m_waiting.front());
    m_waiting.pop_front();
    // The rest on a later turn of the event loop (or of the loop of a box
    // this one opens).
    if (!m_waiting.empty()) {
        m_handlingQueued = true;
        QMetaObject::invokeMethod(this, &WindowHost::handleWaiting, Qt::QueuedConnection);
    }
    handle(next);
}

void WindowHost::handle(const link::ToPlayer &command)
{
    if (!m_shell)
        return;
    PlayerCore &core = m_shell->core();
    std::visit(link::Overloaded{
                   [&](const link::PressMessage &m) { core.press(m.control); },
                   [&](const link::TitleMessage &m) { m_view.pageTitle(m.title, m.pageAddress); },
                   [&](const link::BackgroundMessage &m) { core.backgroundPress(m.buttons, m.at); },
                   [&](const link::AddStationMessage &m) {
                       QPointer<LinkChannel> link = m_link;
                       core.addStation(m.name, m.address, [link](bool saved) {
                           if (link)
                               link->send(link::AddDoneMessage{saved});
                       });
                   },
                   [&](const link::ModalMessage &m) {
                       m_desktop->setForeignModal(m.open);
                       // Titles that waited for the dialog, from the event loop.
                       if (!m.open)
                           QMetaObject::invokeMethod(&core, &PlayerCore::handleWaitingTitles, Qt::QueuedConnection);
                   },
                   [&](const link::PlacedMessage &m) {
                       // Where the next window opens, and where boxes open meanwhile.
                       m_place = m.frame.topLeft();
                       m_frameSize = m.frame.size();
                       m_desktop->setForeignPlace(m.shown ? std::optional(m.frame) : std::nullopt);
                   },
                   [&](const link::WindowIdMessage &m) {
                       // Said by a window each time it shows.
                       m_answerTimer.stop();
                       m_desktop->setForeignWindow(static_cast<quintptr>(m.id));
                       m_desktop->setForeignPlace(QRect(m_place, m_frameSize));
                   },
                   [&](const link::ClosedMessage &) { m_shell->quit(); },
               },
               command);
}

void WindowHost::replaceHung(const char *why)
{
    if (!isRunning())
        return;
    qCWarning(lcWindow) << "the window process" << why << "within" << kAnswerMs << "ms: it is ended";
    m_replacing = true;
    m_showAfterEnd = m_showAfterEnd || m_wantShown;
    m_wantShown = false;
    m_process->kill();
}

bool WindowHost::mayRestart()
{
    if (!m_sinceRestart.isValid() || m_sinceRestart.elapsed() > kRestartWindowMs) {
        m_sinceRestart.start();
        m_restarts = 0;
    }
    if (m_restarts++ < kMaxRestarts)
        return true;
    qCWarning(lcWindow) << "the window process failed" << kMaxRestarts << "times in" << kRestartWindowMs / 1000
                        << "s: no new one is started until the window is asked for";
    return false;
}

void WindowHost::ended()
{
    if (!m_process)
        return;
    const bool asked = !m_wantShown || m_quitting;
    m_endTimer.stop();
    m_killTimer.stop();
    m_answerTimer.stop();
    m_greetTimer.stop();
    m_waiting.clear();
    m_view.setLink(nullptr);
    if (m_link) {
        m_link->disconnect(this);
        m_link->deleteLater();
        m_link = nullptr;
    }
    m_process->disconnect(this);
    m_process->deleteLater();
    m_process = nullptr;
    if (m_desktop) {
        m_desktop->setForeignModal(false);
        m_desktop->setForeignWindow(0);
        m_desktop->setForeignPlace(std::nullopt);
    }
    if (!asked)
        qCWarning(lcWindow) << "the window process ended by itself; the player plays on";
    m_wantShown = false;
    const bool replacing = std::exchange(m_replacing, false);
    emit windowEnded();
    if (std::exchange(m_showAfterEnd, false) && !m_quitting) {
        // A hung window's successor counts as a restart; a show while the
        // last window was ending does not.
        if (!replacing || mayRestart())
            start();
        return;
    }
    // Without a tray there is no way back to a window that died: it comes
    // back at once, a few times.
    if (!asked && m_shell && !m_shell->trayThere() && mayRestart()) {
        m_taskbar = true;
        start();
    }
}

void WindowHost::sendState()
{
    if (!m_link || !m_link->isGreeted() || !m_shell)
        return;
    const PlayerCore &core = m_shell->core();
    const link::StateMessage state = link::StateMessage::of(core.state(), core.stationToolTip());
    if (m_stateSent == state)
        return;
    m_stateSent = state;
    send(state);
}

// Before the start-up ticker asks for the catalogue, the window may load it
// out of sight: it then shows at once when the ticker reveals it. What the
// page does (its titles, its load) reaches the player only once the ticker
// has asked for it, as if it had been loaded then.
void WindowHost::sendPreload()
{
    if (m_preloadSent || !m_shell || !m_link || !m_link->isGreeted() || !m_view.currentAddress().isEmpty())
        return;
    m_preloadSent = true;
    send(link::PreloadMessage{m_shell->core().state().homeUrl});
}

void WindowHost::endWindow()
{
    if (!isRunning())
        return;
    send(link::UnloadMessage{});
    m_killTimer.start();
}

void WindowHost::show()
{
    m_endTimer.stop();
    if (m_killTimer.isActive()) {
        // Told to end already: a new window follows it.
        m_showAfterEnd = true;
        return;
    }
    m_wantShown = true;
    if (isRunning()) {
        send(link::ShowMessage{});
        if (!m_answerTimer.isActive())
            m_answerTimer.start();
    } else {
        start();
    }
}

void WindowHost::hideToTray(bool trayThere)
{
    // Hidden or minimised: boxes open on the primary screen until it shows.
    if (m_desktop)
        m_desktop->setForeignPlace(std::nullopt);
    m_taskbar = !trayThere;
    send(link::HideMessage{trayThere});
    if (trayThere) {
        m_wantShown = false;
        m_endTimer.start();
    }
}

void WindowHost::trayHostChanged(bool available)
{
    if (!available)
        m_taskbar = true;
    if (isRunning() && m_wantShown) {
        send(link::TrayHostMessage{available});
        return;
    }
    // Hidden to a tray that is gone: the window comes back, with a taskbar
    // entry to come back by.
    if (!available && !m_quitting) {
        if (isRunning()) {
            m_endTimer.stop();
            m_killTimer.stop();
            m_wantShown = true;
            send(link::TrayHostMessage{false});
        } else {
            start();
        }
    }
}

void WindowHost::putNotTopmost()
{
    send(link::RaiseMessage{});
}

void WindowHost::unload()
{
    m_quitting = true;
    m_endTimer.stop();
    send(link::UnloadMessage{});
    if (m_link)
        m_link->flush();
}

} // namespace tonebird
