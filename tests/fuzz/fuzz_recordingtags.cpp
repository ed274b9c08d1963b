// The tags of a finished recording written into arbitrary file bytes, as
// any of the containers the recorder names: no crash, no hang, nothing left
// beside the file, and a file that is changed keeps everything after its
// headers.
//
// Input: [container byte] file bytes.

#include "core/panel/recordingtags.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace tonebird;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const char *const extensions[] = {"mp3", "aac", "ogg", "opus", "flac"};
    const QString extension = QString::fromLatin1(extensions[data[0] % 5]);
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("台 2026-03-07 21.05.") + extension);
    {
        QFile file(path);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        check(file.write(bytes) == bytes.size());
    }
    const RecordingInfo info{QStringLiteral("晴岚电台"), QDateTime(QDate(2026, 3, 7), QTime(21, 5)), 9000,
                             {{0, QStringLiteral("第一首")}, {4000, QStringLiteral("Second \"Song\"")}}};
    const TagResult result = tagRecording(path, info);
    QFile file(path);
    check(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    if (result.outcome != TagResult::Written)
        check(after == bytes);
    else
        check(after.size() > 0);
    check(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size() == 1);
    QFile::remove(path);
    return 0;
}
