/*
 * Carries out the favorites organizer's rename, move, delete and undo on the raw bytes of the
 * favorites page. PageLines splits a page into lines and notes which lines are station entries;
 * the free functions use it to change one line and join the page again, leaving every other line's
 * bytes alone. FavoritesOrganizer drives them: each change rereads the page through fresh, finds
 * the row's entry in it by station and occurrence, edits it, then saves through write, which also
 * refreshes the rows. A delete keeps what undo needs in m_deleted until the single-shot timer
 * fires or undo uses or drops it; another delete replaces it.
 */
#include "core/favorites/organizer.h"

#include "core/favorites/addstation.h"
#include "core/logging.h"
#include "core/wholetext.h"

#include <QCoreApplication>
#include <QStringDecoder>

#include <algorithm>

namespace tonebird {

namespace {

// PageLines splits at this line end and writes it back after every line, the last included.
const QByteArray kCrLf("\r\n");

// The page as lines without their ends, and which of them are entries.
struct PageLines {
    // Every line of the page as raw bytes, in order; edits change this list and bytes() joins it
    // again.
    QList<QByteArray> lines;
    // An item line recognised as a station, with its index into lines.
    struct Entry {
        PlaylistEntry station;
        qsizetype line = 0;
    };
    // In page order, one per recognised line, so a station listed twice appears twice.
    QList<Entry> entries;

    // The split finds each line's end by searching for CR LF, so it relies on `text`, as
    // withCrLfLines returns it, ending every line, the last too, in CR LF.
    explicit PageLines(const QByteArray &page)
    {
        const QByteArray text = withCrLfLines(page);
        qsizetype from = 0;
        while (from < text.size()) {
            const qsizetype end = text.indexOf(kCrLf, from);
            lines << text.mid(from, end - from);
            from = end + 2;
        }
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Each line is decoded on its own, as GB18030, with a fresh decoder so no partial
            // sequence carries into the next line; only lines itemLineStation accepts become
            // entries.
            QStringDecoder gb("GB18030");
            const QString line = gb.decode(lines.at(i));
            if (std::optional<PlaylistEntry> station = itemLineStation(line.trimmed()))
                entries << Entry{*station, i};
        }
    }

    // Which of the entries is `at`; -1 when none.
    qsizetype find(const EntryAt &at) const
    {
        // Counts equal entries as it passes them; the one reached when the count equals
        // at.occurrence is the answer. With entries A, B, A and at = {A, 1}: k = 0 sees count 0, k
        // = 2 sees count 1, so 2 is returned.
        int seen = 0;
        for (qsizetype k = 0; k < entries.size(); ++k) {
            if (entries.at(k).station == at.station && seen++ == at.occurrence)
                return k;
        }
        return -1;
    }

    // The entry at index k, told by its station and how many equal ones
    // come before it.
    EntryAt at(qsizetype k) const
    {
        // The inverse of find: for entries A, B, A and k = 2 this gives {A, 1}, which find turns
        // back into 2.
        int before = 0;
        for (qsizetype j = 0; j < k; ++j)
            before += entries.at(j).station == entries.at(k).station ? 1 : 0;
        return {entries.at(k).station, before};
    }

    QByteArray bytes() const
    {
        // Each line gets its CR LF back, so lines no edit touched keep their bytes.
        QByteArray out;
        for (const QByteArray &line : lines)
            out += line + kCrLf;
        return out;
    }
};

// Translations are looked up under the context "tonebird".
QString tr(const char *text)
{
    return QCoreApplication::translate("tonebird", text);
}

} // namespace

QString renameProblem(const QString &name, const QString &address, const QList<PlaylistEntry> &others)
{
    if (name.trimmed().isEmpty())
        return tr("请输入电台名称！");
    // size() counts UTF-16 units, so a character outside the Basic Multilingual Plane uses two of
    // the kNameMaxLength.
    if (name.size() > kNameMaxLength)
        return tr("电台名称最多 %1 个字符！").arg(kNameMaxLength);
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name.at(i).unicode();
        // A surrogate pair is joined into one code point so isUnseenCharacter judges the character
        // itself; a lone surrogate is judged as its own unit.
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            ++i;
        }
        if (isUnseenCharacter(c))
            return tr("电台名称不能包含换行、控制字符或看不见的字符！");
    }
    if (const LinkCheck links = checkStationLinks(name, address); links != LinkCheck::Ok)
        return stationLinksProblem(links);
    // Names are compared exactly, case included.
    for (const PlaylistEntry &other : others) {
        if (other.name == name)
            return tr("已有名为“%1”的收藏电台，请换一个名称。").arg(name);
    }
    return {};
}

std::optional<QByteArray> renameEntry(const QByteArray &page, const EntryAt &entry, const QString &name)
{
    PageLines p(page);
    const qsizetype k = p.find(entry);
    if (k < 0)
        return std::nullopt;
    // Only the entry's line is replaced; the address stays the entry's own, and the new line goes
    // through encodePage before it joins the page's bytes.
    p.lines[p.entries.at(k).line] = encodePage(BuildItemLine(name, entry.station.address));
    return p.bytes();
}

