#pragma once

#include "core/favorites/favoritespage.h"
#include "core/favorites/playlistfile.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

namespace tonebird {

// Why a favorite cannot take `name`: the add dialog's rules for a name (not
// empty, at most kNameMaxLength characters, nothing the page's links cannot
// carry), no control or invisible characters, and no other favorite of
// that name (`others`: the rest of the favorites). "" when it can.
QString renameProblem(const QString &name, const QString &address, const QList<PlaylistEntry> &others);

// The edits of 整理收藏 on the page's bytes. Each works on one entry: the
// `occurrence`-th (from 0) line of the page that is exactly the entry of
// `station` (a page may hold one station twice). Every other line keeps its
// bytes; every line ends in CR LF. nullopt when the page holds no such entry
// (or, for a move, nothing to swap it with).
struct EntryAt {
    PlaylistEntry station;
    int occurrence = 0;
};
std::optional<QByteArray> renameEntry(const QByteArray &page, const EntryAt &entry, const QString &name);
// Swaps the entry with the entry `step` places before (-1) or after (1) it;
// the lines between them stay where they are.
std::optional<QByteArray> moveEntry(const QByteArray &page, const EntryAt &entry, int step);
// Takes the entry's line out of the page; `line` gets its bytes (CR LF
// included), `after` the entry before it (none when it was the first) and
// `lineIndex` where the line was.
std::optional<QByteArray> takeEntry(const QByteArray &page, const EntryAt &entry, QByteArray *line,
                                    std::optional<EntryAt> *after, int *lineIndex);
// Puts `line` back: at `lineIndex` when `unchanged` (the page is as the
// take left it); else after the entry `after`, or, when that is gone or
// none, at `lineIndex` but not after the first entry.
QByteArray putEntryBack(const QByteArray &page, const QByteArray &line, const std::optional<EntryAt> &after,
                        int lineIndex, bool unchanged);

// 整理收藏: the favorites in their page's order, renamed, moved and deleted
// one at a time, each change one atomic rewrite of the page. A change reads
// the page again first, so that what was added meanwhile (by the page, the
// tray or another program) stays; a row that is no longer there is said,
// and the list shown anew. A delete can be undone for kUndoMs.
class FavoritesOrganizer final : public QObject {
    Q_OBJECT
public:
    static constexpr int kUndoMs = 5000;

    explicit FavoritesOrganizer(FavoritesFile file, QObject *parent = nullptr);
    ~FavoritesOrganizer() override;

    const QList<PlaylistEntry> &rows() const { return m_rows; }
    // Why the page could not be read at the last reload; "" when it was.
    const QString &readError() const { return m_readError; }

    // Reads the page again (a change of it elsewhere).
    void reload();
    // Each returns "" when it was done (or there was nothing to do), else
    // why not, for the user; the page is then as it was.
    QString rename(int row, const QString &name);
    QString move(int row, int step);
    QString remove(int row);
    QString undo();

    // The last delete can still be undone: its station's name.
    bool canUndo() const { return m_deleted.has_value(); }
    // How long an undo is offered (kUndoMs unless a test shortens it).
    void setUndoTime(int ms) { m_undoTimer.setInterval(ms); }
    QString deletedName() const { return m_deleted ? m_deleted->station.name : QString(); }

signals:
    // The rows are new (after a change, or a change elsewhere).
    void rowsChanged();
    // An undo was offered or is no longer.
    void undoChanged();
    // The page on disk was rewritten here: a page view that shows it shows
    // it again.
    void pageRewritten();

private:
    struct Deleted {
        PlaylistEntry station;
        QByteArray line;
        std::optional<EntryAt> after;
        int lineIndex = 0;
        QByteArray pageLeft; // the page as the delete wrote it
    };
    // The page as it is now, and the entry at `row` of the rows shown in it.
    QString fresh(int row, QByteArray &page, EntryAt &entry);
    QString write(const QByteArray &page);
    void setRows(const QByteArray &page);
    void dropUndo();

    FavoritesFile m_file;
    QList<PlaylistEntry> m_rows;
    std::optional<QByteArray> m_shown; // the page the rows were read from
    QString m_readError;
    std::optional<Deleted> m_deleted;
    QTimer m_undoTimer;
};

} // namespace tonebird
