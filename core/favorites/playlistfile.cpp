/*
 * Reads and writes station playlists and connects them with the favorites page. Playlist bytes are
 * decoded (UTF-8, else GB18030) and parsed as PLS or M3U into name and address pairs, with
 * overlong lines and entries past the limit counted; mergeImported then cleans each name, checks
 * it with checkNewStation, skips addresses already on the page or earlier in the same list, and
 * appends the rest in one write, building counts that importSummary turns into a message. The
 * other way, favoriteStations takes the stations from the page's item lines, and favoritesPlaylist
 * and exportFavorites write them out as M3U or PLS. favoriteAfter steps through the favorites for
 * the next and previous station.
 */
#include "core/favorites/playlistfile.h"

#include "core/bridge/nowplaying.h"
#include "core/bridge/radioaddress.h"
#include "core/favorites/addstation.h"
#include "core/wholetext.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>

namespace tonebird {

namespace {

// What a playlist may cost: a file of a few thousand stations at most.
constexpr qint64 kMaxPlaylistBytes = 1024 * 1024;
constexpr int kMaxEntries = kMaxPlaylistEntries;
constexpr qsizetype kMaxLineLength = kMaxPlaylistLine;

QString cleanName(const QString &raw)
{
    // Format characters are dropped, control characters become spaces, simplified() folds every
    // run of whitespace into one space, and the last trim catches a space left at the cut: "
    // Radio\tOne\n" becomes "Radio One".
    QString name = withoutFormatCharacters(raw);
    for (QChar &c : name) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    return cutWhole(name.simplified(), kNameMaxLength).trimmed();
}

// A name for an entry that has none: its host.
QString nameFromAddress(const QString &address)
{
    // Text after the first "://" up to the next '/', port included: an address with host h, port
    // 8000 and path /live gives "h:8000". An address without "://" gives an empty name.
    const QString afterScheme = address.section(QStringLiteral("://"), 1);
    return cleanName(afterScheme.section(u'/', 0, 0));
}

QString checkWords(AddCheck check, const QString &name, const QString &address)
{
    switch (check) {
    case AddCheck::Ok:
        return {};
    case AddCheck::NoName:
        return QStringLiteral("没有电台名称");
    case AddCheck::NoAddress:
    case AddCheck::NotRadioScheme:
    case AddCheck::OnlyScheme:
        return QStringLiteral("不是网络电台的地址（只能收藏 %1 开头的地址）")
            .arg(radioSchemes().join(QStringLiteral("://、")) + QStringLiteral("://"));
    case AddCheck::NotRadioAddress:
        return QStringLiteral("电台地址无效");
    case AddCheck::NotCarried:
        return stationLinksProblem(checkStationLinks(name, address));
    }
    return {};
}

// The same reasons, short, as the summary counts them.
QString checkKind(AddCheck check, const QString &name, const QString &address)
{
    // These short words are the keys mergeImported groups skips by, so reasons that give the same
    // words are counted together.
    switch (check) {
    case AddCheck::Ok:
        return {};
    case AddCheck::NoName:
        return QStringLiteral("没有名称");
    case AddCheck::NoAddress:
    case AddCheck::NotRadioScheme:
    case AddCheck::OnlyScheme:
        return QStringLiteral("不是网络电台地址");
    case AddCheck::NotRadioAddress:
        return QStringLiteral("地址无效");
    case AddCheck::NotCarried:
        switch (checkStationLinks(name, address)) {
        case LinkCheck::ProtocolCharacters:
            return QStringLiteral("含有不能保存的字符");
        case LinkCheck::CommandName:
            return QStringLiteral("名称是“删除”或“中央”");
        case LinkCheck::TooLong:
            return QStringLiteral("名称和地址太长");
        case LinkCheck::NotInPage:
        case LinkCheck::Ok:
            return QStringLiteral("含有不完整的字符");
        }
    }
    return {};
}

QString unescapeAttribute(const QString &s)
{
    // The page's entities first, then the script string's escapes.
    static const QRegularExpression entity(QStringLiteral("&(#[0-9]{1,7}|amp|lt|gt|quot);"));
    QString html;
    qsizetype at = 0;
    for (auto it = entity.globalMatch(s); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        html += QStringView(s).mid(at, m.capturedStart() - at);
        // A numeric entity is decimal, up to seven digits, and becomes one UTF-16 unit: "&#39;"
        // gives an apostrophe.
        const QString e = m.captured(1);
        if (e.startsWith(u'#'))
            html += QChar(static_cast<char16_t>(e.mid(1).toUInt() & 0xffff));
        else
            html += e == u"amp" ? u'&' : e == u"lt" ? u'<' : e == u"gt" ? u'>' : u'"';
        at = m.capturedEnd();
    }
    html += QStringView(s).mid(at);
    QString out;
    for (qsizetype i = 0; i < html.size(); ++i) {
        if (html.at(i) == u'\\' && i + 1 < html.size()) {
            if (html.at(i + 1) == u'u' && i + 5 < html.size()) {
                out += QChar(static_cast<char16_t>(html.mid(i + 2, 4).toUShort(nullptr, 16)));
                i += 5;
            } else {
                out += html.at(++i);
            }
        } else {
            out += html.at(i);
        }
    }
    return out;
}

} // namespace

// Each of ' ( ) , becomes its full-width form and nothing else changes, so the length stays: "Rock
// (80's)" becomes "Rock（80’s）".
QString withFullWidthPunctuation(const QString &name)
{
    QString out = name;
    for (QChar &c : out) {
        switch (c.unicode()) {
        case u'\'':
            c = QChar(0x2019); // ’
            break;
        case u'(':
            c = QChar(0xff08); // （
            break;
        case u')':
            c = QChar(0xff09); // ）
            break;
        case u',':
            c = QChar(0xff0c); // ，
            break;
        default:
            break;
        }
    }
    return out;
}

QString decodePlaylistText(const QByteArray &bytes)
{
    QByteArray body = bytes;
    // A UTF-8 byte order mark is removed so it does not open the first line.
    if (body.startsWith("\xef\xbb\xbf"))
        body.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(body);
    // Any invalid UTF-8 sends the whole text to GB18030; plain ASCII reads the same either way.
    if (!utf8.hasError())
        return text;
    QStringDecoder gb("GB18030");
    return gb.decode(body);
}

QList<PlaylistEntry> parsePlaylist(const QString &text, int *overlong, int *unread)
{
    if (overlong)
        *overlong = 0;
    if (unread)
        *unread = 0;
    QList<PlaylistEntry> out;
    // Any of the three line ends splits, so files from any platform give the same lines.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    bool pls = false;
    // Only the first non-blank line decides the format: it must be [playlist], in any case.
    for (const QString &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        pls = line.trimmed().compare(u"[playlist]", Qt::CaseInsensitive) == 0;
        break;
    }
    if (pls) {
        // FileN= and TitleN=, in the order of N as the file gives them.
        QMap<int, PlaylistEntry> byNumber;
        QSet<int> past; // the numbers of the addresses past the bound
        // N has one to six digits, and no blank may stand around "=", since the whole trimmed line
        // must match.
        static const QRegularExpression key(QStringLiteral("^(File|Title)([0-9]{1,6})=(.*)$"),
                                            QRegularExpression::CaseInsensitiveOption);
        for (const QString &line : lines) {
            if (line.size() > kMaxLineLength) {
                if (overlong)
                    ++*overlong;
                continue;
            }
            const QRegularExpressionMatch m = key.match(line.trimmed());
            if (!m.hasMatch())
                continue;
            const int n = m.captured(2).toInt();
            // A number not yet seen, once kMaxEntries numbers are held, is dropped; any key, Title
            // included, opens a number. Past numbers are a set, so FileN given twice counts once
            // as unread.
            if (!byNumber.contains(n) && byNumber.size() >= kMaxEntries) {
                if (m.captured(1).compare(u"File", Qt::CaseInsensitive) == 0 && !m.captured(3).trimmed().isEmpty())
                    past.insert(n);
                continue;
            }
            // A later FileN or TitleN replaces an earlier one for the same N.
            PlaylistEntry &entry = byNumber[n];
            if (m.captured(1).compare(u"File", Qt::CaseInsensitive) == 0)
                entry.address = m.captured(3).trimmed();
            else
                entry.name = cleanName(m.captured(3));
        }
        // QMap walks in ascending N, so File10 comes after File2 whatever order the file used;
        // numbers with no address are dropped here.
        for (PlaylistEntry &entry : byNumber) {
            if (entry.address.isEmpty())
                continue;
            if (entry.name.isEmpty())
                entry.name = nameFromAddress(entry.address);
            out << entry;
        }
        if (unread)
            *unread = static_cast<int>(past.size());
        return out;
    }
    // An #EXTINF name waits here for the next address line; other '#' lines leave it waiting.
    QString pendingName;
    for (const QString &raw : lines) {
        if (raw.size() > kMaxLineLength) {
            if (overlong)
                ++*overlong;
            // An overlong line clears the waiting name so it cannot label the address after it.
            pendingName.clear();
            continue;
        }
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(u'#')) {
            // The name runs from the first comma to the end, so a comma in it stays:
            // "#EXTINF:-1,A, B" gives "A, B".
            if (line.startsWith(u"#EXTINF:", Qt::CaseInsensitive))
                pendingName = cleanName(line.section(u',', 1));
            continue;
        }
        if (out.size() >= kMaxEntries) {
            // Not read, but counted: the summary says how many.
            if (unread)
                ++*unread;
            pendingName.clear();
            continue;
        }
        // Any other non-blank line is taken as an address as it stands; mergeImported checks it.
        out << PlaylistEntry{pendingName.isEmpty() ? nameFromAddress(line) : pendingName, line};
        pendingName.clear();
    }
    return out;
}

