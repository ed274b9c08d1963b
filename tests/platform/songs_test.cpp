// The songs that play: when one begins and is kept, the SQLite history
// (order, repeats, bound, a damaged file, one another player holds, --history's lines) and
// desktop notifications on a private session bus with a notification server
// of the test's own.

#include "core/bridge/nowplaying.h"
#include "core/history/song.h"
#include "platform/player/songnotifier.h"
#include "platform/player/sqlitesongstore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace tonebird;

// Registers NowPlaying with Qt's meta-type system, which addColumn<NowPlaying>, QFETCH and
// QVariant need for the data-driven rows below.
Q_DECLARE_METATYPE(tonebird::NowPlaying)

namespace {

// The default stream address for the helpers; tests compare a kept song's address against it or
// against an address passed in.
const QString kUrl = QStringLiteral("http://radio.example/live.mp3");
// A fixed UTC instant that every song time is an offset from, so the tests never depend on the
// clock.
const QDateTime kT0 = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);

// Builds a Playing state with the station in album; title falls back to the station when
// streamTitle is empty, which is how the `named` rows carry a station with no stream title.
NowPlaying playing(const QString &station, const QString &streamTitle, const QString &url = kUrl)
{
    NowPlaying now;
    now.hasStation = true;
    now.status = QStringLiteral("Playing");
    now.album = station;
    now.url = url;
    now.streamTitle = streamTitle;
    now.title = streamTitle.isEmpty() ? station : streamTitle;
    return now;
}

// Takes its argument by value and changes only the status, so a before/after pair differs in
// status alone.
NowPlaying stopped(NowPlaying now)
{
    now.status = QStringLiteral("Stopped");
    return now;
}

// Field order is began, station, address, title; for example song("A", 180) begins 180 seconds
// after kT0 on the fixed station.
Song song(const QString &title, qint64 secondsAfterT0, const QString &url = kUrl)
{
    return Song{kT0.addSecs(secondsAfterT0), QStringLiteral("晴岚电台"), url, title};
}

// Keeps the order of the list, so comparisons on the result check order as well as content.
QStringList titles(const QList<Song> &songs)
{
    QStringList out;
    for (const Song &s : songs)
        out << s.title;
    return out;
}

// What the store holds now, newest first.
QList<Song> loadAll(SqliteSongStore &store)
{
    // The spy is connected before load() so an emission made during the call is not missed; on a
    // 10 s timeout this returns an empty list, the same as an empty store.
    QSignalSpy loaded(&store, &SongStore::loaded);
    store.load();
    if (!loaded.wait(10000))
        return {};
    // The first argument of the first emission is the list of songs.
    return loaded.takeFirst().at(0).value<QList<Song>>();
}

// What --history prints for the database at `path`: (ok, stdout, stderr).
struct Printed {
    // printSongHistory's return value.
    bool ok;
    QString out;
    QString err;
};

// Gives printSongHistory real stdio streams backed by temporary files; if either file cannot be
// opened it reports failure with no text.
Printed printed(const QString &path)
{
    QTemporaryFile out, err;
    if (!out.open() || !err.open())
        return {false, {}, {}};
    // Duplicated descriptors let fclose close the copies while the QTemporaryFile keeps its own
    // descriptor open for reading back.
    std::FILE *o = fdopen(dup(out.handle()), "w");
    std::FILE *e = fdopen(dup(err.handle()), "w");
    const bool ok = printSongHistory(path, o, e);
    // fclose flushes the stdio buffers, so every byte is in the files before they are read.
    std::fclose(o);
    std::fclose(e);
    // A duplicated descriptor shares the file offset, which the writes left at the end, so both
    // files are rewound before reading.
    out.seek(0);
    err.seek(0);
    return {ok, QString::fromUtf8(out.readAll()), QString::fromUtf8(err.readAll())};
}