std::optional<QByteArray> moveEntry(const QByteArray &page, const EntryAt &entry, int step)
{
    PageLines p(page);
    const qsizetype k = p.find(entry);
    const qsizetype other = k + step;
    // A step other than 1 or -1, or one that would pass either end of the entries, gives nullopt
    // and nothing changes.
    if (k < 0 || (step != 1 && step != -1) || other < 0 || other >= p.entries.size())
        return std::nullopt;
    p.lines.swapItemsAt(p.entries.at(k).line, p.entries.at(other).line);
    return p.bytes();
}

std::optional<QByteArray> takeEntry(const QByteArray &page, const EntryAt &entry, QByteArray *line,
                                    std::optional<EntryAt> *after, int *lineIndex)
{
    PageLines p(page);
    const qsizetype k = p.find(entry);
    if (k < 0)
        return std::nullopt;
    // The entry before is named while the lines are still as found, so p.at(k - 1) counts
    // occurrences on the page before the removal.
    const qsizetype at = p.entries.at(k).line;
    if (line)
        *line = p.lines.at(at) + kCrLf;
    if (after)
        *after = k > 0 ? std::optional(p.at(k - 1)) : std::nullopt;
    if (lineIndex)
        *lineIndex = static_cast<int>(at);
    p.lines.removeAt(at);
    return p.bytes();
}

QByteArray putEntryBack(const QByteArray &page, const QByteArray &line, const std::optional<EntryAt> &after,
                        int lineIndex, bool unchanged)
{
    PageLines p(page);
    QByteArray bare = line;
    // bytes() adds the CR LF back, so it is cut here; kept, it would leave an empty line after the
    // entry.
    if (bare.endsWith(kCrLf))
        bare.chop(2);
    // A lineIndex past the end, as when lines were removed meanwhile, puts the line last, since
    // inserting at lines.size() appends.
    qsizetype at = std::clamp<qsizetype>(lineIndex, 0, p.lines.size());
    // When the page is byte for byte as the delete left it, lineIndex is exactly where the line
    // was.
    if (!unchanged) {
        qsizetype anchor = -1;
        if (after) {
            if (const qsizetype k = p.find(*after); k >= 0)
                anchor = p.entries.at(k).line + 1;
        }
        if (anchor >= 0)
            at = anchor;
        else if (!p.entries.isEmpty())
            at = std::min(at, p.entries.first().line);
    }
    p.lines.insert(at, bare);
    return p.bytes();
}

FavoritesOrganizer::FavoritesOrganizer(FavoritesFile file, QObject *parent)
    : QObject(parent), m_file(std::move(file))
{
    // One shot: the undo offer ends kUndoMs after the last delete, since each remove restarts the
    // timer.
    m_undoTimer.setSingleShot(true);
    m_undoTimer.setInterval(kUndoMs);
    connect(&m_undoTimer, &QTimer::timeout, this, &FavoritesOrganizer::dropUndo);
    // The rows are filled at once, so rows() and readError() answer before any reload call.
    reload();
}

FavoritesOrganizer::~FavoritesOrganizer() = default;

void FavoritesOrganizer::reload()
{
    m_readError.clear();
    QByteArray page;
    switch (favoritesPageOnDisk(m_file)) {
    // No page, or an empty one, is no error: the rows become empty.
    case PageOnDisk::Missing:
    case PageOnDisk::Empty:
        break;
    case PageOnDisk::NotAFile:
    case PageOnDisk::Page:
        if (const FileResult read = readFavoritesPage(m_file, page); !read.ok) {
            m_readError = read.error;
            m_shown.reset();
        }
        break;
    }
    // With m_readError set, setRows never skips, so the view hears of the failure.
    setRows(page);
}

void FavoritesOrganizer::setRows(const QByteArray &page)
{
    // Skipped only when the same bytes were shown and nothing failed, so a reload after an
    // unrelated change sends no rowsChanged.
    if (m_shown && *m_shown == page && m_readError.isEmpty())
        return;
    m_shown = page;
    const PageLines p(page);
    QList<PlaylistEntry> rows;
    // Stations listed twice stay two rows, matching the entries that find counts occurrences over.
    for (const PageLines::Entry &e : p.entries)
        rows << e.station;
    m_rows = rows;
    emit rowsChanged();
}