PlaylistFormat playlistFormatFor(const QString &path)
{
    // Anything but a path ending in .pls, in any case, is written as M3U.
    return path.endsWith(QStringLiteral(".pls"), Qt::CaseInsensitive) ? PlaylistFormat::Pls : PlaylistFormat::M3u;
}

QByteArray writePlaylist(const QList<PlaylistEntry> &entries, PlaylistFormat format)
{
    // A name or address never spans lines of the file.
    const auto oneLine = [](const QString &s) {
        QString t = s;
        for (QChar &c : t) {
            // Tabs and every other control character count, not only CR and LF.
            if (c.category() == QChar::Other_Control)
                c = u' ';
        }
        return t;
    };
    QString text;
    if (format == PlaylistFormat::Pls) {
        text = QStringLiteral("[playlist]\n");
        for (qsizetype i = 0; i < entries.size(); ++i) {
            // Entries are numbered from 1 in list order.
            text += QStringLiteral("File%1=%2\n").arg(i + 1).arg(oneLine(entries.at(i).address));
            text += QStringLiteral("Title%1=%2\n").arg(i + 1).arg(oneLine(entries.at(i).name));
            text += QStringLiteral("Length%1=-1\n").arg(i + 1);
        }
        text += QStringLiteral("NumberOfEntries=%1\nVersion=2\n").arg(entries.size());
    } else {
        text = QStringLiteral("#EXTM3U\n");
        for (const PlaylistEntry &entry : entries)
            text += QStringLiteral("#EXTINF:-1,") + oneLine(entry.name) + u'\n' + oneLine(entry.address) + u'\n';
    }
    // Written as UTF-8 without a byte order mark, which decodePlaylistText reads first.
    return text.toUtf8();
}

