#include "core/favorites/favoritespage.h"

#include "core/bridge/titlecommand.h"
#include "core/favorites/datafolder.h"
#include "core/logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringEncoder>

namespace tonebird {

namespace {

const QByteArray kCrLf("\r\n");

QString tr(const char *text)
{
    return QCoreApplication::translate("tonebird", text);
}

// Escapes for a script string between double quotes.
QString escapeScriptString(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'"') {
            out += u'\\';
            out += c;
        } else if (u < 0x20 || u == 0x7f || u == 0x2028 || u == 0x2029) {
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QChar(u'0'));
        } else {
            out += c;
        }
    }
    return out;
}

// Escapes for HTML text; in an attribute, also white space, which would end
// the unquoted value.
QString escapeHtml(const QString &s, bool unquotedAttribute)
{
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        switch (c.unicode()) {
        case u'&': out += QStringLiteral("&amp;"); break;
        case u'<': out += QStringLiteral("&lt;"); break;
        case u'>': out += QStringLiteral("&gt;"); break;
        case u'"': out += QStringLiteral("&quot;"); break;
        case u'\r':
        case u'\n':
            // A line break would split the entry over two lines of the page.
            out += QStringLiteral("&#%1;").arg(c.unicode());
            break;
        case u' ':
        case u'\t':
        case u'\f':
            if (unquotedAttribute)
                out += QStringLiteral("&#%1;").arg(c.unicode());
            else
                out += c;
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString inAttribute(const QString &s)
{
    return escapeHtml(escapeScriptString(s), true);
}

FileResult writeFailed(const QString &message, const QString &path, const QString &why)
{
    qCWarning(lcFavorites).noquote() << "could not write" << path << "-" << why;
    return FileResult::failure(message.arg(path, why));
}

FileResult writeWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return writeFailed(tr("无法写入收藏页面 %1：%2"), path, out.errorString());
    // A small page only reaches the buffer on write(); flush() is where a
    // full disk shows, and commit() would not notice it.
    if (out.write(bytes) != bytes.size() || !out.flush()) {
        const QString why = out.errorString();
        out.cancelWriting();
        return writeFailed(tr("无法写入收藏页面 %1：%2"), path, why);
    }
    if (!out.commit())
        return writeFailed(tr("无法保存收藏页面 %1：%2"), path, out.errorString());
    return {};
}

FileResult notAFile(const QString &path)
{
    qCWarning(lcFavorites).noquote() << path << "is not a regular file; left as it is";
    return FileResult::failure(notAFileMessage(path));
}

// The whole page, read only when it is a regular file: opening a FIFO would
// wait for a writer, a device could block or never end.
FileResult readPage(const QString &path, QByteArray &bytes)
{
    if (!QFileInfo(path).isFile())
        return notAFile(path);
    QFile page(path);
    if (!page.open(QIODevice::ReadOnly))
        return FileResult::failure(tr("无法打开收藏页面 %1：%2").arg(path, page.errorString()));
    bytes = page.readAll();
    if (page.error() != QFileDevice::NoError)
        return FileResult::failure(tr("无法读取收藏页面 %1：%2").arg(path, page.errorString()));
    return {};
}

// The writers run before the start-up has made the data folder on a first
// start (a click in its first seconds): they make it themselves.
FileResult makeFolderFor(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (createFolderIfMissing(folder) == FolderStep::Failed)
        return FileResult::failure(tr("无法写入收藏页面 %1：无法创建文件夹 %2").arg(path, folder));
    return {};
}

// Lines that end in LF alone (a page edited by hand) end in CR LF.
QByteArray withCrLf(const QByteArray &page)
{
    qsizetype bare = 0;
    for (qsizetype i = 0; i < page.size(); ++i) {
        if (page.at(i) == '\n' && (i == 0 || page.at(i - 1) != '\r'))
            ++bare;
    }
    if (bare == 0)
        return page;
    QByteArray out;
    out.reserve(page.size() + bare);
    for (qsizetype i = 0; i < page.size(); ++i) {
        if (page.at(i) == '\n' && (i == 0 || page.at(i - 1) != '\r'))
            out += '\r';
        out += page.at(i);
    }
    return out;
}

QByteArray pageLines(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines) {
        text += line;
        text += QStringLiteral("\r\n");
    }
    return encodePage(text);
}

} // namespace

QString tipHeading()
{
    return QStringLiteral("<h3>我收藏的电台<span>温馨提示：在线收听受电台播出时间和网络条件的限制哦~</span></h3>");
}

QString plainHeading()
{
    return QStringLiteral("<h3>我收藏的电台</h3>");
}

