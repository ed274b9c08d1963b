#pragma once

#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace tonebird {

// Our own writer between the engine and a recording file. The engine's
// copier keeps a quarter of a megabyte (well over ten seconds of a radio
// stream) before it writes to a regular file, and a crash loses all of it;
// into a pipe it writes every packet as it comes. So the engine is given a
// FIFO in a private folder, named with the recording's extension (which
// picks its container), and a thread of ours passes what comes through it
// into the file at once, syncing the file to disk every two seconds. A write
// that fails (a full disk) is told once by failed(); the pipe is still
// drained, so the engine never waits on it.
class RecordingPipe final : public QObject {
    Q_OBJECT
public:
    // A pipe into `target`, an existing file it appends to; null, with
    // `why` set, when the FIFO or the file cannot be opened.
    static std::unique_ptr<RecordingPipe> create(const QString &target, QString *why = nullptr);
    // Waits (a few seconds at most) until the engine has closed its end and
    // everything that came is in the file, synced.
    ~RecordingPipe() override;

    // The path the engine records into.
    QString enginePath() const { return m_fifo; }

    struct Shared;

signals:
    // The file could not be written; what was written stays.
    void failed();

private:
    RecordingPipe() = default;

    QTemporaryDir m_folder;
    QString m_fifo;
    std::shared_ptr<Shared> m_shared;
};

} // namespace tonebird