QString FavoritesOrganizer::fresh(int row, QByteArray &page, EntryAt &entry)
{
    if (row < 0 || row >= m_rows.size())
        return tr("请先选中一个电台。");
    entry.station = m_rows.at(row);
    entry.occurrence = 0;
    // The occurrence counts equal rows above this one in the shown list, which matches find's
    // count on the page the rows were read from.
    for (int i = 0; i < row; ++i)
        entry.occurrence += m_rows.at(i) == entry.station ? 1 : 0;
    // Always the page as it is now: what was added since the rows were
    // read stays.
    if (const FileResult read = readFavoritesPage(m_file, page); !read.ok) {
        // reload records the read error and shows the rows again.
        reload();
        return read.error;
    }
    // The entry went or changed elsewhere since the rows were read: the rows are shown anew from
    // this page and the user is told.
    if (PageLines(page).find(entry) < 0) {
        setRows(page);
        return tr("“%1”已不在收藏中（收藏页面已在别处改过），列表已更新。").arg(entry.station.name);
    }
    return {};
}

QString FavoritesOrganizer::write(const QByteArray &page)
{
    const FileResult saved = writeFavoritesPage(m_file, page);
    if (!saved.ok) {
        // The page on disk is as it was, so the rows are read from it again.
        reload();
        return saved.error;
    }
    // The rows come from the bytes just written, with no second read.
    setRows(page);
    emit pageRewritten();
    return {};
}

QString FavoritesOrganizer::rename(int row, const QString &name)
{
    QByteArray page;
    EntryAt entry;
    if (QString why = fresh(row, page, entry); !why.isEmpty())
        return why;
    const QString wanted = name.trimmed();
    // The same name after trimming: nothing to write and no error.
    if (wanted == entry.station.name)
        return {};
    const PageLines p(page);
    const qsizetype self = p.find(entry);
    QList<PlaylistEntry> others;
    // Every entry but this occurrence is checked against the new name.
    for (qsizetype k = 0; k < p.entries.size(); ++k) {
        if (k != self)
            others << p.entries.at(k).station;
    }
    if (QString why = renameProblem(wanted, entry.station.address, others); !why.isEmpty())
        return why;
    const std::optional<QByteArray> renamed = renameEntry(page, entry, wanted);
    // renameEntry works on the same bytes fresh already found the entry in; the empty answer
    // covers a miss anyway.
    return renamed ? write(*renamed) : QString();
}

QString FavoritesOrganizer::move(int row, int step)
{
    QByteArray page;
    EntryAt entry;
    if (QString why = fresh(row, page, entry); !why.isEmpty())
        return why;
    // At either end there is nowhere to go: nothing is written.
    const std::optional<QByteArray> moved = moveEntry(page, entry, step);
    return moved ? write(*moved) : QString();
}

QString FavoritesOrganizer::remove(int row)
{
    QByteArray page;
    EntryAt entry;
    if (QString why = fresh(row, page, entry); !why.isEmpty())
        return why;
    // Filled by takeEntry below, with the station kept for deletedName() and the duplicate check
    // in undo.
    Deleted deleted;
    deleted.station = entry.station;
    const std::optional<QByteArray> rest =
        takeEntry(page, entry, &deleted.line, &deleted.after, &deleted.lineIndex);
    if (!rest)
        return {};
    // A failed write offers no undo: the page still holds the entry.
    if (QString why = write(*rest); !why.isEmpty())
        return why;
    // Lets undo tell whether anything changed since, to choose between an exact restore and
    // placing by anchor.
    deleted.pageLeft = *rest;
    // Replaces any earlier delete, which can then no longer be undone.
    m_deleted = std::move(deleted);
    m_undoTimer.start();
    emit undoChanged();
    return {};
}

QString FavoritesOrganizer::undo()
{
    if (!m_deleted)
        return {};
    const Deleted deleted = *m_deleted;
    QByteArray page;
    // The page went meanwhile: it comes back with the entry in it.
    if (favoritesPageOnDisk(m_file) == PageOnDisk::Missing || favoritesPageOnDisk(m_file) == PageOnDisk::Empty) {
        if (const FileResult made = ensureFavoritesPage(m_file, tipHeading()); !made.ok)
            return made.error;
    }
    if (const FileResult read = readFavoritesPage(m_file, page); !read.ok)
        return read.error;
    // Added again meanwhile: once is enough.
    if (favoriteAddresses(favoriteStations(page)).contains(deleted.station.address)) {
        dropUndo();
        setRows(page);
        return tr("“%1”已在收藏中").arg(deleted.station.name);
    }
    // Compared byte for byte: any change since, even elsewhere on the page, makes putEntryBack
    // place the line after its neighbour instead.
    const bool unchanged = page == deleted.pageLeft;
    // On a failed write the undo stays offered until the timer ends it.
    if (QString why = write(putEntryBack(page, deleted.line, deleted.after, deleted.lineIndex, unchanged));
        !why.isEmpty())
        return why;
    dropUndo();
    return {};
}

void FavoritesOrganizer::dropUndo()
{
    // Stopped in every case, so a later timeout cannot end a newer offer early.
    m_undoTimer.stop();
    // undoChanged is sent only when an offer actually ends.
    if (!m_deleted)
        return;
    m_deleted.reset();
    emit undoChanged();
}

} // namespace tonebird

#include "moc_organizer.cpp"
