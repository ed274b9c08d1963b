#include "platform/player/recordingpipe.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonebird {

namespace {

// How often what was written is synced to the disk: what a power cut can
// take. A crash of the program itself takes nothing written.
constexpr auto kSyncEvery = std::chrono::seconds(2);
// How long the end of a recording waits for the engine to close its end.
constexpr auto kCloseWait = std::chrono::seconds(3);
constexpr size_t kChunk = 64 * 1024;

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// What the copying thread and the pipe's owner share. The thread may
// outlive the owner (an engine that never closes its end): it then only
// drains, and nobody is told.
struct RecordingPipe::Shared {
    int readEnd = -1;
    int holdEnd = -1; // our own write end: no end of file before the engine opened its own
    int file = -1;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    QObject *owner = nullptr; // told of a failed write while set

    ~Shared()
    {
        for (const int fd : {readEnd, holdEnd, file}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
};

namespace {

void copy(const std::shared_ptr<RecordingPipe::Shared> &shared)
{
    std::vector<char> buffer(kChunk);
    bool writing = true;
    bool unsynced = false;
    auto lastSync = std::chrono::steady_clock::now();
    for (;;) {
        pollfd p{shared->readEnd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 500);
        if (ready < 0 && errno != EINTR)
            break;
        ssize_t n = 0;
        if (ready > 0) {
            n = ::read(shared->readEnd, buffer.data(), buffer.size());
            if (n == 0)
                break; // every write end closed: the recording is over
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                break;
        }
        if (n > 0 && writing) {
            if (writeAll(shared->file, buffer.data(), static_cast<size_t>(n))) {
                unsynced = true;
            } else {
                writing = false;
                const std::lock_guard lock(shared->mutex);
                if (shared->owner) {
                    auto *owner = static_cast<RecordingPipe *>(shared->owner);
                    QMetaObject::invokeMethod(owner, [owner] { emit owner->failed(); }, Qt::QueuedConnection);
                }
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (unsynced && now - lastSync >= kSyncEvery) {
            ::fdatasync(shared->file);
            unsynced = false;
            lastSync = now;
        }
    }
    if (unsynced)
        ::fdatasync(shared->file);
    const std::lock_guard lock(shared->mutex);
    shared->done = true;
    shared->ended.notify_all();
}

} // namespace

std::unique_ptr<RecordingPipe> RecordingPipe::create(const QString &target, QString *why)
{
    const auto fail = [why](const QString &text) {
        if (why)
            *why = text;
        return nullptr;
    };
    std::unique_ptr<RecordingPipe> pipe(new RecordingPipe);
    if (!pipe->m_folder.isValid())
        return fail(pipe->m_folder.errorString());
    // The engine picks the container by the name's extension.
    pipe->m_fifo = pipe->m_folder.filePath(QStringLiteral("stream.") + QFileInfo(target).suffix());
    const QByteArray fifo = QFile::encodeName(pipe->m_fifo);
    if (::mkfifo(fifo.constData(), 0600) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    auto shared = std::make_shared<Shared>();
    shared->readEnd = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    shared->holdEnd = shared->readEnd < 0 ? -1 : ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    shared->file = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (shared->readEnd < 0 || shared->holdEnd < 0 || shared->file < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    shared->owner = pipe.get();
    pipe->m_shared = shared;
    std::thread(copy, shared).detach();
    return pipe;
}

RecordingPipe::~RecordingPipe()
{
    if (!m_shared)
        return;
    std::unique_lock lock(m_shared->mutex);
    m_shared->owner = nullptr;
    // The engine's end closes when its recording stops; ours now. Then
    // the thread reads to the end of what came.
    ::close(std::exchange(m_shared->holdEnd, -1));
    m_shared->ended.wait_for(lock, kCloseWait, [this] { return m_shared->done; });
    // An engine that still holds its end: the thread drains on until it
    // lets go, and the folder with the FIFO is removed now (the open pipe
    // lives on without its name).
}

} // namespace tonebird