std::optional<PlaylistEntry> itemLineStation(const QString &line)
{
    // The non-greedy groups take the name and the address between the first quote pairs of the
    // call.
    static const QRegularExpression play(QStringLiteral("VB:test\\('(.*?)','(.*?)'\\)\">"));
    if (!line.startsWith(u"<li"))
        return std::nullopt;
    const QRegularExpressionMatch m = play.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    // Both values are unescaped, and the rebuild check below then rejects any line BuildItemLine
    // would not write identically, such as one edited by hand.
    PlaylistEntry entry{unescapeAttribute(m.captured(1)), unescapeAttribute(m.captured(2))};
    // Only what reads back as written is a station of ours.
    if (BuildItemLine(entry.name, entry.address) != line)
        return std::nullopt;
    return entry;
}

QList<PlaylistEntry> favoriteStations(const QByteArray &page)
{
    QList<PlaylistEntry> out;
    QStringDecoder gb("GB18030");
    // The whole page is decoded as GB18030 and split at LF; the trim drops a CR and any
    // indentation before matching.
    const QString text = gb.decode(page);
    for (const QString &raw : text.split(u'\n')) {
        if (std::optional<PlaylistEntry> entry = itemLineStation(raw.trimmed()))
            out << *entry;
    }
    return out;
}

