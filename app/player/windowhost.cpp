#include "app/player/windowhost.h"

#include "core/logging.h"
#include "core/link/message.h"
#include "core/panel/playercore.h"
#include "platform/linkchannel.h"
#include "platform/player/qtdesktop.h"
#include "skin/layout.h"

#include <QProcess>

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace tonebird {

namespace {

// Restarts of a window that died while it was the only way back (no tray):
// a few in a short time, then it stays down rather than loop.
constexpr int kMaxRestarts = 3;
constexpr int kRestartWindowMs = 30000;

// A screen coordinate from the window, kept to a sane range.
int coordinate(qint64 value)
{
    return static_cast<int>(std::clamp<qint64>(value, -100000, 100000));
}

link::Message message(link::Kind kind, QList<QString> texts = {}, QList<qint64> numbers = {})
{
    return {kind, std::move(texts), std::move(numbers)};
}

} // namespace

void RemoteWebView::Navigate(const QString &address)
{
    m_address = address;
    if (m_link)
        m_link->send(message(link::Kind::Navigate, {address.left(link::kMaxText)}));
}

void RemoteWebView::setVisible(bool visible)
{
    m_visible = visible;
    if (m_link)
        m_link->send(message(link::Kind::PageVisible, {}, {visible ? 1 : 0}));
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
    connect(&m_answerTimer, &QTimer::timeout, this, [this] {
        if (!isRunning())
            return;
        qCWarning(lcWindow) << "the window process does not answer: a new one is started";
        m_showAfterEnd = true;
        m_wantShown = false;
        m_process->kill();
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

void WindowHost::attach(PlayerShell &shell, QtDesktop &desktop, QStringList allowedFolders)
{
    m_shell = &shell;
    m_desktop = &desktop;
    m_folders = std::move(allowedFolders);
    m_taskbar = !shell.trayThere();
    connect(&shell.core(), &Panel::changed, this, &WindowHost::sendState);
    // The window may have started before the tray was asked for.
    send(message(link::Kind::Taskbar, {}, {m_taskbar ? 1 : 0}));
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
    m_stateSent.clear();
    m_textsSent.clear();
    m_process = new QProcess(this);
    m_process->setProgram(m_program);
    QStringList arguments = m_arguments;
    arguments << QStringLiteral("--link-fd") << QString::number(pair.theirs) << QStringLiteral("--at")
              << QStringLiteral("%1,%2").arg(m_place.x()).arg(m_place.y());
    if (m_taskbar)
        arguments << QStringLiteral("--taskbar");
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
    ::close(pair.theirs);

    m_link = new LinkChannel(pair.ours, this);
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
    m_view.setLink(m_link);
    for (const QString &folder : std::as_const(m_folders))
        send(message(link::Kind::AllowFolder, {folder.left(link::kMaxText)}));
    if (m_shell)
        send(message(link::Kind::Taskbar, {}, {m_taskbar ? 1 : 0}));
    sendState();
    send(message(link::Kind::PageVisible, {}, {m_view.isVisible() ? 1 : 0}));
    if (!m_view.currentAddress().isEmpty())
        send(message(link::Kind::Navigate, {m_view.currentAddress().left(link::kMaxText)}));
    if (!m_wantShown)
        send(message(link::Kind::Hide, {}, {1}));
    emit windowLinked();
}

void WindowHost::received(const link::Message &m)
{
    if (!m_shell)
        return;
    PlayerCore &core = m_shell->core();
    const auto number = [&m](int i) { return m.numbers.at(i); };
    switch (m.kind) {
    case link::Kind::Press:
        if (number(0) >= 0 && number(0) < kControlCount)
            core.press(static_cast<Control>(number(0)));
        break;
    case link::Kind::Title:
        m_view.pageTitle(m.texts.at(0), m.texts.at(1));
        break;
    case link::Kind::Background:
        if (number(0) == 1 || number(0) == 2)
            core.backgroundPress(int(number(0)), QPoint(coordinate(number(1)), coordinate(number(2))));
        break;
    case link::Kind::AddStation: {
        QPointer<LinkChannel> link = m_link;
        core.addStation(m.texts.at(0), m.texts.at(1), [link](bool saved) {
            if (link)
                link->send(message(link::Kind::AddDone, {}, {saved ? 1 : 0}));
        });
        break;
    }
    case link::Kind::Modal:
        m_desktop->setForeignModal(number(0) != 0);
        if (number(0) == 0)
            core.handleWaitingTitles();
        break;
    case link::Kind::Placed:
        m_place = QPoint(coordinate(number(0)), coordinate(number(1)));
        m_desktop->setForeignGeometry(QRect(m_place, layout::main::kSize));
        break;
    case link::Kind::WindowId:
        // Said by a window each time it shows.
        m_answerTimer.stop();
        m_desktop->setForeignWindow(static_cast<quintptr>(number(0)));
        m_desktop->setForeignGeometry(QRect(m_place, layout::main::kSize));
        break;
    case link::Kind::Closed:
        m_shell->quit();
        break;
    default:
        qCWarning(lcWindow) << "refused a message the window does not send:" << int(m.kind);
        break;
    }
}

void WindowHost::ended()
{
    if (!m_process)
        return;
    const bool asked = !m_wantShown || m_quitting;
    m_endTimer.stop();
    m_killTimer.stop();
    m_answerTimer.stop();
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
    }
    if (!asked)
        qCWarning(lcWindow) << "the window process ended by itself; the player plays on";
    m_wantShown = false;
    emit windowEnded();
    if (std::exchange(m_showAfterEnd, false) && !m_quitting) {
        start();
        return;
    }
    // Without a tray there is no way back to a window that died: it comes
    // back at once, a few times.
    if (!asked && m_shell && !m_shell->trayThere()) {
        if (!m_sinceRestart.isValid() || m_sinceRestart.elapsed() > kRestartWindowMs) {
            m_sinceRestart.start();
            m_restarts = 0;
        }
        if (m_restarts++ < kMaxRestarts) {
            m_taskbar = true;
            start();
        }
    }
}

void WindowHost::send(const link::Message &m)
{
    if (m_link && m_link->isGreeted())
        m_link->send(m);
}

void WindowHost::sendState()
{
    if (!m_link || !m_link->isGreeted() || !m_shell)
        return;
    const PlayerCore &core = m_shell->core();
    const link::Message state = link::stateMessage(core.state(), core.stationToolTip());
    if (state.texts == m_textsSent && state.numbers == m_stateSent)
        return;
    m_textsSent = state.texts;
    m_stateSent = state.numbers;
    send(state);
}

void WindowHost::endWindow()
{
    if (!isRunning())
        return;
    send(message(link::Kind::Unload));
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
        send(message(link::Kind::Show));
        if (!m_answerTimer.isActive())
            m_answerTimer.start();
    } else {
        start();
    }
}

void WindowHost::hideToTray(bool trayThere)
{
    m_taskbar = !trayThere;
    send(message(link::Kind::Hide, {}, {trayThere ? 1 : 0}));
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
        send(message(link::Kind::TrayHost, {}, {available ? 1 : 0}));
        return;
    }
    // Hidden to a tray that is gone: the window comes back, with a taskbar
    // entry to come back by.
    if (!available && !m_quitting) {
        if (isRunning()) {
            m_endTimer.stop();
            m_killTimer.stop();
            m_wantShown = true;
            send(message(link::Kind::TrayHost, {}, {0}));
        } else {
            start();
        }
    }
}

void WindowHost::putNotTopmost()
{
    send(message(link::Kind::Raise));
}

void WindowHost::unload()
{
    m_quitting = true;
    m_endTimer.stop();
    send(message(link::Kind::Unload));
    if (m_link)
        m_link->flush();
}

} // namespace tonebird