// A notification server of our own: org.freedesktop.Notifications on the
// test's private bus, writing down what it was asked.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Only the arguments the tests check; actions, hints and timeout are dropped.
    struct Call {
        QString app;
        uint replaces;
        QString icon;
        QString summary;
        QString body;
    };
    // One entry per Notify call, in the order they arrived.
    QList<Call> calls;

public slots:
    // The signature matches the Notify method so ExportAllSlots publishes it; the id returned is
    // `replaces` when nonzero, else 41 plus the call count, so a first fresh call returns 42 and a
    // second call replacing it returns 42 again.
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary,
                const QString &body, const QStringList &, const QVariantMap &, int)
    {
        calls.append({app, replaces, icon, summary, body});
        return replaces ? replaces : 41 + uint(calls.size());
    }
};

} // namespace

// initTestCase runs before any test slot, so the environment it sets is in place before anything
// touches the session bus.
class SongsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void songBeginsOnANewTitleOrStation_data();
    void songBeginsOnANewTitleOrStation();
    void keptFieldsAreOneBoundedLine();
    void historyLineIsIsoTimeStationTitle();
    void onlyTitlesThatPlayLongEnoughAreKept();

    void storeKeepsNewestFirstAndARepeatOnce();
    void storeDropsTheOldestPastTheBound();
    void unusableDatabaseIsSetAsideAndStartedAnew_data();
    void unusableDatabaseIsSetAsideAndStartedAnew();
    void databaseAnotherPlayerHoldsIsNeverMovedAside_data();
    void databaseAnotherPlayerHoldsIsNeverMovedAside();
    void historyThatCannotBeMadeIsSaidOnce();
    void historyPrintsOldestFirstAndNothingWhenEmpty();

    void notificationIsTextAndReplacesTheLast();

private:
    // Holds the config home for the whole run; it is removed when the test object is destroyed.
    QTemporaryDir m_dir;
    // The private dbus-daemon, stopped in cleanupTestCase.
    QProcess m_bus;
};

void SongsTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Anything resolved under the config home lands in the temporary folder rather than the user's
    // own.
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
    // A private session bus for the notifications, set before the first
    // use of the session bus.
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    // Fails here when the daemon binary is not installed, with the message saying how to get it.
    QVERIFY2(m_bus.waitForStarted(10000), "dbus-daemon is needed (scripts/install-deps.sh --tests)");
    // With --print-address the daemon writes its bus address as the first line of its output;
    // trimmed() drops the newline.
    QVERIFY(m_bus.waitForReadyRead(10000));
    const QByteArray address = m_bus.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    // Later session-bus connections in this process reach the private daemon through this
    // variable.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
}

void SongsTest::cleanupTestCase()
{
    // Ask politely first, kill after 5 s, then wait again so the process is reaped before QProcess
    // is destroyed.
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.terminate();
        if (!m_bus.waitForFinished(5000))
            m_bus.kill();
        m_bus.waitForFinished(5000);
    }
}

