#pragma once

#include "core/history/song.h"

#include <QList>
#include <QUrl>
#include <QWidget>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace tonebird {

// The web search a song's 搜索 opens in the desktop's browser.
QUrl songSearchAddress(const Song &song);

// 收听记录: the songs that played, newest first, under a row for each day;
// every song has 复制 (its text to the clipboard) and 搜索 (a web search
// for it in the desktop's browser). A small window in the colours of the
// skin, of the player's process: it needs no page engine.
class HistoryWindow final : public QWidget {
    Q_OBJECT
public:
    enum Column { TimeColumn, TitleColumn, StationColumn, CopyColumn, SearchColumn, ColumnCount };

    explicit HistoryWindow(QWidget *parent = nullptr);

    // Shows `songs` (newest first), replacing what was shown.
    void showSongs(const QList<Song> &songs);
    QTreeWidget *list() const { return m_list; }

    // What 复制 and 搜索 of the song at `item` do.
    void copy(const QTreeWidgetItem *item) const;
    void search(const QTreeWidgetItem *item) const;

signals:
    // The window wants the kept songs (on show and on 刷新).
    void reloadRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void clicked(QTreeWidgetItem *item, int column);
    const Song *songAt(const QTreeWidgetItem *item) const;

    QTreeWidget *m_list = nullptr;
    QLabel *m_empty = nullptr;
    QList<Song> m_songs;
};

} // namespace tonebird
