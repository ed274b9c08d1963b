/*
 * Decides from one argument which station to play, or why none plays. An argument with a radio
 * scheme plays as itself. Otherwise it must name a local M3U, M3U8 or PLS file, as a plain path or
 * a file: URL. That file is read through the caller's reader, capped at one megabyte, and its
 * first entry with a radio address plays. Each refusal carries a message in Chinese, then English.
 */
#include "core/favorites/openstation.h"

#include "core/bridge/radioaddress.h"
#include "core/wholetext.h"

#include <QUrl>

namespace tonebird {

namespace {

// The same bound as an import's.
constexpr qint64 kMaxPlaylistBytes = 1024 * 1024;
// How much of an argument a message shows.
constexpr qsizetype kShownLength = 80;

// A message shows at most kShownLength characters of an argument, with an ellipsis when it was
// cut, and then passes it through escapedControls.
QString shown(const QString &text)
{
    QString cut = cutWhole(text, kShownLength);
    if (cut.size() < text.size())
        cut += QStringLiteral("…");
    return escapedControls(cut);
}

// A text holds something unseen exactly when escapedControls would change it.
bool hasUnseen(const QString &text)
{
    return escapedControls(text) != text;
}

// A refusal has an empty station and a message of two lines, Chinese then English, each ending in
// a newline.
OpenedStation refused(const QString &chinese, const QString &english)
{
    return {{}, chinese + u'\n' + english + u'\n'};
}

// Only the ending decides, in any letter case: "List.PLS" counts, but a .txt file holding a
// playlist does not.
bool isPlaylistPath(const QString &path)
{
    for (const auto suffix : {u".m3u", u".m3u8", u".pls"}) {
        if (path.endsWith(QString::fromUtf16(suffix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

// A name is used when it is not blank, is at most kMaxOpenName characters long and is unchanged by
// escapedControls.
bool isOpenName(const QString &name)
{
    return !name.trimmed().isEmpty() && name.size() <= kMaxOpenName && !hasUnseen(name);
}

OpenedStation stationToOpen(const QString &argument, const FileReader &read)
{
    // The length is tried first, so an overlong argument is refused before it is trimmed or shown.
    if (argument.size() > kMaxOpenArgument)
        return refused(QStringLiteral("参数太长（超过 %1 个字符），既不是电台地址，也不是电台列表。")
                           .arg(kMaxOpenArgument),
                       QStringLiteral("The argument is too long (over %1 characters): "
                                      "neither a radio address nor a playlist.")
                           .arg(kMaxOpenArgument));
    if (argument.trimmed().isEmpty())
        return refused(QStringLiteral("参数是空的，没有可以播放的电台。"),
                       QStringLiteral("The argument is empty: nothing to play."));
    const QString what = shown(argument);
    if (hasUnseen(argument))
        return refused(QStringLiteral("%1 含有控制字符，不能播放。").arg(what),
                       QStringLiteral("%1 holds control characters: not played.").arg(what));

    // An argument with a radio scheme is never taken as a file: it plays under its own address as
    // its name, or it is refused.
    if (!radioSchemeOf(argument).isEmpty()) {
        if (!isRadioAddress(argument))
            return refused(QStringLiteral("%1 不是可以播放的电台地址。").arg(what),
                           QStringLiteral("%1 is not a radio address that can play.").arg(what));
        return {{argument, argument}, {}};
    }

    QString path = argument;
    if (argument.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
        // As a file manager hands a file: on this machine, nothing after the path.
        const QUrl url(argument, QUrl::StrictMode);
        const QString host = url.host();
        if (!url.isValid() || !url.isLocalFile() || url.hasQuery() || url.hasFragment()
            || !(host.isEmpty() || host == u"localhost") || url.path(QUrl::FullyDecoded).isEmpty())
            return refused(QStringLiteral("%1 不是本机文件的地址，不能播放。").arg(what),
                           QStringLiteral("%1 is not the address of a file on this machine: not played.")
                               .arg(what));
        path = url.path(QUrl::FullyDecoded);
    }
    if (!isPlaylistPath(path))
        return refused(QStringLiteral("%1 既不是电台地址，也不是 M3U、M3U8 或 PLS 电台列表，不能播放。").arg(what),
                       QStringLiteral("%1 is neither a radio address nor an M3U, M3U8 or PLS playlist: "
                                      "not played.")
                           .arg(what));

    const QString file = shown(path);
    const FileRead got = read(path, kMaxPlaylistBytes);
    switch (got.outcome) {
    case FileRead::Outcome::Read:
        break;
    case FileRead::Outcome::Missing:
        return refused(QStringLiteral("找不到文件 %1").arg(file), QStringLiteral("No such file: %1").arg(file));
    case FileRead::Outcome::NotAFile:
        return refused(QStringLiteral("%1 不是普通文件，不能播放。").arg(file),
                       QStringLiteral("%1 is not a regular file: not played.").arg(file));
    case FileRead::Outcome::Failed:
        return refused(QStringLiteral("无法打开 %1：%2").arg(file, got.why),
                       QStringLiteral("Cannot open %1: %2").arg(file, got.why));
    }
    // The reader is given the cap, but the size is tried again here, so bytes beyond it are still
    // refused.
    if (got.bytes.size() > kMaxPlaylistBytes)
        return refused(QStringLiteral("%1 太大（超过 1 MB），不像是电台列表，不能播放。").arg(file),
                       QStringLiteral("%1 is too large (over 1 MB) for a playlist: not played.").arg(file));
    // A NUL byte marks a binary file that only has a playlist's ending.
    if (got.bytes.contains('\0'))
        return refused(QStringLiteral("%1 不是 M3U 或 PLS 电台列表，不能播放。").arg(file),
                       QStringLiteral("%1 is not an M3U or PLS playlist: not played.").arg(file));
    for (const PlaylistEntry &entry : parsePlaylist(decodePlaylistText(got.bytes))) {
        // Only radio addresses reach the player; the first one plays.
        if (!isRadioAddress(entry.address))
            continue;
        // The entry's name is trimmed and cut to kMaxOpenName; when it fails isOpenName, the
        // address stands in as the name.
        const QString name = cutWhole(entry.name.trimmed(), kMaxOpenName);
        return {{isOpenName(name) ? name : entry.address, entry.address}, {}};
    }
    return refused(QStringLiteral("%1 中没有可以播放的电台。").arg(file),
                   QStringLiteral("%1 holds no station that can play.").arg(file));
}

} // namespace tonebird
