#include "platform/player/sqlitesongstore.h"

#include "core/logging.h"
#include "platform/player/regularfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <QVariant>

namespace tonebird {

namespace {

// How long one statement waits for another holder of the database.
constexpr int kBusyTimeoutMs = 1500;
// Songs kept in memory while another program holds the database.
constexpr qsizetype kMaxWaitingSongs = 200;

// Why the database could not be used. Only a damaged file is moved aside:
// one that another player on the same data folder holds is healthy, and
// that player goes on writing to it.
enum class Trouble { None, Busy, Damaged, Other };

Trouble troubleOf(const QSqlError &error)
{
    bool number = false;
    const int code = error.nativeErrorCode().toInt(&number) & 0xff; // the primary result code
    if (!number)
        return error.type() == QSqlError::NoError ? Trouble::None : Trouble::Other;
    switch (code) {
    case 5:  // SQLITE_BUSY
    case 6:  // SQLITE_LOCKED
        return Trouble::Busy;
    case 11: // SQLITE_CORRUPT
    case 26: // SQLITE_NOTADB
        return Trouble::Damaged;
    default:
        return Trouble::Other;
    }
}

QString connectionName()
{
    return QStringLiteral("tonebird-songs-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

Song songOf(const QSqlQuery &q)
{
    return Song{QDateTime::fromMSecsSinceEpoch(q.value(0).toLongLong(), Qt::UTC),
                q.value(1).toString(), q.value(2).toString(), q.value(3).toString()};
}

} // namespace

// The database itself, used only on the store's thread.
class SongDatabase final : public QObject {
public:
    SongDatabase(QString path, SqliteSongStore &store) : m_path(std::move(path)), m_store(store) {}

    ~SongDatabase() override { close(); }

    void add(const Song &song)
    {
        m_waiting.append(song);
        if (m_waiting.size() > kMaxWaitingSongs)
            m_waiting.removeFirst();
        if (writeWaiting())
            return;
        if (m_trouble == Trouble::None)
            m_trouble = Trouble::Other;
        if (m_trouble == Trouble::Busy) {
            // Another player on this data folder holds it: the songs wait
            // for the next one, the file stays where it is.
            tellBusyOnce();
            return;
        }
        if (m_trouble == Trouble::Other && QFileInfo::exists(m_path)) {
            // A database that cannot be written for another reason (a
            // read-only file, a full disk) is no damaged one either.
            m_waiting.clear();
            if (!m_setAside && !m_broken) {
                m_broken = true;
                tell(QStringLiteral("无法写入收听记录：%1\n本次不保存收听记录。")
                         .arg(QDir::toNativeSeparators(m_path)));
            }
            return;
        }
        // Damaged or not a database at all: set aside, begin anew, and keep
        // the songs in the new one.
        if (setAside())
            writeWaiting();
    }

    void load()
    {
        QList<Song> songs;
        if (open() || (m_trouble == Trouble::Damaged && setAside() && open())) {
            QSqlQuery q(db());
            q.setForwardOnly(true);
            if (q.exec(QStringLiteral("SELECT began, station, address, title FROM songs "
                                      "ORDER BY began DESC, id DESC LIMIT %1").arg(kMaxKeptSongs))) {
                while (q.next())
                    songs << songOf(q);
            }
        }
        // Told on the store's own thread, as a signal of it would be.
        QMetaObject::invokeMethod(&m_store, [store = &m_store, songs] { emit store->loaded(songs); },
                                  Qt::QueuedConnection);
    }

private:
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    bool open()
    {
        if (m_open)
            return true;
        if (m_broken)
            return false;
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
            m_broken = true;
            tell(QStringLiteral("找不到 SQLite 数据库驱动，本次不保存收听记录。"));
            return false;
        }
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        m_trouble = Trouble::None;
        // A FIFO or a device in its place is no database: opened, it could
        // hold the thread for ever.
        if (regularFileKind(m_path) == FileKind::Other) {
            m_trouble = Trouble::Damaged;
            return false;
        }
        m_name = connectionName();
        bool ready = false;
        {
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
            d.setDatabaseName(m_path);
            d.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
            if (d.open()) {
                QSqlQuery q(d);
                bool checked = true;
                bool logged = true;
                ready = q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && q.next()
                    && (logged = q.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) == 0)
                    && q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"))
                    && q.exec(QStringLiteral("PRAGMA quick_check")) && q.next()
                    && (checked = q.value(0).toString() == QStringLiteral("ok"))
                    && q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS songs ("
                                             "id INTEGER PRIMARY KEY, began INTEGER NOT NULL, "
                                             "station TEXT NOT NULL, address TEXT NOT NULL, "
                                             "title TEXT NOT NULL)"))
                    && q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS songs_by_began ON songs (began)"));
                if (!ready) {
                    qCWarning(lcSongs) << "cannot use" << m_path << q.lastError().text();
                    // The log refused with no error: another program has it
                    // open in its own mode, and may let go later.
                    m_trouble = !checked ? Trouble::Damaged : !logged ? Trouble::Busy : troubleOf(q.lastError());
                    if (m_trouble == Trouble::None)
                        m_trouble = Trouble::Other;
                }
            } else {
                qCWarning(lcSongs) << "cannot open" << m_path << d.lastError().text();
                m_trouble = troubleOf(d.lastError());
                if (m_trouble == Trouble::None)
                    m_trouble = Trouble::Other;
            }
        }
        if (!ready) {
            close();
            return false;
        }
        m_open = true;
        return true;
    }

