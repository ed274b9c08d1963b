#pragma once

#include "core/history/song.h"

#include <QList>
#include <QObject>
#include <QString>

namespace tonebird {

// Where the songs that played are kept. Calls return at once; the work is
// done elsewhere and its results come back as signals.
class SongStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SongStore() override = default;

    // Keeps `song`, unless the same title of the same station began within
    // a minute of it.
    virtual void add(const Song &song) = 0;
    // Asks for every kept song: loaded() answers, newest first.
    virtual void load() = 0;

signals:
    void loaded(const QList<tonebird::Song> &songs);
    // The store could not be used as it was and was started anew; `message`
    // tells the user (once a run).
    void setAside(const QString &message);
};

} // namespace tonebird
