#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace tonebird {

// A title the station sent while it was recorded, and how far into the
// recording it began.
struct HeardTitle {
    qint64 atMs = 0;
    QString title;

    bool operator==(const HeardTitle &) const = default;
};

// What a finished recording's tags tell: the station (as the album: the
// file is a stretch of that station's programme, while the songs in it
// each have their own artist, which the station's titles name), the
// recording's own title ("<station> yyyy-MM-dd HH:mm"), the day, and the
// titles heard, as a list of "mm:ss title" lines and as chapters where the
// container has them (an ID3v2 chapter's title cut to 126 bytes).
struct RecordingInfo {
    QString station;
    QDateTime started;
    qint64 lengthMs = 0;
    QList<HeardTitle> titles;
};

// Bounds on what comes from outside (the station's name and titles).
inline constexpr qsizetype kMaxTagStation = 200;  // UTF-16 units
inline constexpr qsizetype kMaxTagTitle = 256;    // UTF-16 units
inline constexpr qsizetype kMaxHeardTitles = 1000; // titles kept per recording
// An ID3v2 table of contents counts its chapters in one byte.
inline constexpr int kMaxId3Chapters = 255;
// Vorbis comments number chapters with three digits.
inline constexpr int kMaxVorbisChapters = 999;

// Outside text made fit for a tag: one line (control and format characters,
// line separators and broken UTF-16 become blanks, runs of blanks one),
// at most `maxUnits` long, cut between whole characters.
QString tagText(const QString &text, qsizetype maxUnits);
// "mm:ss", or "h:mm:ss" from an hour on.
QString offsetText(qint64 ms);
// One "mm:ss title" line per title heard, "\n" between them.
QString titleList(const RecordingInfo &info);
// "<station> yyyy-MM-dd HH:mm".
QString recordingTitle(const RecordingInfo &info);

// How much an ID3v2 tag holds: everything, everything but the chapters,
// or only the station, the title and the day.
enum class TagDetail { Full, NoChapters, Names };
// A whole ID3v2.4 tag (header and frames, UTF-8 text, no padding).
QByteArray id3v2Tag(const RecordingInfo &info, TagDetail detail = TagDetail::Full);
// The body of a Vorbis comment (vendor, count, fields) as Ogg Vorbis, Ogg
// Opus and FLAC carry it, with the given vendor string.
QByteArray vorbisComment(const QByteArray &vendor, const RecordingInfo &info);

struct TagResult {
    enum Outcome {
        Written,    // every tag is in the file
        Reduced,    // the file could not be copied (a full disk): what fit in place
        Untouched,  // a container we leave as the engine wrote it, or no audio
        Failed,     // nothing could be written; the file is as it was
    };
    Outcome outcome = Failed;
    QString error; // why, for the log, when not Written
};

// Writes `info` into the finished recording at `path`, chosen by its
// extension: an ID3v2.4 tag in front of MP3 and ADTS AAC (in place of the
// engine's own), the Vorbis comment of Ogg Vorbis, Ogg Opus and FLAC;
// Matroska is left as it is. Whatever the engine put in its tags is
// replaced. The new file is written beside the old one and renamed over it;
// when that fails (a full disk), an ID3v2 tag goes in place of the old one
// as far as it fits. The audio is never changed.
TagResult tagRecording(const QString &path, const RecordingInfo &info);

} // namespace tonebird