QStringList headerBlock(const QString &siteRoot, const QString &heading)
{
    return {
        QStringLiteral("<link href=\"") + siteRoot + kFavoritesStylesheet.toString() + QStringLiteral("\" rel=\"stylesheet\" type=\"Text/css\">"),
        QStringLiteral("<Script language=\"JavaScript\" type=\"text/javascript\">"),
        QStringLiteral("<!--"),
        QStringLiteral("document.oncontextmenu=new Function(\"event.returnValue=false;\");"),
        QStringLiteral("document.onselectstart=new Function(\"event.returnValue=false;\");"),
        QStringLiteral("function killErrors() {"),
        QStringLiteral("return true;"),
        QStringLiteral("}"),
        QStringLiteral("window.onerror = killErrors;"),
        QStringLiteral("-->"),
        QStringLiteral("</Script>"),
        QStringLiteral("<div id=\"List\">"),
        heading,
        QStringLiteral("<ul>"),
    };
}

QString BuildItemLine(const QString &name, const QString &url)
{
    const QString n = inAttribute(name);
    const QString a = inAttribute(url);
    return QStringLiteral("<li class=\"list_out\" onmouseout=\"javascript:this.className='list_out'\" "
                          "onmouseover=\"javascript:this.className='list_now'\">※ <a href=### "
                          "onclick=VBScript:document.title=\"VB:test('")
        + n + QStringLiteral("','") + a + QStringLiteral("')\">") + escapeHtml(name, false)
        + QStringLiteral("</a><span><a href=### onclick=VBScript:document.title=\"VB:test('删除','")
        + n + QStringLiteral("','") + a + QStringLiteral("')\">删除</a></span></li>");
}