    void close()
    {
        if (m_name.isEmpty())
            return;
        {
            QSqlDatabase d = db();
            if (d.isValid())
                d.close();
        }
        QSqlDatabase::removeDatabase(m_name);
        m_name.clear();
        m_open = false;
    }

    // The songs that wait, oldest first; true when none is left.
    bool writeWaiting()
    {
        while (!m_waiting.isEmpty()) {
            if (!write(m_waiting.first()))
                return false;
            m_waiting.removeFirst();
        }
        return true;
    }

    // One small transaction a song: the repeat check, the insert, the trim.
    bool write(const Song &song)
    {
        if (!open())
            return false;
        QSqlDatabase d = db();
        if (!d.transaction()) {
            qCWarning(lcSongs) << "cannot write" << m_path << d.lastError().text();
            m_trouble = troubleOf(d.lastError());
            return false;
        }
        QSqlQuery q(d);
        const qint64 began = song.began.toMSecsSinceEpoch();
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM songs WHERE title = ? AND address = ? "
                                 "AND began > ? AND began < ?"));
        q.addBindValue(song.title);
        q.addBindValue(song.address);
        q.addBindValue(began - kRepeatWindowMs);
        q.addBindValue(began + kRepeatWindowMs);
        if (!q.exec() || !q.next()) {
            qCWarning(lcSongs) << "cannot read" << m_path << q.lastError().text();
            m_trouble = troubleOf(q.lastError().type() == QSqlError::NoError ? d.lastError() : q.lastError());
            q.finish();
            d.rollback();
            return false;
        }
        const bool repeated = q.value(0).toLongLong() > 0;
        q.finish();
        bool ok = true;
        QSqlError failed;
        if (!repeated) {
            q.prepare(QStringLiteral("INSERT INTO songs (began, station, address, title) "
                                     "VALUES (?, ?, ?, ?)"));
            q.addBindValue(began);
            q.addBindValue(songField(song.station));
            q.addBindValue(songField(song.address));
            q.addBindValue(songField(song.title));
            ok = q.exec()
                && q.exec(QStringLiteral("DELETE FROM songs WHERE id <= (SELECT id FROM songs "
                                         "ORDER BY id DESC LIMIT 1 OFFSET %1)").arg(kMaxKeptSongs));
            failed = q.lastError();
            q.finish();
        }
        if (ok && d.commit())
            return true;
        if (ok)
            failed = d.lastError();
        qCWarning(lcSongs) << "cannot keep a song in" << m_path << failed.text();
        m_trouble = troubleOf(failed);
        d.rollback();
        return false;
    }

    // Moves the database and its log aside; true when a new one may begin.
    bool setAside()
    {
        close();
        if (m_setAside) {
            // Once a run: a second failure leaves the history off.
            m_broken = true;
            return false;
        }
        m_setAside = true;
        if (!QFileInfo::exists(m_path)) {
            // Not a damaged file: none could be made (the data folder is
            // missing and cannot be made, or is read-only).
            m_broken = true;
            tell(QStringLiteral("无法建立收听记录：%1\n本次不保存收听记录。")
                     .arg(QDir::toNativeSeparators(m_path)));
            return false;
        }
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        const QString aside = m_path + QStringLiteral(".damaged-") + stamp;
        bool moved = true;
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"),
                                      QStringLiteral("-journal")}) {
            QFile file(m_path + suffix);
            if (!file.exists() || file.rename(aside + suffix))
                continue;
            // The log of a database that is gone must not reach a new one.
            if (suffix.isEmpty() || !file.remove())
                moved = false;
        }
        if (!moved) {
            m_broken = true;
            tell(QStringLiteral("收听记录数据库已损坏，且无法移开：%1\n本次不保存收听记录。")
                     .arg(QDir::toNativeSeparators(m_path)));
            return false;
        }
        tell(QStringLiteral("收听记录数据库已损坏，已移到：%1\n收听记录将重新开始。")
                 .arg(QDir::toNativeSeparators(aside)));
        return true;
    }

    void tellBusyOnce()
    {
        if (m_toldBusy)
            return;
        m_toldBusy = true;
        tell(QStringLiteral("收听记录正被另一个程序使用（可能是共用这个数据文件夹的另一个 Tonebird）：%1\n"
                            "新的收听记录先留在内存里，等它空闲时再保存。")
                 .arg(QDir::toNativeSeparators(m_path)));
    }

    void tell(const QString &message)
    {
        QMetaObject::invokeMethod(&m_store, [store = &m_store, message] { emit store->setAside(message); },
                                  Qt::QueuedConnection);
    }

    QString m_path;
    SqliteSongStore &m_store;
    QString m_name;
    bool m_open = false;
    bool m_setAside = false;
    bool m_broken = false;
    bool m_toldBusy = false;
    Trouble m_trouble = Trouble::None;
    QList<Song> m_waiting; // songs not yet written, oldest first
};

