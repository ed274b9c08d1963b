/*
 * Turns SIGTERM and SIGINT into quitRequested on the event loop through a socket pair. The
 * constructor makes the pair, claims the global write end so only one object's handler writes,
 * watches the read end with a QSocketNotifier and then installs the handler, keeping the old
 * actions. The handler writes the signal's number as one byte, and readSignals drains the bytes
 * and emits once for each. The destructor puts the old handlers back before it releases the write
 * end and closes the pair.
 */
#include "platform/player/quitsignals.h"

#include "core/logging.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace tonebird {

namespace {

constexpr std::array<int, 2> kSignals{SIGTERM, SIGINT};

// The handler's end of the socket pair; -1 while no object listens.
std::atomic<int> g_writeEnd{-1};

// Async-signal-safe: one write of one byte, errno kept as it was.
extern "C" void onQuitSignal(int signalNumber)
{
    const int saved = errno;
    const int fd = g_writeEnd.load();
    if (fd >= 0) {
        // A signal number fits in one byte, so SIGTERM (15) arrives as the byte 15.
        const auto byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
    // Non-blocking, so a full buffer makes the handler's write fail instead of hanging inside a
    // signal handler, and the read loop ends on EAGAIN instead of waiting.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_fds) != 0) {
        qCWarning(lcDesktop) << "cannot handle SIGTERM and SIGINT: no socket pair";
        m_fds[0] = m_fds[1] = -1;
        return;
    }
    int expected = -1;
    // This claims the global only while it is still -1; a second object sees another fd, gives up
    // and stays inactive.
    if (!g_writeEnd.compare_exchange_strong(expected, m_fds[1])) {
        qCWarning(lcDesktop) << "SIGTERM and SIGINT are handled already";
        ::close(m_fds[0]);
        ::close(m_fds[1]);
        m_fds[0] = m_fds[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(m_fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readSignals);

    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &action, &m_previous[i]);
    m_active = true;
}

QuitSignals::~QuitSignals()
{
    if (!m_active)
        return;
    // The old handlers come back first, so no later signal reaches onQuitSignal once the pair is
    // closed.
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &m_previous[i], nullptr);
    g_writeEnd.store(-1);
    delete m_notifier;
    ::close(m_fds[0]);
    ::close(m_fds[1]);
}

void QuitSignals::readSignals()
{
    unsigned char received[16];
    ssize_t count = 0;
    // This reads up to 16 bytes at a time until read returns 0 or fails, which on an emptied
    // non-blocking socket is EAGAIN.
    while ((count = ::read(m_fds[0], received, sizeof received)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            qCInfo(lcDesktop) << "quitting on signal" << received[i];
            emit quitRequested(received[i]);
        }
    }
}

} // namespace tonebird
