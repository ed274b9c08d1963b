#include "platform/player/sqlitesongstore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <QVariant>

namespace tonebird {

namespace {

Q_LOGGING_CATEGORY(lcSongs, "tonebird.songs", QtWarningMsg)

// How long one statement waits for another holder of the database.
constexpr int kBusyTimeoutMs = 1500;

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
        if (write(song))
            return;
        // Damaged, locked or not a database at all: set aside, begin anew,
        // and keep this song in the new one.
        if (setAside())
            write(song);
    }

    void load()
    {
        QList<Song> songs;
        if (open() || (setAside() && open())) {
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
        m_name = connectionName();
        bool ready = false;
        {
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
            d.setDatabaseName(m_path);
            d.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
            if (d.open()) {
                QSqlQuery q(d);
                ready = q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && q.next()
                    && q.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) == 0
                    && q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"))
                    && q.exec(QStringLiteral("PRAGMA quick_check")) && q.next()
                    && q.value(0).toString() == QStringLiteral("ok")
                    && q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS songs ("
                                             "id INTEGER PRIMARY KEY, began INTEGER NOT NULL, "
                                             "station TEXT NOT NULL, address TEXT NOT NULL, "
                                             "title TEXT NOT NULL)"))
                    && q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS songs_by_began ON songs (began)"));
                if (!ready)
                    qCWarning(lcSongs) << "cannot use" << m_path << q.lastError().text();
            } else {
                qCWarning(lcSongs) << "cannot open" << m_path << d.lastError().text();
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

    // One small transaction a song: the repeat check, the insert, the trim.
    bool write(const Song &song)
    {
        if (!open())
            return false;
        QSqlDatabase d = db();
        if (!d.transaction()) {
            qCWarning(lcSongs) << "cannot write" << m_path << d.lastError().text();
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
            q.finish();
            d.rollback();
            return false;
        }
        const bool repeated = q.value(0).toLongLong() > 0;
        q.finish();
        bool ok = true;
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
            q.finish();
        }
        if (ok && d.commit())
            return true;
        qCWarning(lcSongs) << "cannot keep a song in" << m_path << q.lastError().text()
                           << d.lastError().text();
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
            tell(QStringLiteral("收听记录数据库已损坏或被占用，且无法移开：%1\n本次不保存收听记录。")
                     .arg(QDir::toNativeSeparators(m_path)));
            return false;
        }
        tell(QStringLiteral("收听记录数据库已损坏或被占用，已移到：%1\n收听记录将重新开始。")
                 .arg(QDir::toNativeSeparators(aside)));
        return true;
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
    if (!QFileInfo::exists(databasePath))
        return true;
    const auto fail = [&](const QString &why) {
        std::fputs((QStringLiteral("tonebird: 无法读取收听记录 / cannot read the history: ") + why
                    + u'\n').toLocal8Bit().constData(),
                   err);
        return false;
    };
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