// Each row is a transition from `before` to `now`, the title that should begin (empty for none)
// and whether it is announced.
void SongsTest::songBeginsOnANewTitleOrStation_data()
{
    QTest::addColumn<NowPlaying>("before");
    QTest::addColumn<NowPlaying>("now");
    QTest::addColumn<QString>("kept"); // "" for no song
    QTest::addColumn<bool>("announced"); // a notification tells of it

    const NowPlaying first = playing(QStringLiteral("晴岚电台"), QStringLiteral("第一首"));
    // A station playing with no stream title, so its title is the station's name.
    const NowPlaying named = playing(QStringLiteral("晴岚电台"), QString());
    QTest::newRow("starts playing") << NowPlaying{} << first << QStringLiteral("第一首") << true;
    // The same state twice: nothing begins.
    QTest::newRow("plays on") << first << first << QStringLiteral("") << false;
    QTest::newRow("new title") << first << playing(QStringLiteral("晴岚电台"), QStringLiteral("第二首"))
                               << QStringLiteral("第二首") << true;
    // The same title on a different station and address still counts as a new song.
    QTest::newRow("same title, other station")
        << first << playing(QStringLiteral("别的电台"), QStringLiteral("第一首"), QStringLiteral("http://b/"))
        << QStringLiteral("第一首") << true;
    // Resuming after a stop begins the title again.
    QTest::newRow("played again after a stop") << stopped(first) << first << QStringLiteral("第一首") << true;
    QTest::newRow("stops") << first << stopped(first) << QStringLiteral("") << false;
    // The station's name alone begins a song, which is kept, but it is not announced.
    QTest::newRow("no title: the station's name") << NowPlaying{} << named << QStringLiteral("晴岚电台") << false;
    QTest::newRow("the stream's title after the name") << named << first << QStringLiteral("第一首") << true;
    // A stream title that is the station's name once trimmed is treated like the name: kept, not
    // announced.
    QTest::newRow("the stream sends the station's name")
        << NowPlaying{} << playing(QStringLiteral("晴岚电台"), QStringLiteral(" 晴岚电台 "))
        << QStringLiteral("晴岚电台") << false;
    QTest::newRow("a station that fails") << named << stopped(named) << QStringLiteral("") << false;
    // No station and a blank title: nothing to keep.
    QTest::newRow("nothing to name") << NowPlaying{} << playing(QString(), QStringLiteral("  "))
                                     << QStringLiteral("") << false;
}

void SongsTest::songBeginsOnANewTitleOrStation()
{
    QFETCH(NowPlaying, before);
    QFETCH(NowPlaying, now);
    QFETCH(QString, kept);
    QFETCH(bool, announced);
    // Arguments go in the order (now, before, time), the same as songAnnounced below and
    // SongLog::changed.
    const std::optional<Song> begun = songBegun(now, before, kT0);
    QCOMPARE(begun ? begun->title : QString(), kept);
    if (begun) {
        // A begun song takes its time from the argument, its address from url and its station from
        // album.
        QCOMPARE(begun->began, kT0);
        QCOMPARE(begun->address, now.url);
        QCOMPARE(begun->station, now.album);
    }
    // Whenever a song is announced it must equal the begun one, so the announced songs are a
    // subset of the begun ones.
    const std::optional<Song> told = songAnnounced(now, before, kT0);
    QCOMPARE(told.has_value(), announced);
    if (told)
        QCOMPARE(*told, *begun);
}

void SongsTest::keptFieldsAreOneBoundedLine()
{
    // Tab, newline, carriage return, line separator and NUL each become one space, runs are not
    // merged (hence two spaces from CR plus U+2028), and the ends are trimmed.
    QCOMPARE(songField(QStringLiteral(" a\tb\nc\r\u2028d\u0000e ")), QStringLiteral("a b c  d e"));
    // Cut to the bound, never inside a character outside the BMP.
    const QString astral = QString(kMaxSongField - 1, u'x') + QStringLiteral("😀tail");
    const QString cut = songField(astral);
    QCOMPARE(cut.size(), kMaxSongField - 1);
    QVERIFY(!cut.back().isHighSurrogate());
    // Plain text far past the bound is cut to exactly kMaxSongField units.
    QCOMPARE(songField(QString(50000, u'y')).size(), kMaxSongField);
}

void SongsTest::historyLineIsIsoTimeStationTitle()
{
    // The station holds a tab and the title a newline, either of which would break a tab-separated
    // line if left in.
    const Song s{kT0, QStringLiteral("台\t名"), kUrl, QStringLiteral("歌\n名")};
    // Exactly three fields means neither field leaked a tab.
    const QStringList parts = historyLine(s).split(u'\t');
    QCOMPARE(parts.size(), 3);
    const QDateTime when = QDateTime::fromString(parts.at(0), Qt::ISODate);
    QVERIFY2(when.isValid(), qPrintable(parts.at(0)));
    QCOMPARE(when.toUTC(), kT0);
    // The offset shows as '+', a trailing 'Z', or a third '-' beyond the two in the date, which
    // would mark a negative offset.
    QVERIFY2(parts.at(0).contains(u'+') || parts.at(0).endsWith(u'Z') || parts.at(0).count(u'-') > 2,
             "the time says its offset");
    QCOMPARE(parts.at(1), QStringLiteral("台 名"));
    QCOMPARE(parts.at(2), QStringLiteral("歌 名"));
    // songText joins the raw fields with " — " and does not clean them.
    QCOMPARE(songText(s.station, s.title), QStringLiteral("台\t名 — 歌\n名"));
    // When station and title are the same text it is shown once.
    QCOMPARE(songText(QStringLiteral("台"), QStringLiteral("台")), QStringLiteral("台"));
}

