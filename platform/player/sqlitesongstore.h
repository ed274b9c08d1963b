#pragma once

#include "core/services/songstore.h"

#include <QString>

#include <cstdio>

class QThread;

namespace tonebird {

class SongDatabase;

// The song history in an SQLite database (write-ahead log) in the data
// folder, worked on by a thread of its own so that a slow disk or a lock
// never holds up the program. A database that is damaged (or no regular
// file) is moved aside and started anew; that is said once (setAside) and the
// songs after it are kept in the new one. One that another program holds (a
// second player on the same data folder) is never moved: that is said once,
// and the songs wait in memory (a bounded few) until it is free.
class SqliteSongStore final : public SongStore {
    Q_OBJECT
public:
    explicit SqliteSongStore(QString databasePath, QObject *parent = nullptr);
    ~SqliteSongStore() override;

    void add(const Song &song) override;
    void load() override;

    // Waits until what was asked before is done (for tests and the exit).
    void flush();

private:
    QThread *m_thread = nullptr;
    SongDatabase *m_database = nullptr; // lives in m_thread
};

// The history file in `dataFolder`.
QString songHistoryPath(const QString &dataFolder);

// Prints the kept history of `databasePath` to `out`, oldest first, one
// historyLine a song; nothing for a missing or empty history. Reads only,
// and never waits long for a lock. False (with a message on `err`) when the
// database cannot be read.
bool printSongHistory(const QString &databasePath, std::FILE *out, std::FILE *err);

} // namespace tonebird