namespace {

// The page's bytes: none when there is no page yet; false when it cannot be read.
bool readPageBytes(const FavoritesFile &favorites, QByteArray &bytes, QString &error)
{
    // Missing and empty pages leave `bytes` untouched and return true, so callers see no stations
    // rather than an error.
    switch (favoritesPageOnDisk(favorites)) {
    case PageOnDisk::Missing:
    case PageOnDisk::Empty:
        return true;
    case PageOnDisk::NotAFile:
        error = notAFileMessage(favorites.path);
        return false;
    case PageOnDisk::Page:
        break;
    }
    QFile page(favorites.path);
    if (!page.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("无法打开收藏页面 %1：%2").arg(favorites.path, page.errorString());
        return false;
    }
    bytes = page.readAll();
    return true;
}

} // namespace

QList<PlaylistEntry> readFavoriteStations(const FavoritesFile &favorites)
{
    QByteArray page;
    QString error;
    // The error is dropped here: an unreadable page gives no stations, the same as an empty one.
    if (!readPageBytes(favorites, page, error))
        return {};
    return favoriteStations(page);
}

QSet<QString> favoriteAddresses(const QList<PlaylistEntry> &stations)
{
    QSet<QString> addresses;
    for (const PlaylistEntry &station : stations)
        addresses.insert(station.address);
    return addresses;
}

bool isFavoriteAddress(const FavoritesFile &favorites, const QString &address)
{
    return favoriteAddresses(readFavoriteStations(favorites)).contains(address);
}

std::optional<PlaylistEntry> favoriteAfter(const QList<PlaylistEntry> &favorites, const QString &name,
                                           const QString &address, int step)
{
    QList<PlaylistEntry> stations;
    for (const PlaylistEntry &entry : favorites) {
        // Only entries with a radio address take part, so stepping passes over the others.
        if (isRadioAddress(entry.address))
            stations << entry;
    }
    if (stations.isEmpty() || step == 0)
        return std::nullopt;
    // The current station: by name and address, else by address alone (a
    // station renamed by its page).
    qsizetype at = -1;
    for (qsizetype i = 0; i < stations.size() && at < 0; ++i) {
        if (stations.at(i).address == address && stations.at(i).name == name)
            at = i;
    }
    // Matching by address alone is not tried for an empty address.
    for (qsizetype i = 0; i < stations.size() && at < 0 && !address.isEmpty(); ++i) {
        if (stations.at(i).address == address)
            at = i;
    }
    const qsizetype n = stations.size();
    // A current station not among them starts at the first going forward and at the last going
    // back.
    if (at < 0)
        return step > 0 ? stations.first() : stations.last();
    // Wraps both ways; C++ % keeps the sign, hence the added n: with n = 3, at = 0 and step = -1,
    // ((-1 % 3) + 3) % 3 = 2, the last station.
    return stations.at(((at + step) % n + n) % n);
}

