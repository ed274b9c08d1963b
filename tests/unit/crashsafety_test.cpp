// A removal killed at any moment leaves either the old page or the new one,
// never a part of either. A helper process runs the removal on a large page
// in a loop and is killed with SIGKILL after a varying delay, many times.

#include "core/favorites/favoritespage.h"
#include "tests/unit/testsupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tonebird {
namespace {

using testing::expectedHeader;
using testing::kTipHeading;
using testing::pageBytes;
using testing::plainItemLine;
using testing::readBytes;
using testing::writeBytes;

// The default pid and fd of -1 mark a child that was never started; startRemover returns this when
// the pipe cannot be made.
struct Child {
    pid_t pid = -1;
    int out = -1; // read end of its stdout
};

// Forks a helper whose stdout is the write end of a pipe and execs it with the page path, name and
// url. The arguments are encoded before the fork, so the child only passes buffers that already
// exist. If exec fails, the child exits with 127.
Child startRemover(const QString &page, const QString &name, const QString &url)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const QByteArray pagePath = page.toLocal8Bit();
    const QByteArray nameArg = name.toUtf8();
    const QByteArray urlArg = url.toUtf8();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl(TONEBIRD_DELXM_CHILD, TONEBIRD_DELXM_CHILD, pagePath.constData(),
                nameArg.constData(), urlArg.constData(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent closes its copy of the write end, so that reads see end of file once the child is
    // dead.
    return {pid, fds[0]};
}

// Kills the child and returns how many removals it had finished.
long killAndCount(const Child &child)
{
    ::kill(child.pid, SIGKILL);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    // The helper writes one byte after each finished removal, so the byte count is the number of
    // removals. After waitpid, the read loop drains what is still in the pipe and then meets end
    // of file.
    long done = 0;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(child.out, buf, sizeof buf)) > 0)
        done += n;
    ::close(child.out);
    return done;
}

TEST(CrashSafety, KilledRemovalLeavesOldOrNewPage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString page = dir.filePath(QStringLiteral("myradio_2012.htm"));

    // The page has 20000 entries so that a rewrite takes long enough to be killed partway. The
    // target entry sits in the middle, built with BuildItemLine, and the others are plain item
    // lines.
    constexpr int kEntries = 20000;
    const QString name = QStringLiteral("电台 %1").arg(kEntries / 2);
    const QString url = QStringLiteral("mms://radio.example/%1").arg(kEntries / 2);
    QStringList lines = expectedHeader(kTipHeading);
    for (int i = 0; i < kEntries; ++i) {
        lines.append(i == kEntries / 2 ? BuildItemLine(name, url)
                                       : plainItemLine(QStringLiteral("电台%1").arg(i),
                                                       QStringLiteral("mms://radio.example/%1").arg(i)));
    }
    const QByteArray oldPage = pageBytes(lines);
    // The header lines come first and the target entry follows them; clearing its line gives the
    // page the removal is expected to leave.
    lines[14 + kEntries / 2].clear();
    const QByteArray newPage = pageBytes(lines);
    ASSERT_NE(oldPage, newPage);

    // Sanity check of the helper: left alone, it makes the new page.
    writeBytes(page, oldPage);
    {
        const Child child = startRemover(page, name, url);
        ASSERT_GT(child.pid, 0);
        char first = 0;
        // This blocks until the helper's first byte arrives, so at least one removal has finished
        // before the kill.
        ASSERT_EQ(::read(child.out, &first, 1), 1) << "the helper failed at its first removal";
        killAndCount(child);
        ASSERT_EQ(readBytes(page), newPage);
    }

    // A fixed seed makes the sequence of kill delays repeat from run to run; each delay is between
    // 0 and 120 ms.
    std::mt19937 random(20120101);
    std::uniform_int_distribution<int> delayUs(0, 120000);
    int killedBeforeFirstRewrite = 0;
    int killedLater = 0;
    for (int round = 0; round < 60; ++round) {
        // Each round starts from an empty directory, hidden files included, so a temporary file
        // that a killed atomic write leaves behind does not carry over into the next round.
        for (const QString &left : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(dir.filePath(left));
        writeBytes(page, oldPage);

        const Child child = startRemover(page, name, url);
        ASSERT_GT(child.pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        const long done = killAndCount(child);
        (done == 0 ? killedBeforeFirstRewrite : killedLater)++;

        const QByteArray now = readBytes(page);
        // Any page that is neither byte-for-byte the old one nor the new one means a kill left a
        // partial write.
        ASSERT_TRUE(now == oldPage || now == newPage)
            << "round " << round << ": a page of " << now.size() << " bytes is neither the old ("
            << oldPage.size() << ") nor the new one (" << newPage.size() << "), after " << done
            << " finished removals";
    }
    // These counts go into the test report and show how many kills came before any removal
    // finished and how many came after.
    RecordProperty("killed_before_first_rewrite", killedBeforeFirstRewrite);
    RecordProperty("killed_after_a_rewrite", killedLater);
}

} // namespace
} // namespace tonebird
