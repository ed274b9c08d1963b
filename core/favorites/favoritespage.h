#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <utility>

namespace tonebird {

// The favorites page on disk: a small HTML file the web view shows. Its bytes
// are GB18030, every line ends in CR LF, and every rewrite replaces the file
// atomically so a crash or a full disk never leaves half a page.
struct FavoritesFile {
    QString path;     // the page itself
    QString siteRoot; // where its stylesheet comes from
};

// The outcome of a file operation: `error` is a Chinese text for the user.
struct FileResult {
    bool ok = true;
    bool created = false; // the call made the page (append only)
    QString error;

    static FileResult failure(QString why)
    {
        FileResult r;
        r.ok = false;
        r.error = std::move(why);
        return r;
    }
};

QString tipHeading();
QString plainHeading();

// Where the page's stylesheet lies below the site root.
inline constexpr QStringView kFavoritesStylesheet = u"/images/shoucang/css_2012.css";

// The 14 header lines, `heading` as the 13th.
QStringList headerBlock(const QString &siteRoot, const QString &heading);

// One entry: a play link showing the name and a delete link. Name and address
// are escaped so that nothing in them can become markup or script; a value
// without & < > " \ and white space goes in exactly as it is.
QString BuildItemLine(const QString &name, const QString &url);

// The page's text encoding.
QByteArray encodePage(const QString &text);

// What is at the page's path, asked of the file system without opening it.
// An empty file counts as no page: a page is written over it.
enum class PageOnDisk { Missing, Empty, Page, NotAFile };
PageOnDisk favoritesPageOnDisk(const FavoritesFile &file);
// What the user is told when the page's path holds a folder, a FIFO, a
// device or anything else that is not a regular file (which stays as it is).
QString notAFileMessage(const QString &path);

// Makes sure there is a page to show: writes one with only the header block
// (`heading` in it) when there is none or it is empty, and fails for
// anything that is not a regular file. `created` tells whether it wrote.
FileResult ensureFavoritesPage(const FavoritesFile &file, const QString &heading);

// Removes what saves that never finished left in `folder` (a kill between
// writing the temporary file and putting it in the page's place): the
// page's name with QSaveFile's six-character ending. Returns how many went.
int removeStaleSaves(const QString &folder);

// Writes a page with only the header block, replacing any page there. Makes
// the page's folder when it is missing.
FileResult CreateFavoritesPage(const FavoritesFile &file, const QString &heading);
// Adds one entry at the end, making the page with `heading` first if there is
// none (and its folder, when that is missing); `created` tells whether it did.
FileResult AppendFavoritesItem(const FavoritesFile &file, const QString &name, const QString &url,
                               const QString &heading);
// Adds entries (name, address) at the end in one rewrite, as
// AppendFavoritesItem adds one: all of them or, on a failure, none.
FileResult AppendFavoritesItems(const FavoritesFile &file, const QList<std::pair<QString, QString>> &items,
                                const QString &heading);
// Removes every entry equal to the one named by a delete command's arguments
// (element 1 the name, element 2 the address, apostrophes still on), and every
// line that is exactly "<br />". Removed entries leave empty lines. Lines may
// end in CR LF or LF alone; the page is written back in CR LF. When no entry
// matches, the page is left exactly as it is and the result says so.
FileResult delxm(const FavoritesFile &file, const QStringList &args);

// True when the page's encoding carries `text` without loss.
bool pageCanCarry(const QString &text);

// How many times the page holds a station link (play or delete) for the
// station `name` at `url`, as our entries write it; 0 when there is no page
// or it cannot be read.
qsizetype countStationLinks(const FavoritesFile &file, const QString &name, const QString &url);

// Gives the station `name` the address `newUrl` in place of `oldUrl`: in
// every line whose links name that station, the address is replaced and
// every other byte stays. One atomic rewrite; a page that does not hold
// the station, or an address the page cannot carry, fails and leaves the
// page as it is.
FileResult replaceStationAddress(const FavoritesFile &file, const QString &name, const QString &oldUrl,
                                 const QString &newUrl);

// The whole page, read only when it is a regular file (a FIFO or a device
// is never opened).
FileResult readFavoritesPage(const FavoritesFile &file, QByteArray &bytes);
// Puts `bytes` in the page's place in one atomic rewrite: a failure leaves
// the old page whole.
FileResult writeFavoritesPage(const FavoritesFile &file, const QByteArray &bytes);
// The page's bytes with every line ending in CR LF (a line that ended in LF
// alone, as a hand edit may leave it, and a last line without an end).
QByteArray withCrLfLines(const QByteArray &page);

// The line-level work of the removal, on the page's bytes (lines end in
// CR LF); `removed` gets the number of entries removed.
QByteArray removeItemLines(const QByteArray &page, const QByteArray &target,
                           qsizetype *removed = nullptr);

} // namespace tonebird
