/*
 * Finds what sits at a path and reads regular files without ever waiting on a FIFO, device or
 * terminal. Both public functions open through openWithoutWaiting and then fstat that same
 * descriptor, so the kind that is checked belongs to the file actually opened, not to a path that
 * could change in between. Descriptor closes it on every return.
 */
#include "platform/player/regularfile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonebird {

namespace {

// A descriptor that closes itself.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

QString systemWords(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Opens `path` for reading without waiting: O_NONBLOCK makes the open of a
// FIFO with no writer return at once, O_NOCTTY keeps a terminal from
// becoming ours.
int openWithoutWaiting(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

FileKind regularFileKind(const QString &path, QString *why)
{
    const Descriptor fd(openWithoutWaiting(path));
    if (fd.get() < 0) {
        // errno is saved at once, because building the message afterwards may overwrite it.
        const int error = errno;
        if (error == ENOENT)
            return FileKind::Missing;
        // A folder either fails here with EISDIR or opens and reaches the S_ISREG test; both cases
        // end as Other.
        if (error == EISDIR)
            return FileKind::Other;
        if (why)
            *why = systemWords(error);
        return FileKind::Unreadable;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        if (why)
            *why = systemWords(errno);
        return FileKind::Unreadable;
    }
    return S_ISREG(info.st_mode) ? FileKind::Regular : FileKind::Other;
}

FileRead readRegularFile(const QString &path, qint64 maxBytes)
{
    FileRead out;
    const Descriptor fd(openWithoutWaiting(path));
    if (fd.get() < 0) {
        const int error = errno;
        out.outcome = error == ENOENT ? FileRead::Outcome::Missing
            : error == EISDIR        ? FileRead::Outcome::NotAFile
                                     : FileRead::Outcome::Failed;
        out.why = systemWords(error);
        return out;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        out.why = systemWords(errno);
        return out;
    }
    if (!S_ISREG(info.st_mode)) {
        out.outcome = FileRead::Outcome::NotAFile;
        return out;
    }
    // A regular file never blocks a read; the flag only mattered for the open.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    // If the flags cannot be read, the descriptor keeps O_NONBLOCK; a regular file reads the same
    // either way.
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    // One byte past the limit lets the caller tell a file that fits from a longer one: with
    // maxBytes 10 the buffer holds 11, and reading all 11 means the file is over the limit.
    const qint64 want = maxBytes + 1;
    out.bytes.resize(static_cast<qsizetype>(want));
    qint64 got = 0;
    // read may return fewer bytes than asked, so it repeats until the buffer is full or end of
    // file gives 0.
    while (got < want) {
        const ssize_t n = ::read(fd.get(), out.bytes.data() + got, static_cast<size_t>(want - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out.why = systemWords(errno);
            // On a read error no partial content is returned.
            out.bytes.clear();
            return out;
        }
        if (n == 0)
            break;
        got += n;
    }
    // Shrinks the buffer to what was read, so a 3-byte file gives exactly 3 bytes.
    out.bytes.resize(static_cast<qsizetype>(got));
    out.outcome = FileRead::Outcome::Read;
    return out;
}

} // namespace tonebird