// Only the title named by the stream settles, and a title stopped before it settles is never kept.
void SongsTest::onlyTitlesThatPlayLongEnoughAreKept()
{
    SongLog log(200);
    QSignalSpy began(&log, &SongLog::songBegan);
    QSignalSpy settled(&log, &SongLog::songSettled);
    // The station's name shows until the stream sends its own title.
    const NowPlaying name = playing(QStringLiteral("晴岚电台"), QString());
    const NowPlaying title = playing(QStringLiteral("晴岚电台"), QStringLiteral("第一首"));
    // changed takes the new state first and the previous one second.
    log.changed(name, NowPlaying{});
    log.changed(title, name);
    // Polls for up to 5 s until the title settles.
    QTRY_COMPARE_WITH_TIMEOUT(settled.size(), 1, 5000);
    // Only the title the stream named is announced, not the station's name.
    QCOMPARE(began.size(), 1);
    QCOMPARE(began.at(0).at(0).value<Song>().title, QStringLiteral("第一首"));
    QCOMPARE(settled.at(0).at(0).value<Song>().title, QStringLiteral("第一首"));

    // Stopped before it settled: not kept.
    const NowPlaying second = playing(QStringLiteral("晴岚电台"), QStringLiteral("第二首"));
    // A second title starts and stops at once.
    log.changed(second, title);
    log.changed(stopped(second), second);
    // 500 ms passes with no new settled song, so a title stopped early is dropped.
    QTest::qWait(500);
    QCOMPARE(settled.size(), 1);
}

