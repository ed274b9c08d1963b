#pragma once

#include "core/directory/directoryanswer.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace tonebird {

// What a lookup in the station directory came to.
struct DirectoryResult {
    enum class Outcome {
        Answered, // a server answered with a list (perhaps empty)
        Offline,  // no server could be reached (no network, no name resolution)
        Failed,   // servers answered with errors or garbage, or time ran out
    };
    Outcome outcome = Outcome::Failed;
    QList<DirectoryEntry> entries; // Answered only
    QString server;                // the base address that answered
};

// The live station directory: servers found in DNS (or set by the user),
// tried one after the other, every answer bounded. Never blocks: answers
// come later, on the thread that asked.
class StationDirectory : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~StationDirectory() override = default;

    // Asks `path` (and query) of the directory; `done` is called once,
    // unless the lookup is cancelled first. A new lookup cancels the one in
    // flight.
    virtual void lookup(const QString &path, std::function<void(const DirectoryResult &)> done) = 0;
    // Drops the lookup in flight: its `done` is never called.
    virtual void cancel() = 0;
    // Sends `path` to `server` and forgets it (a click): nothing waits for it.
    virtual void notify(const QString &server, const QString &path) = 0;
};

} // namespace tonebird