PlaylistRead readPlaylistFile(const QString &path, const FileReader &read)
{
    PlaylistRead list;
    // The reader is given the limit; the size is checked again below, so nothing longer is parsed
    // in part.
    const FileRead file = read(path, kMaxPlaylistBytes);
    switch (file.outcome) {
    case FileRead::Outcome::Read:
        break;
    case FileRead::Outcome::Missing:
        list.error = QStringLiteral("找不到文件 %1").arg(path);
        return list;
    case FileRead::Outcome::NotAFile:
        list.error = QStringLiteral("%1 不是普通文件，无法导入。").arg(path);
        return list;
    case FileRead::Outcome::Failed:
        list.error = QStringLiteral("无法打开 %1：%2").arg(path, file.why);
        return list;
    }
    const QByteArray &bytes = file.bytes;
    if (bytes.size() > kMaxPlaylistBytes) {
        list.error = QStringLiteral("%1 太大（超过 1 MB），不像是电台列表，没有导入。").arg(path);
        return list;
    }
    // A NUL byte marks the file as binary rather than a text playlist.
    if (bytes.contains('\0')) {
        list.error = QStringLiteral("%1 不是 M3U 或 PLS 电台列表，没有导入。").arg(path);
        return list;
    }
    list.entries = parsePlaylist(decodePlaylistText(bytes), &list.overlong, &list.unread);
    return list;
}

ImportResult importFavorites(const FavoritesFile &favorites, const QString &path, const FileReader &read)
{
    const PlaylistRead list = readPlaylistFile(path, read);
    if (!list.error.isEmpty()) {
        ImportResult result;
        result.error = list.error;
        return result;
    }
    return mergeImported(favorites, list);
}

ImportResult mergeImported(const FavoritesFile &favorites, const PlaylistRead &list)
{
    ImportResult result;
    result.unread = list.unread;
    QByteArray page;
    if (!readPageBytes(favorites, page, result.error))
        return result;
    // known grows as entries are accepted, so an address listed twice is added once and the second
    // copy is skipped as already a favorite.
    QSet<QString> known = favoriteAddresses(favoriteStations(page));

    const int overlong = list.overlong;
    const QList<PlaylistEntry> &entries = list.entries;
    // Only the first skip is described, cut to 80 characters with its controls escaped; each kind
    // of reason is counted in the order it first appears.
    const auto skip = [&result](const QString &what, const QString &why, const QString &kind) {
        // What the file says is shown, never acted on: a terminal's escape
        // or a line break of the file's reads as what it is.
        if (result.firstSkip.isEmpty())
            result.firstSkip = escapedControls(cutWhole(what, 80)) + QStringLiteral("：") + why;
        ++result.skipped;
        auto counted = std::find_if(result.reasons.begin(), result.reasons.end(),
                                    [&kind](const SkipCount &c) { return c.reason == kind; });
        if (counted == result.reasons.end())
            result.reasons.append({kind, 1});
        else
            ++counted->count;
    };
    // Overlong lines count as skips first, each shown by a placeholder since their text was not
    // kept.
    for (int i = 0; i < overlong; ++i)
        skip(QStringLiteral("（过长的一行）"), QStringLiteral("一行太长"), QStringLiteral("一行太长"));
    QList<std::pair<QString, QString>> adding;
    for (const PlaylistEntry &given : entries) {
        // As parsePlaylist gives them, whoever read the file: a name of one
        // short line, an address without blanks around it.
        const QString address = given.address.trimmed();
        // An empty cleaned name falls back to the address's host, as parsePlaylist does.
        QString name = cleanName(given.name);
        if (name.isEmpty())
            name = nameFromAddress(address);
        // Characters the page's links split at or drop, in a name, become
        // their full-width forms: the station is kept, its name reads the same.
        const PlaylistEntry entry{withFullWidthPunctuation(name), address};
        const AddCheck check = checkNewStation(entry.name, entry.address);
        if (check != AddCheck::Ok) {
            // A nameless skip is shown by its address.
            skip(entry.name.isEmpty() ? entry.address : entry.name, checkWords(check, entry.name, entry.address),
                 checkKind(check, entry.name, entry.address));
            continue;
        }
        if (known.contains(entry.address)) {
            skip(entry.name, QStringLiteral("已在收藏中"), QStringLiteral("已在收藏中"));
            continue;
        }
        known.insert(entry.address);
        adding.append({entry.name, entry.address});
    }
    // Nothing new: no write, and the page stays as it was.
    if (adding.isEmpty())
        return result;
    // All new stations go in one append; if it fails, none counts as imported while the skips stay
    // counted.
    const FileResult saved = AppendFavoritesItems(favorites, adding, tipHeading());
    if (!saved.ok) {
        result.error = saved.error;
        return result;
    }
    result.imported = static_cast<int>(adding.size());
    return result;
}

