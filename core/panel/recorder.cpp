#include "core/panel/recorder.h"

#include "core/bridge/nowplaying.h"
#include "core/logging.h"
#include "core/services/mediaplayer.h"
#include "core/wholetext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTimer>

#include <utility>

namespace tonebird {

namespace {

constexpr int kMaxNameLength = 80;
// Below this much free space a recording ends before the disk is full.
constexpr qint64 kMinFreeBytes = 4 * 1024 * 1024;
constexpr int kMaxSuffix = 9999;
// The longest file name Linux file systems take, in bytes.
constexpr qsizetype kMaxFileNameBytes = 255;
// How long after a stop the engine surely has closed the file.
constexpr int kEmptyCheckMs = 3000;

QString safeName(const QString &station, qsizetype maxBytes)
{
    QString name;
    for (const QChar c : withoutFormatCharacters(station)) {
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control || c == u':' || c == u'*'
            || c == u'?' || c == u'"' || c == u'<' || c == u'>' || c == u'|')
            name += u' ';
        else
            name += c;
    }
    name = name.simplified();
    // No hidden file, no name of dots.
    while (name.startsWith(u'.') || name.startsWith(u' '))
        name.remove(0, 1);
    name = cutWholeUtf8(cutWhole(name, kMaxNameLength), maxBytes).trimmed();
    return name.isEmpty() ? QStringLiteral("电台") : name;
}

// A file this recorder names: "<name> yyyy-MM-dd HH.mm[ (n)].<extension>".
bool isRecordingName(const QString &fileName)
{
    static const QRegularExpression pattern(
        QStringLiteral("^.+ [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}\\.[0-9]{2}( \\([0-9]{1,4}\\))?"
                       "\\.(mp3|aac|ogg|opus|flac|mka)$"));
    return pattern.match(fileName).hasMatch();
}

// Removes `path` when it is an empty file: a recording that never got a byte.
void removeIfEmpty(const QString &path)
{
    const QFileInfo info(path);
    if (info.isFile() && !info.isSymLink() && info.size() == 0)
        QFile::remove(path);
}

} // namespace

void removeEmptyRecordings(const QString &folder)
{
    const QDir dir(folder);
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden)) {
        if (info.size() == 0 && isRecordingName(info.fileName()))
            QFile::remove(info.filePath());
    }
}

QString recordingExtension(const QString &codec)
{
    static const QHash<QString, QString> known{
        {QStringLiteral("mp3"), QStringLiteral("mp3")},   {QStringLiteral("aac"), QStringLiteral("aac")},
        {QStringLiteral("vorbis"), QStringLiteral("ogg")}, {QStringLiteral("opus"), QStringLiteral("opus")},
        {QStringLiteral("flac"), QStringLiteral("flac")},
    };
    return known.value(codec.toLower(), QStringLiteral("mka"));
}

QString recordingPath(const QString &folder, const QString &station, const QDateTime &when,
                      const QString &extension, const std::function<bool(const QString &)> &taken)
{
    const QString time = u' ' + when.toString(QStringLiteral("yyyy-MM-dd HH.mm"));
    const QString longestSuffix = QStringLiteral(" (%1).").arg(kMaxSuffix) + extension;
    // The whole name, with the longest suffix, fits in a file name's bytes.
    const qsizetype nameBytes = kMaxFileNameBytes - time.toUtf8().size() - longestSuffix.toUtf8().size();
    const QString stem = safeName(station, nameBytes) + time;
    const QDir dir(folder);
    for (int n = 1; n <= kMaxSuffix; ++n) {
        const QString suffix = n == 1 ? QString() : QStringLiteral(" (%1)").arg(n);
        const QString path = dir.filePath(stem + suffix + u'.' + extension);
        if (!taken(path))
            return path;
    }
    return {};
}

Recorder::Recorder(MediaPlayer &player, QString folder, QObject *parent)
    : QObject(parent), m_player(player), m_folder(std::move(folder)), m_ticker(new QTimer(this))
{
    // What a recording cut short left behind (a crash, a power cut): an
    // empty file is no recording.
    removeEmptyRecordings(m_folder);
    m_ticker->setInterval(500);
    connect(m_ticker, &QTimer::timeout, this, &Recorder::check);
    connect(&m_player, &MediaPlayer::changed, this, &Recorder::playerChanged);
    connect(&m_player, &MediaPlayer::recordingFailed, this, [this] {
        if (!m_recording)
            return;
        const QStorageInfo disk(m_folder);
        if (disk.isValid() && disk.bytesAvailable() < kMinFreeBytes)
            fail(QStringLiteral("磁盘已满，录音已停止。已录下的部分保存在：\n") + m_path);
        else
            fail(QStringLiteral("录音无法写入磁盘（磁盘可能已满或不可写），录音已停止。已录下的部分保存在：\n")
                 + m_path);
    });
    m_tagging.setMaxThreadCount(1);
}

Recorder::~Recorder()
{
    stop();
    // The last file's tags are written before the program goes.
    m_tagging.waitForDone();
}

void Recorder::toggle(const QString &station)
{
    if (m_recording)
        stop();
    else
        start(station);
}