QByteArray encodePage(const QString &text)
{
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

QString notAFileMessage(const QString &path)
{
    return tr("收藏页面 %1 不是普通文件（是文件夹或特殊文件），无法打开。请移走它后再试。").arg(path);
}

PageOnDisk favoritesPageOnDisk(const FavoritesFile &file)
{
    // Asked of the path, never by opening it. A link counts as what it leads
    // to; a link that leads nowhere as no page (a save replaces it).
    const QFileInfo info(file.path);
    if (!info.exists())
        return PageOnDisk::Missing;
    if (!info.isFile())
        return PageOnDisk::NotAFile;
    return info.size() == 0 ? PageOnDisk::Empty : PageOnDisk::Page;
}

FileResult ensureFavoritesPage(const FavoritesFile &file, const QString &heading)
{
    switch (favoritesPageOnDisk(file)) {
    case PageOnDisk::Page:
        return {};
    case PageOnDisk::NotAFile:
        return notAFile(file.path);
    case PageOnDisk::Missing:
    case PageOnDisk::Empty:
        break;
    }
    FileResult r = CreateFavoritesPage(file, heading);
    r.created = r.ok;
    return r;
}

int removeStaleSaves(const QString &folder)
{
    // What QSaveFile leaves of a save that was killed: the page's name and a
    // dot and six letters or digits, beside the page.
    static const QRegularExpression stale(QStringLiteral("^myradio_2012\\.htm\\.[A-Za-z0-9]{6}$"));
    int removed = 0;
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("myradio_2012.htm.*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &info : files) {
        if (!stale.match(info.fileName()).hasMatch() || info.isSymLink() || !info.isFile())
            continue;
        if (QFile::remove(info.filePath())) {
            ++removed;
            qCInfo(lcFavorites).noquote() << "removed" << info.filePath() << "left by an unfinished save";
        } else {
            qCWarning(lcFavorites).noquote() << "could not remove" << info.filePath();
        }
    }
    return removed;
}

FileResult CreateFavoritesPage(const FavoritesFile &file, const QString &heading)
{
    if (FileResult folder = makeFolderFor(file.path); !folder.ok)
        return folder;
    return writeWhole(file.path, pageLines(headerBlock(file.siteRoot, heading)));
}

FileResult AppendFavoritesItem(const FavoritesFile &file, const QString &name, const QString &url,
                               const QString &heading)
{
    return AppendFavoritesItems(file, {{name, url}}, heading);
}

FileResult AppendFavoritesItems(const FavoritesFile &file, const QList<std::pair<QString, QString>> &items,
                                const QString &heading)
{
    QStringList lines;
    for (const auto &[name, url] : items)
        lines << BuildItemLine(name, url);
    const QByteArray item = pageLines(lines);
    const PageOnDisk before = favoritesPageOnDisk(file);
    if (before == PageOnDisk::NotAFile)
        return notAFile(file.path);
    if (before != PageOnDisk::Page) {
        // None, or an empty one: a page of its own, header first.
        if (FileResult folder = makeFolderFor(file.path); !folder.ok)
            return folder;
        FileResult r = writeWhole(file.path, pageLines(headerBlock(file.siteRoot, heading)) + item);
        r.created = r.ok;
        return r;
    }

    // The page is written anew with the entry at its end, through the same
    // atomic replacement as every rewrite: a failure (a full disk) leaves the
    // old page exactly as it was, never half an entry at its end.
    QByteArray bytes;
    if (FileResult read = readPage(file.path, bytes); !read.ok)
        return read;
    // A page whose last line lacks its CR LF would swallow the new entry into
    // that line; start a fresh one.
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        bytes += kCrLf;
    bytes += item;
    return writeWhole(file.path, bytes);
}

QByteArray removeItemLines(const QByteArray &page, const QByteArray &target, qsizetype *removed)
{
    if (removed)
        *removed = 0;
    QByteArray text = page;
    if (text.endsWith(kCrLf))
        text.chop(2);
    if (text.isEmpty())
        return {};

    static const QByteArray kBreak("<br />");
    QByteArray out;
    out.reserve(page.size() + 2);
    qsizetype from = 0;
    while (true) {
        const qsizetype end = text.indexOf(kCrLf, from);
        const qsizetype stop = end < 0 ? text.size() : end;
        const QByteArrayView line(text.constData() + from, stop - from);
        if (line != kBreak) {
            if (line != target)
                out += line;
            else if (removed)
                ++*removed;
            out += kCrLf;
        }
        if (end < 0)
            break;
        from = end + 2;
    }
    return out;
}

bool pageCanCarry(const QString &text)
{
    QStringEncoder encoder("GB18030");
    const QByteArray bytes = encoder.encode(text);
    return !encoder.hasError() && QStringDecoder("GB18030").decode(bytes) == text;
}

namespace {

// What a station's links hold of it: the name and the address as the
// command's last two arguments. It begins with an apostrophe, a byte that
// never stands inside a GB18030 character, so a match in the page's bytes
// is a match in its text.
QByteArray stationArguments(const QString &name, const QString &url)
{
    return encodePage(QStringLiteral("'") + inAttribute(name) + QStringLiteral("','") + inAttribute(url)
                      + QStringLiteral("')"));
}

} // namespace

qsizetype countStationLinks(const FavoritesFile &file, const QString &name, const QString &url)
{
    if (favoritesPageOnDisk(file) != PageOnDisk::Page)
        return 0;
    QByteArray bytes;
    if (!readPage(file.path, bytes).ok)
        return 0;
    return bytes.count(stationArguments(name, url));
}

FileResult replaceStationAddress(const FavoritesFile &file, const QString &name, const QString &oldUrl,
                                 const QString &newUrl)
{
    if (!pageCanCarry(newUrl) || !pageCanCarry(name))
        return FileResult::failure(tr("收藏页面的编码无法保存这个地址，收藏页面未改变。"));
    if (favoritesPageOnDisk(file) == PageOnDisk::Missing)
        return FileResult::failure(tr("收藏页面 %1 不存在。").arg(file.path));
    QByteArray bytes;
    if (FileResult read = readPage(file.path, bytes); !read.ok)
        return read;
    const QByteArray before = stationArguments(name, oldUrl);
    if (!bytes.contains(before))
        return FileResult::failure(tr("收藏页面中没有这个电台，收藏页面未改变。"));
    bytes.replace(before, stationArguments(name, newUrl));
    return writeWhole(file.path, bytes);
}

FileResult readFavoritesPage(const FavoritesFile &file, QByteArray &bytes)
{
    if (favoritesPageOnDisk(file) == PageOnDisk::Missing)
        return FileResult::failure(tr("收藏页面 %1 不存在。").arg(file.path));
    return readPage(file.path, bytes);
}

FileResult writeFavoritesPage(const FavoritesFile &file, const QByteArray &bytes)
{
    if (favoritesPageOnDisk(file) == PageOnDisk::NotAFile)
        return notAFile(file.path);
    return writeWhole(file.path, bytes);
}

QByteArray withCrLfLines(const QByteArray &page)
{
    QByteArray out = withCrLf(page);
    if (!out.isEmpty() && !out.endsWith(kCrLf))
        out += kCrLf;
    return out;
}

FileResult delxm(const FavoritesFile &file, const QStringList &args)
{
    if (args.size() < 3)
        return FileResult::failure(tr("删除命令不完整，收藏页面未作修改。"));
    const QString name = withoutApostrophes(args.at(1));
    const QString url = withoutApostrophes(args.at(2));

    if (favoritesPageOnDisk(file) == PageOnDisk::Missing)
        return FileResult::failure(tr("收藏页面 %1 不存在。").arg(file.path));
    QByteArray bytes;
    if (FileResult read = readPage(file.path, bytes); !read.ok)
        return read;

    qsizetype removed = 0;
    const QByteArray rest = removeItemLines(withCrLf(bytes), encodePage(BuildItemLine(name, url)), &removed);
    // Nothing to remove: the page stays exactly as it is, and the user hears
    // why nothing went.
    if (removed == 0)
        return FileResult::failure(tr("没有找到要删除的电台，收藏页面未改变。"));
    return writeWhole(file.path, rest);
}

} // namespace tonebird