QString importSummary(const ImportResult &result)
{
    if (!result.error.isEmpty())
        return QStringLiteral("导入失败：") + result.error;
    // With 3 imported and two duplicates skipped this reads "已导入 3 个电台，跳过 2 个：已在收藏中 2 个".
    QString text = QStringLiteral("已导入 %1 个电台，跳过 %2 个").arg(result.imported).arg(result.skipped);
    QStringList counts;
    for (const SkipCount &c : result.reasons)
        counts << QStringLiteral("%1 %2 个").arg(c.reason).arg(c.count);
    if (!counts.isEmpty())
        text += QStringLiteral("：") + counts.join(QStringLiteral("，"));
    // The bound shown is kMaxEntries, the same limit parsePlaylist read up to.
    if (result.unread > 0)
        text += QStringLiteral("\n列表中另有 %1 个电台超出一次导入的上限（%2 个），没有读取")
                    .arg(result.unread)
                    .arg(kMaxEntries);
    if (!result.firstSkip.isEmpty())
        text += QStringLiteral("\n第一个跳过的：") + result.firstSkip;
    return text;
}

QString favoritesPlaylist(const FavoritesFile &favorites, PlaylistFormat format, QByteArray *bytes, int *count)
{
    QByteArray page;
    QString error;
    if (!readPageBytes(favorites, page, error))
        return error;
    // `bytes` is always written, so it must not be null, while `count` may be; a missing or empty
    // page gives a playlist with no entries.
    const QList<PlaylistEntry> entries = favoriteStations(page);
    *bytes = writePlaylist(entries, format);
    if (count)
        *count = static_cast<int>(entries.size());
    return {};
}

QString exportFavorites(const FavoritesFile &favorites, const QString &path, int *count)
{
    // The file is written beside and renamed over: what is there now must be
    // a regular file (through any link), or nothing. A FIFO, a device or a
    // folder would be replaced by a regular file.
    const QFileInfo there(path);
    if (there.exists() && !there.isFile())
        return QStringLiteral("%1 不是普通文件（可能是文件夹、管道或设备），没有写入。").arg(path);
    QByteArray bytes;
    int written = 0;
    if (const QString error = favoritesPlaylist(favorites, playlistFormatFor(path), &bytes, &written);
        !error.isEmpty())
        return error;
    QSaveFile out(path);
    // QSaveFile writes a temporary file and commit() renames it over `path`, so a failure at any
    // step leaves the old file as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush() || !out.commit())
        return QStringLiteral("无法写入 %1：%2").arg(path, out.errorString());
    // `count` is set only once the file has been written.
    if (count)
        *count = written;
    return {};
}

} // namespace tonebird