SqliteSongStore::SqliteSongStore(QString databasePath, QObject *parent)
    : SongStore(parent), m_thread(new QThread(this))
{
    qRegisterMetaType<tonebird::Song>();
    qRegisterMetaType<QList<tonebird::Song>>();
    m_thread->setObjectName(QStringLiteral("song history"));
    m_database = new SongDatabase(std::move(databasePath), *this);
    m_database->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_database, &QObject::deleteLater);
    m_thread->start(QThread::LowPriority);
}

SqliteSongStore::~SqliteSongStore()
{
    m_thread->quit();
    m_thread->wait();
}

void SqliteSongStore::add(const Song &song)
{
    QMetaObject::invokeMethod(m_database, [db = m_database, song] { db->add(song); }, Qt::QueuedConnection);
}

void SqliteSongStore::load()
{
    QMetaObject::invokeMethod(m_database, [db = m_database] { db->load(); }, Qt::QueuedConnection);
}

void SqliteSongStore::flush()
{
    QMetaObject::invokeMethod(m_database, [] {}, Qt::BlockingQueuedConnection);
}

QString songHistoryPath(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("history.sqlite"));
}

bool printSongHistory(const QString &databasePath, std::FILE *out, std::FILE *err)
{
    const auto fail = [&](const QString &why) {
        std::fputs((QStringLiteral("tonebird: 无法读取收听记录 / cannot read the history: ") + why
                    + u'\n').toLocal8Bit().constData(),
                   err);
        return false;
    };
    // The database and its log are opened only when they are regular files:
    // a FIFO or a device in their place would hold the reader for ever.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QString why;
        switch (regularFileKind(databasePath + suffix, &why)) {
        case FileKind::Missing:
            if (suffix.isEmpty())
                return true;
            break;
        case FileKind::Regular:
            break;
        case FileKind::Other:
            return fail(QStringLiteral("%1 不是普通文件 / is not a regular file")
                            .arg(QDir::toNativeSeparators(databasePath + suffix)));
        case FileKind::Unreadable:
            return fail(QDir::toNativeSeparators(databasePath + suffix) + QStringLiteral(": ") + why);
        }
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return fail(QStringLiteral("SQLite driver missing"));
    const QString name = connectionName();
    bool ok = false;
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        d.setDatabaseName(databasePath);
        d.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        if (!d.open()) {
            fail(d.lastError().text());
        } else {
            QSqlQuery q(d);
            q.setForwardOnly(true);
            // A database the player has not written to yet has no table.
            if (!q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' "
                                       "AND name = 'songs'"))) {
                fail(q.lastError().text());
            } else if (!q.next()) {
                ok = true;
            } else if (!q.exec(QStringLiteral("SELECT began, station, address, title FROM songs "
                                              "ORDER BY began ASC, id ASC"))) {
                fail(q.lastError().text());
            } else {
                ok = true;
                while (q.next())
                    std::fputs((historyLine(songOf(q)) + u'\n').toUtf8().constData(), out);
                std::fflush(out);
            }
        }
        d.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace tonebird