// Covers ordering, repeats and the file's journal mode.
void SongsTest::storeKeepsNewestFirstAndARepeatOnce()
{
    QTemporaryDir dir;
    // The history goes under a folder that does not exist yet.
    SqliteSongStore store(songHistoryPath(dir.filePath(QStringLiteral("new/folder"))));
    store.add(song(QStringLiteral("A"), 0));
    store.add(song(QStringLiteral("B"), 10));
    store.add(song(QStringLiteral("A"), 50));  // the same song again within a minute
    store.add(song(QStringLiteral("A"), 55, QStringLiteral("http://other/"))); // another station's
    store.add(song(QStringLiteral("A"), 180)); // played again later
    // A at 50 s is dropped as a repeat of A at 0 s on the same address even though B came between;
    // A at 55 s on another address and A at 180 s, past the minute, are both kept. Result, newest
    // first: A(180), A(55, other), B, A(0).
    QCOMPARE(titles(loadAll(store)), (QStringList{QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")}));
    // Loading a second time returns the same songs; load does not consume them.
    const QList<Song> songs = loadAll(store);
    QCOMPARE(songs.at(0).began, kT0.addSecs(180));
    QCOMPARE(songs.at(1).address, QStringLiteral("http://other/"));
    // The earliest A is stored as it was added; the repeat neither replaced nor moved it.
    QCOMPARE(songs.at(3), song(QStringLiteral("A"), 0));

    // The file is SQLite in write-ahead-log mode.
    QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
    probe.setDatabaseName(songHistoryPath(dir.filePath(QStringLiteral("new/folder"))));
    QVERIFY(probe.open());
    {
        QSqlQuery q(probe);
        // Write-ahead-log mode persists in the file, so a fresh connection reports "wal" if the
        // store set it.
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
    }
    // The handle is dropped before removeDatabase, since Qt warns when a connection is removed
    // while still in use.
    probe.close();
    probe = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
}

// Checks that only the newest kMaxKeptSongs songs are kept.
void SongsTest::storeDropsTheOldestPastTheBound()
{
    QTemporaryDir dir;
    SqliteSongStore store(songHistoryPath(dir.path()));
    const int extra = 7;
    for (int i = 0; i < kMaxKeptSongs + extra; ++i)
        store.add(song(QStringLiteral("歌 %1").arg(i), qint64(i) * 120));
    const QList<Song> songs = loadAll(store);
    QCOMPARE(songs.size(), kMaxKeptSongs);
    // With kMaxKeptSongs + 7 songs added (indices 0 to kMaxKeptSongs + 6), the newest is the last
    // index and the oldest kept is 7; indices 0 to 6 are dropped.
    QCOMPARE(songs.first().title, QStringLiteral("歌 %1").arg(kMaxKeptSongs + extra - 1));
    QCOMPARE(songs.last().title, QStringLiteral("歌 %1").arg(extra));
}

void SongsTest::unusableDatabaseIsSetAsideAndStartedAnew_data()
{
    // A data column selecting a named pipe or a regular file that is not a database.
    QTest::addColumn<bool>("fifo"); // else a file that is no database
    QTest::newRow("not a database") << false;
    QTest::newRow("a FIFO in its place") << true;
}

// The damaged or foreign file is moved aside under a damaged-* name, the user is told once, and
// songs go into a new file.
void SongsTest::unusableDatabaseIsSetAsideAndStartedAnew()
{
    QFETCH(bool, fifo);
    QTemporaryDir dir;
    const QString path = songHistoryPath(dir.path());
    // A regular SQLite header followed by filler bytes, so the file looks like a database but
    // cannot be read as one.
    const QByteArray junk = QByteArray("SQLite format 3") + QByteArray(4000, '\x5a');
    if (fifo) {
        // A named pipe where the database file should be.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(junk);
    }

    SqliteSongStore store(path);
    QSignalSpy said(&store, &SongStore::setAside);
    store.add(song(QStringLiteral("A"), 0));
    store.add(song(QStringLiteral("B"), 100));
    // Songs added after the file was set aside land in a fresh database, newest first.
    QCOMPARE(titles(loadAll(store)), (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
    QCOMPARE(said.size(), 1); // said once
    const QString message = said.at(0).at(0).toString();
    // The message must carry the phrase the user sees for the history.
    QVERIFY2(message.contains(QStringLiteral("收听记录")), qPrintable(message));
    // QDir::System is needed for entryList to list a FIFO; QDir::Files lists the regular file.
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("history.sqlite.damaged-*")}, QDir::System | QDir::Files);
    QVERIFY2(!aside.isEmpty(), qPrintable(QDir(dir.path()).entryList().join(u' ')));
    // The message names the moved file by its full native path.
    QVERIFY2(message.contains(QDir::toNativeSeparators(dir.filePath(aside.first()))), qPrintable(message));
    if (!fifo) {
        QFile kept(dir.filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The moved file keeps its bytes unchanged.
        QCOMPARE(kept.readAll(), junk); // the old file is kept as it was
    }
}

// A data column selecting how another connection holds the file.
void SongsTest::databaseAnotherPlayerHoldsIsNeverMovedAside_data()
{
    QTest::addColumn<bool>("writeAheadLog"); // else a rollback journal's exclusive lock
    QTest::newRow("another player writing") << true;
    QTest::newRow("an exclusive lock") << false;
}

// A file held by another connection is not moved aside; the user is told once, and the songs
// queued meanwhile are written once the other connection lets go.
void SongsTest::databaseAnotherPlayerHoldsIsNeverMovedAside()
{
    QFETCH(bool, writeAheadLog);
    QTemporaryDir dir;
    const QString path = songHistoryPath(dir.path());
    // The first store creates the songs table and writes in WAL mode, so the other connection
    // below has a real history to write into.
    if (writeAheadLog) {
        // The first player's history, as it keeps it.
        SqliteSongStore first(path);
        first.add(song(QStringLiteral("first"), -600));
        first.flush();
    }
    // The connection stays registered, with its transaction still open, after the block ends, and
    // is found again by this name later.
    const QString holder = QStringLiteral("holder");
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holder);
        other.setDatabaseName(path);
        QVERIFY(other.open());
        QSqlQuery q(other);
        if (writeAheadLog) {
            // BEGIN IMMEDIATE takes the write lock: other writers must wait while readers go on.
            QVERIFY(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO songs (began, station, address, title) "
                                          "VALUES (0, 'x', 'http://x/', 'theirs')")));
        } else {
            // A fresh file has no songs table and uses a rollback journal, so BEGIN EXCLUSIVE plus
            // a write locks out readers and writers alike.
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE t (x)")));
            QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO t VALUES (1)")));
        }
    }

    SqliteSongStore store(path);
    QSignalSpy said(&store, &SongStore::setAside);
    store.add(song(QStringLiteral("A"), 0));
    store.add(song(QStringLiteral("B"), 100));
    // Pushes the queued songs at the locked file, so a refusal would have happened by now.
    store.flush();
    const QStringList here = QDir(dir.path()).entryList(QDir::Files);
    // No file was renamed to damaged-* while the lock was held.
    QVERIFY2(here.filter(QStringLiteral("damaged")).isEmpty(), qPrintable(here.join(u' ')));
    // Waits up to 10 s for exactly one message.
    QTRY_COMPARE_WITH_TIMEOUT(said.size(), 1, 10000); // said once
    const QString message = said.at(0).at(0).toString();
    // The message must carry the phrase naming another program.
    QVERIFY2(message.contains(QStringLiteral("另一个程序")), qPrintable(message));

    // The other one is done: the songs that waited go into the same file.
    {
        QSqlDatabase other = QSqlDatabase::database(holder);
        QSqlQuery q(other);
        // Committing releases the lock; in the WAL row it also makes "theirs" visible.
        QVERIFY(q.exec(QStringLiteral("COMMIT")));
        other.close();
    }
    // The name is removed only after the scope holding the handle has ended.
    QSqlDatabase::removeDatabase(holder);
    store.add(song(QStringLiteral("C"), 200));
    const QStringList kept = titles(loadAll(store));
    // In the WAL row "theirs", stored with began 0, sorts after everything else; in the exclusive
    // row the committed row went into table t, so only this store's songs appear.
    const QStringList expected = writeAheadLog
        ? QStringList{QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("first"),
                      QStringLiteral("theirs")}
        : QStringList{QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("A")};
    QCOMPARE(kept, expected);
    // Recovery adds no second message.
    QCOMPARE(said.size(), 1);
    QVERIFY(QDir(dir.path()).entryList({QStringLiteral("history.sqlite.damaged-*")}).isEmpty());
}

