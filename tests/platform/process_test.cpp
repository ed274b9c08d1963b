// What the platform layer reads from the process's environment: the data
// folder and the session bus; and the process's working-set trim.

#include "platform/player/paths.h"
#include "platform/process.h"
#include "platform/player/regularfile.h"
#include "tests/unit/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tonebird {
namespace {

// A Unix socket bound at a path, as a bus daemon leaves one; closed (the file
// stays) when the object goes.
class SocketFile {
public:
    bool bind(const QString &path)
    {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (name.size() >= static_cast<qsizetype>(sizeof address.sun_path))
            return false;
        std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        return m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    ~SocketFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    int m_fd = -1;
};

TEST(DataFolder, FollowsTheDataHome)
{
    const testing::ScopedDataHome home;
    EXPECT_EQ(dataFolder(), home.path() + QStringLiteral("/Tonebird"));
    EXPECT_EQ(favoritesPagePath(), home.path() + QStringLiteral("/Tonebird/myradio_2012.htm"));
}

// What stands at $XDG_RUNTIME_DIR/bus.
enum class AtBus { Nothing, Socket, File, Folder };

struct BusCase {
    const char *label;
    const char *given;   // DBUS_SESSION_BUS_ADDRESS
    const char *folder;  // the runtime folder below the test's own; nullptr: none set
    AtBus atBus;
    const char *expected; // "%R" stands for the test's own folder, escaped
};

class SessionBus : public ::testing::TestWithParam<BusCase> {};

TEST_P(SessionBus, IsTheGivenOneTheSessionsOrNone)
{
    const BusCase &c = GetParam();
    const QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bus-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    ASSERT_FALSE(dir.path().contains(u'%')) << "the expected address would be ambiguous";
    QString runtime;
    SocketFile socket;
    if (c.folder) {
        runtime = dir.path() + QString::fromUtf8(c.folder);
        ASSERT_TRUE(QDir().mkpath(runtime));
        const QString bus = runtime + QStringLiteral("/bus");
        switch (c.atBus) {
        case AtBus::Nothing:
            break;
        case AtBus::Socket:
            ASSERT_TRUE(socket.bind(bus)) << std::strerror(errno);
            break;
        case AtBus::File:
            testing::writeBytes(bus, "not a socket");
            break;
        case AtBus::Folder:
            ASSERT_TRUE(QDir().mkpath(bus));
            break;
        }
    }
    QByteArray expected(c.expected);
    expected.replace("%R", QFile::encodeName(dir.path()));
    EXPECT_EQ(sessionBusAddress(QByteArray(c.given), runtime), expected);
}

// A folder name can hold what separates the parts of an address (',' ';'
// '='), blanks and any other byte: all of them are escaped.
INSTANTIATE_TEST_SUITE_P(
    Table, SessionBus,
    ::testing::Values(
        BusCase{"given", "unix:path=/somewhere/bus", "/run", AtBus::Socket, "unix:path=/somewhere/bus"},
        BusCase{"given_as_none", kNoSessionBus, "/run", AtBus::Socket, kNoSessionBus},
        BusCase{"the_sessions", "", "/run", AtBus::Socket, "unix:path=%R/run/bus"},
        BusCase{"odd_folder_name", "", "/a b,guid=1;tcp:host=x=\xe6\x94\xb6", AtBus::Socket,
                "unix:path=%R/a%20b%2cguid%3d1%3btcp%3ahost%3dx%3d%e6%94%b6/bus"},
        BusCase{"no_bus_there", "", "/run", AtBus::Nothing, kNoSessionBus},
        BusCase{"a_file_named_bus", "", "/run", AtBus::File, kNoSessionBus},
        BusCase{"a_folder_named_bus", "", "/run", AtBus::Folder, kNoSessionBus},
        BusCase{"no_runtime_folder", "", nullptr, AtBus::Nothing, kNoSessionBus}),
    testing::ByLabel{});

TEST(SessionBus, ARelativeRuntimeFolderIsNotUsed)
{
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SocketFile socket;
    ASSERT_TRUE(socket.bind(dir.filePath(QStringLiteral("bus"))));
    const QString relative = QDir::current().relativeFilePath(dir.path());
    ASSERT_FALSE(relative.startsWith(u'/'));
    EXPECT_EQ(sessionBusAddress({}, relative), QByteArray(kNoSessionBus));
}

// Files the user names are opened without waiting and read only when they
// are regular files: a FIFO with no writer, a device or a folder is told
// at once.
TEST(RegularFiles, OnlyRegularFilesAreReadAndNothingWaits)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.m3u"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString plain = dir.filePath(QStringLiteral("plain.m3u"));
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#EXTM3U\nhttp://a.example/\n");
    }
    const struct {
        QString path;
        FileRead::Outcome outcome;
        FileKind kind;
    } cases[] = {
        {plain, FileRead::Outcome::Read, FileKind::Regular},
        {fifo, FileRead::Outcome::NotAFile, FileKind::Other},
        {dir.path(), FileRead::Outcome::NotAFile, FileKind::Other},
        {QStringLiteral("/dev/zero"), FileRead::Outcome::NotAFile, FileKind::Other},
        {dir.filePath(QStringLiteral("missing")), FileRead::Outcome::Missing, FileKind::Missing},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const FileRead read = readRegularFile(c.path, 1024);
        EXPECT_EQ(read.outcome, c.outcome);
        EXPECT_EQ(regularFileKind(c.path), c.kind);
        if (c.outcome != FileRead::Outcome::Read) {
            EXPECT_TRUE(read.bytes.isEmpty());
        }
    }
    // At most one byte past the bound: the caller tells a file that is too long.
    const FileRead cut = readRegularFile(plain, 4);
    EXPECT_EQ(cut.bytes, QByteArray("#EXTM"));
}