bool Recorder::start(const QString &station)
{
    if (m_recording)
        return true;
    const PlaybackState state = m_player.state();
    const QString codec = m_player.audioCodec();
    if ((state != PlaybackState::Playing && state != PlaybackState::Buffering) || codec.isEmpty()) {
        emit failed(QStringLiteral("没有正在播放的电台，无法录音。请先播放一个电台。"));
        return false;
    }
    if (!QDir().mkpath(m_folder)) {
        emit failed(QStringLiteral("无法创建录音文件夹：\n") + m_folder
                    + QStringLiteral("\n请检查它的权限。播放不受影响。"));
        return false;
    }
    // The file is made here, new: a name in use is never written over, and
    // a folder that cannot be written is found before the engine is asked.
    QString path;
    QFile file;
    const auto taken = [](const QString &candidate) { return QFileInfo::exists(candidate); };
    for (int attempt = 0; attempt < 3; ++attempt) {
        path = recordingPath(m_folder, station, QDateTime::currentDateTime(),
                             recordingExtension(codec), taken);
        if (path.isEmpty())
            break;
        file.setFileName(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || !QFileInfo::exists(path))
            break;
        // Made by someone else meanwhile: the next name.
    }
    if (!file.isOpen()) {
        emit failed(QStringLiteral("无法录音：录音文件夹不能写入。\n") + m_folder
                    + QStringLiteral("\n请检查它的权限和剩余空间。播放不受影响。"));
        return false;
    }
    file.close();
    const QStorageInfo disk(m_folder);
    if (disk.isValid() && (disk.isReadOnly() || disk.bytesAvailable() < kMinFreeBytes)) {
        QFile::remove(path);
        emit failed(QStringLiteral("无法录音：磁盘已满或只读。\n") + m_folder
                    + QStringLiteral("\n播放不受影响。"));
        return false;
    }
    if (!m_player.startRecording(path)) {
        QFile::remove(path);
        emit failed(QStringLiteral("无法录音：播放器不能录制这个电台。播放不受影响。"));
        return false;
    }
    m_recording = true;
    m_path = path;
    m_url = m_player.URL();
    m_shownSeconds = -1;
    m_clock.start();
    m_info = RecordingInfo{station, QDateTime::currentDateTime(), 0, {}};
    m_lastTitle.clear();
    noteTitle();
    m_ticker->start();
    emit changed();
    return true;
}

void Recorder::stop()
{
    if (!m_recording)
        return;
    m_recording = false;
    m_ticker->stop();
    m_player.stopRecording();
    m_info.lengthMs = m_clock.elapsed();
    finish(m_path, std::exchange(m_info, {}));
    // Stopped before the first byte came: no empty file stays behind. The
    // engine may still be closing it, so it is looked at once more later.
    removeIfEmpty(m_path);
    QTimer::singleShot(kEmptyCheckMs, this, [this, path = m_path] {
        // Unless a new recording has the same name by now.
        if (!(m_recording && m_path == path))
            removeIfEmpty(path);
    });
    emit changed();
}

QString Recorder::text() const
{
    if (!m_recording)
        return {};
    const qint64 seconds = m_clock.elapsed() / 1000;
    const QString time = seconds >= 3600
        ? QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
              .arg(seconds % 60, 2, 10, QChar(u'0'))
        : QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QChar(u'0')).arg(seconds % 60, 2, 10, QChar(u'0'));
    return QStringLiteral("录音中 ") + time;
}

void Recorder::playerChanged()
{
    if (!m_recording)
        return;
    const PlaybackState state = m_player.state();
    // Stopped, failed, dropped (a reconnect would open the file anew) or
    // another station: this recording is over.
    if ((state != PlaybackState::Playing && state != PlaybackState::Buffering) || m_player.URL() != m_url)
        stop();
    else
        noteTitle();
}

void Recorder::check()
{
    if (!m_recording)
        return;
    const QStorageInfo disk(m_folder);
    if (disk.isValid() && disk.bytesAvailable() < kMinFreeBytes) {
        fail(QStringLiteral("磁盘已满，录音已停止。已录下的部分保存在：\n") + m_path);
        return;
    }
    const int seconds = static_cast<int>(m_clock.elapsed() / 1000);
    if (seconds != m_shownSeconds) {
        m_shownSeconds = seconds;
        emit changed();
    }
}

// A new title from the station: noted with how far into the recording it
// began. The same title again (the station repeats its metadata) is no new
// one; a station that falls silent about what plays adds nothing.
void Recorder::noteTitle()
{
    const QString title = m_player.nowPlaying();
    if (title == m_lastTitle)
        return;
    m_lastTitle = title;
    const QString shown = tagText(title, kMaxTagTitle);
    if (shown.isEmpty() || m_info.titles.size() >= kMaxHeardTitles
        || (!m_info.titles.isEmpty() && m_info.titles.last().title == shown))
        return;
    m_info.titles.append({m_clock.elapsed(), shown});
}

// The file is closed: its tags are written away from the user's thread (a
// long recording is copied), then it is told where it is.
void Recorder::finish(const QString &path, const RecordingInfo &info)
{
    // Nothing came: the file goes (see stop()).
    if (QFileInfo(path).size() == 0)
        return;
    m_tagging.start([this, path, info] {
        const TagResult result = tagRecording(path, info);
        QMetaObject::invokeMethod(this, [this, path, result] {
            const QFileInfo file(path);
            if ((result.outcome == TagResult::Failed || result.outcome == TagResult::Reduced) && file.exists())
                qCWarning(lcPlayer).noquote() << "the recording's tags"
                                              << (result.outcome == TagResult::Reduced ? "are cut short:"
                                                                                       : "were not written:")
                                              << path << result.error;
            if (file.isFile() && file.size() > 0)
                emit saved(path);
        }, Qt::QueuedConnection);
    });
}

void Recorder::fail(const QString &why)
{
    stop();
    emit failed(why);
}

} // namespace tonebird

#include "moc_recorder.cpp"