// When the history cannot be created at all the user is told once, however many songs arrive.
void SongsTest::historyThatCannotBeMadeIsSaidOnce()
{
    QTemporaryDir dir;
    // A regular file standing where a folder must go.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The data folder would be inside a file: no history can be made there.
    SqliteSongStore store(songHistoryPath(blocker.fileName() + QStringLiteral("/Tonebird")));
    QSignalSpy said(&store, &SongStore::setAside);
    store.add(song(QStringLiteral("A"), 0));
    store.add(song(QStringLiteral("B"), 100));
    // Nothing loads, whether the list comes back empty or the load times out.
    QVERIFY(loadAll(store).isEmpty());
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.at(0).at(0).toString().contains(QStringLiteral("无法建立收听记录")),
             qPrintable(said.at(0).at(0).toString()));
}

// Printing reads the file oldest first, prints nothing when there is none, and reports an
// unreadable file on stderr.
void SongsTest::historyPrintsOldestFirstAndNothingWhenEmpty()
{
    QTemporaryDir dir;
    const QString path = songHistoryPath(dir.path());
    // With no file printing succeeds, writes nothing and does not create one.
    Printed p = printed(path);
    QVERIFY(p.ok);
    QCOMPARE(p.out, QString()); // no file: nothing, and none is made
    QVERIFY(!QFile::exists(path));

    {
        // The store is scoped so it is gone before the file is printed.
        SqliteSongStore store(path);
        store.add(song(QStringLiteral("第一首"), 0));
        store.add(song(QStringLiteral("第二首\t<b>"), 300));
        store.flush();
    }
    p = printed(path);
    QVERIFY(p.ok);
    const QStringList lines = p.out.split(u'\n');
    // Two lines plus the empty piece after the last newline.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(2), QString()); // each line ends
    // Each line is time, tab, station, tab, title, with the oldest song first.
    QVERIFY2(lines.at(0).endsWith(QStringLiteral("\t晴岚电台\t第一首")), qPrintable(lines.at(0)));
    // The tab in the title became a space; the markup is printed as is.
    QVERIFY2(lines.at(1).endsWith(QStringLiteral("\t晴岚电台\t第二首 <b>")), qPrintable(lines.at(1)));

    // Filler overwrites the main file, and removing the -wal and -shm files leaves SQLite nothing
    // to recover from.
    QFile damaged(path);
    QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write(QByteArray(8192, '\x01'));
    damaged.close();
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    p = printed(path);
    QVERIFY(!p.ok);
    // Failure goes to stderr with the phrase for an unreadable history.
    QVERIFY2(p.err.contains(QStringLiteral("无法读取收听记录")), qPrintable(p.err));
}

