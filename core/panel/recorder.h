#pragma once

#include "core/panel/recordingtags.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>

class QTimer;

namespace tonebird {

class MediaPlayer;

// The file extension for a stream of `codec` as the engine names it
// ("mp3", "aac", "vorbis", "opus", "flac"; anything else in Matroska).
QString recordingExtension(const QString &codec);
// "<station> <yyyy-MM-dd HH.mm>.<extension>" in `folder`, the station's name
// made safe for a file name (no slashes, controls or leading dots; at most
// 80 characters, cut between whole characters so that the file name stays
// within 255 bytes of UTF-8 with its extension; "电台" when nothing is
// left), and " (2)", " (3)"... before the extension while `taken` says a
// name is in use.
QString recordingPath(const QString &folder, const QString &station, const QDateTime &when,
                      const QString &extension, const std::function<bool(const QString &)> &taken);
// Removes the empty files named as recordings in `folder`: what a recording
// cut short before its first byte left.
void removeEmptyRecordings(const QString &folder);

// Records the station that plays into a folder of the user's music, without
// decoding it. It stops, leaving a playable file, when playback stops, the
// station changes, the stream fails or drops, the disk is full or cannot be
// written, and at exit. The titles the station sends meanwhile are noted;
// once the file is closed, its tags get the station and them (see
// tagRecording()), on a thread of its own, and saved() tells where it is.
class Recorder final : public QObject {
    Q_OBJECT
public:
    Recorder(MediaPlayer &player, QString folder, QObject *parent = nullptr);
    ~Recorder() override;

    // Starts recording `station`; false, with failed() emitted, when it
    // cannot.
    bool start(const QString &station);
    void stop();
    void toggle(const QString &station);

    bool recording() const { return m_recording; }
    QString path() const { return m_path; }
    // "录音中 mm:ss"; "" when not recording.
    QString text() const;

signals:
    // Started, stopped, or a second passed.
    void changed();
    // Recording could not start, or stopped on an error: `why` for a box.
    void failed(const QString &why);
    // A recording ended and its file, tagged, is at `path`.
    void saved(const QString &path);

private:
    void playerChanged();
    void noteTitle();
    void check();
    void fail(const QString &why);
    void finish(const QString &path, const RecordingInfo &info);

    MediaPlayer &m_player;
    QString m_folder;
    QTimer *m_ticker = nullptr;
    QElapsedTimer m_clock;
    bool m_recording = false;
    QString m_path;
    QString m_url;
    int m_shownSeconds = -1;
    RecordingInfo m_info;
    QString m_lastTitle;
    // Tags are written here, one file after the other; the end waits for it.
    QThreadPool m_tagging;
};

} // namespace tonebird