// What the working-set trim lets go of comes back as it was: code, read-only
// data, data the loader relocated, data the program wrote and the heap,
// also while another thread runs through the same libraries.
namespace trimmed {
// Read-only data (the file's own bytes).
constexpr auto kSquares = [] {
    std::array<unsigned, 8192> table{};
    for (unsigned i = 0; i < table.size(); ++i)
        table[i] = i * i + 7;
    return table;
}();
// Pointers the loader writes at start (read-only after relocation).
const char *const kNames[] = {"甲", "乙", "丙", "丁", "戊"};
// Data the program writes.
unsigned g_written[4096] = {1};
} // namespace trimmed

TEST(WorkingSet, TrimmedProcessKeepsItsCodeAndData)
{
    using namespace trimmed;
    for (unsigned i = 0; i < std::size(g_written); ++i)
        g_written[i] = i ^ 0x5a5a5a5au;
    auto heap = std::make_unique<std::vector<QString>>();
    for (int i = 0; i < 20000; ++i)
        heap->push_back(QString::number(i));
    // Freed heap that the trim may hand back.
    {
        std::vector<QByteArray> garbage(2000, QByteArray(4096, 'x'));
    }

    std::atomic<bool> stop = false;
    std::atomic<int> wrong = 0;
    std::thread other([&] {
        while (!stop) {
            const QString text = QStringLiteral("%1-%2").arg(42).arg(QStringLiteral("电台"));
            if (text != QStringLiteral("42-电台") || QByteArray("radio").toBase64() != "cmFkaW8=")
                ++wrong;
        }
    });
    for (int round = 0; round < 20; ++round)
        trimWorkingSet();
    stop = true;
    other.join();

    EXPECT_EQ(wrong, 0);
    unsigned long long sum = 0;
    for (unsigned i = 0; i < kSquares.size(); ++i) {
        ASSERT_EQ(kSquares[i], i * i + 7) << i;
        sum += kSquares[i];
    }
    EXPECT_GT(sum, 0u);
    EXPECT_STREQ(kNames[0], "甲");
    EXPECT_STREQ(kNames[4], "戊");
    for (unsigned i = 0; i < std::size(g_written); ++i)
        ASSERT_EQ(g_written[i], i ^ 0x5a5a5a5au) << i;
    ASSERT_EQ(heap->size(), 20000u);
    for (int i = 0; i < 20000; i += 997)
        EXPECT_EQ(heap->at(static_cast<size_t>(i)), QString::number(i));
    EXPECT_EQ(QStringLiteral("%1").arg(3.5), QStringLiteral("3.5"));
}

} // namespace
} // namespace tonebird