// Notifications carry escaped text, and each one after the first replaces the last.
void SongsTest::notificationIsTextAndReplacesTheLast()
{
    // The server on a connection of its own to the private bus.
    QDBusConnection server = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("server"));
    QVERIFY(server.isConnected());
    FakeNotifications fake;
    // ExportAllSlots makes the public Notify slot callable at the path the notifier uses.
    QVERIFY(server.registerObject(QString::fromLatin1(SongNotifier::kPath), &fake, QDBusConnection::ExportAllSlots));
    QVERIFY(server.registerService(QString::fromLatin1(SongNotifier::kService)));

    SongNotifier notifier;
    // Each answer carries the id the server returned.
    QSignalSpy answered(&notifier, &SongNotifier::answered);
    // Markup, an ampersand, a link and an image tag, all of which must arrive as text.
    const QString hostile = QStringLiteral("<b>粗体</b> & <a href=\"http://evil.example/\">链接</a><img src=x>");
    notifier.notify(QStringLiteral("晴岚电台"), hostile);
    // Each answer is awaited before the next call, so the second call can carry the first id.
    QVERIFY(answered.wait(10000));
    notifier.notify(QStringLiteral("晴岚电台"), QStringLiteral("第二首\n换行"));
    QVERIFY(answered.wait(10000));

    QCOMPARE(fake.calls.size(), 2);
    const FakeNotifications::Call first = fake.calls.at(0);
    QCOMPARE(first.summary, QStringLiteral("晴岚电台"));
    // The body is HTML-escaped, so no tag survives; the summary is plain text.
    QCOMPARE(first.body, hostile.toHtmlEscaped());
    QVERIFY(!first.body.contains(u'<'));
    QCOMPARE(first.icon, QStringLiteral("tonebird"));
    // The first call replaces nothing, so the fake answers with a fresh id, 42.
    QCOMPARE(first.replaces, 0u);
    // The second replaces the first, on one line.
    QCOMPARE(fake.calls.at(1).replaces, answered.at(0).at(0).toUInt());
    // The newline in the title became a space.
    QCOMPARE(fake.calls.at(1).body, QStringLiteral("第二首 换行"));

    // Releases the name and the connection so nothing outlives the test.
    server.unregisterService(QString::fromLatin1(SongNotifier::kService));
    QDBusConnection::disconnectFromBus(QStringLiteral("server"));
}

// A QCoreApplication main, giving the event loop that the spies and waits rely on.
QTEST_GUILESS_MAIN(SongsTest)
#include "songs_test.moc"
