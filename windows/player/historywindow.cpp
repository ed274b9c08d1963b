/*
 * Lists the songs that played in a two-level tree, with a bold row for each local day and the
 * songs under it. Each song row keeps its index into m_songs, so songAt can map a clicked or
 * activated row back to its Song. The copy and search columns are drawn as links and reached
 * either by a mouse click (clicked) or by Enter (the itemActivated handler). Each showing emits
 * reloadRequested; the tree is filled only by showSongs, which rebuilds it from scratch.
 */
#include "windows/player/historywindow.h"

#include "skin/skin.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tonebird {

namespace {

// Which song of the list a row shows: an index into m_songs; day rows have none.
constexpr int kSongRole = Qt::UserRole + 1;

// Reads today's date on each call. The day before today gets the 昨天 prefix, and any older day gets
// only the date with its weekday, written in the Chinese locale.
QString dayText(const QDate &day)
{
    const QDate today = QDate::currentDate();
    const QString date = QLocale(QLocale::Chinese, QLocale::China).toString(day, QStringLiteral("yyyy年M月d日 dddd"));
    if (day == today)
        return QStringLiteral("今天 ") + date;
    if (day == today.addDays(-1))
        return QStringLiteral("昨天 ") + date;
    return date;
}

} // namespace

QUrl songSearchAddress(const Song &song)
{
    // Every character of the title but letters and digits is escaped: it
    // stays one search word, whatever it holds.
    QUrl url(QStringLiteral("https://www.baidu.com/s"));
    // Characters such as & and = become %26 and %3D, so they cannot split the query. StrictMode
    // keeps setQuery from decoding the escapes again.
    url.setQuery(QStringLiteral("wd=") + QString::fromLatin1(QUrl::toPercentEncoding(song.title)),
                 QUrl::StrictMode);
    return url;
}

HistoryWindow::HistoryWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("history"));
    setWindowTitle(QStringLiteral("收听记录"));
    setWindowIcon(skin::windowIcon());
    resize(560, 420);
    setStyleSheet(QStringLiteral(
        "#history { background: #f4faec; }"
        "QLabel { color: #1f3d16; }"
        "QTreeWidget { background: white; color: #1f3d16; border: 1px solid #3f7a2c; }"
        "QTreeWidget::item:selected { background: #6fae3c; color: white; }"
        "QHeaderView::section { background: #dcebcb; color: #1f3d16; border: 0;"
        " border-right: 1px solid #b9d6a2; padding: 3px 6px; }"
        "QPushButton { background: #6fae3c; color: white; border: 1px solid #3f7a2c;"
        " border-radius: 3px; padding: 3px 14px; }"
        "QPushButton:hover { background: #5d9a30; }"));

    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    auto *heading = new QLabel(QStringLiteral("最近收听的歌曲（最新的在前）"), this);
    top->addWidget(heading, 1);
    auto *reload = new QPushButton(QStringLiteral("刷新"), this);
    reload->setObjectName(QStringLiteral("reload"));
    connect(reload, &QPushButton::clicked, this, &HistoryWindow::reloadRequested);
    top->addWidget(reload);
    layout->addLayout(top);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("songs"));
    m_list->setColumnCount(ColumnCount);
    // The last two headers are blank; the 复制 and 搜索 text is in each song row.
    m_list->setHeaderLabels({QStringLiteral("时间"), QStringLiteral("歌名"), QStringLiteral("电台"),
                             QString(), QString()});
    // Needed because day rows hold song rows as their children.
    m_list->setRootIsDecorated(true);
    m_list->setUniformRowHeights(true);
    m_list->setAccessibleName(QStringLiteral("收听记录"));
    QHeaderView *header = m_list->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(TitleColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(TimeColumn, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(StationColumn, QHeaderView::Interactive);
    header->setSectionResizeMode(CopyColumn, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(SearchColumn, QHeaderView::ResizeToContents);
    header->resizeSection(StationColumn, 140);
    connect(m_list, &QTreeWidget::itemClicked, this, &HistoryWindow::clicked);
    // A day row can also be activated, but songAt finds no song for it, so nothing happens.
    connect(m_list, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item, int column) {
        // Enter on a song: 复制 unless its 搜索 column is the one chosen.
        if (column == SearchColumn)
            search(item);
        else
            copy(item);
    });
    layout->addWidget(m_list, 1);

    m_empty = new QLabel(QStringLiteral("还没有收听记录。"), this);
    m_empty->setObjectName(QStringLiteral("empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_empty);
    m_empty->hide();
}

void HistoryWindow::showSongs(const QList<Song> &songs)
{
    // The copy keeps the row indices valid until the next showSongs replaces it.
    m_songs = songs;
    m_list->clear();
    QTreeWidgetItem *dayRow = nullptr;
    QDate day;
    const QColor action(0x2a, 0x6f, 0x1a);
    for (int i = 0; i < m_songs.size(); ++i) {
        const Song &song = m_songs.at(i);
        // Converted to local time, so both the day grouping and the HH:mm:ss column follow the
        // local clock.
        const QDateTime local = song.began.toLocalTime();
        // A day row starts whenever the date differs from the previous song's. For example, two
        // songs from one day and then one from the day before give two day rows, holding two songs
        // and one song.
        if (!dayRow || local.date() != day) {
            day = local.date();
            dayRow = new QTreeWidgetItem(m_list, {dayText(day)});
            dayRow->setFirstColumnSpanned(true);
            // Enabled only, so a day row cannot be selected or edited.
            dayRow->setFlags(Qt::ItemIsEnabled);
            QFont bold = dayRow->font(0);
            bold.setBold(true);
            dayRow->setFont(0, bold);
        }
        auto *row = new QTreeWidgetItem(dayRow, {local.toString(QStringLiteral("HH:mm:ss")), song.title,
                                                 song.station, QStringLiteral("复制"), QStringLiteral("搜索")});
        // The index goes in TimeColumn under kSongRole, the column and role songAt reads back.
        row->setData(TimeColumn, kSongRole, i);
        row->setToolTip(TitleColumn, song.title);
        row->setToolTip(StationColumn, song.address);
        row->setToolTip(CopyColumn, QStringLiteral("复制“%1”").arg(songText(song)));
        row->setToolTip(SearchColumn, QStringLiteral("在网上搜索这首歌"));
        // The int casts give the initializer list one element type.
        for (const int c : {int(CopyColumn), int(SearchColumn)}) {
            row->setForeground(c, action);
            QFont link = row->font(c);
            link.setUnderline(true);
            row->setFont(c, link);
        }
    }
    // Expanded after the rebuild, since clear dropped every expanded state.
    m_list->expandAll();
    m_empty->setVisible(m_songs.isEmpty());
}

// Returns null for a null item, for a day row (it has no index, so toInt fails) and for an index
// out of range. The pointer stays valid until m_songs is next replaced.
const Song *HistoryWindow::songAt(const QTreeWidgetItem *item) const
{
    if (!item)
        return nullptr;
    bool ok = false;
    const int i = item->data(TimeColumn, kSongRole).toInt(&ok);
    if (!ok || i < 0 || i >= m_songs.size())
        return nullptr;
    return &m_songs.at(i);
}

void HistoryWindow::copy(const QTreeWidgetItem *item) const
{
    if (const Song *song = songAt(item))
        QApplication::clipboard()->setText(songText(*song));
}

void HistoryWindow::search(const QTreeWidgetItem *item) const
{
    if (const Song *song = songAt(item))
        QDesktopServices::openUrl(songSearchAddress(*song));
}

// Clicks on the time, title and station columns do nothing.
void HistoryWindow::clicked(QTreeWidgetItem *item, int column)
{
    if (column == CopyColumn)
        copy(item);
    else if (column == SearchColumn)
        search(item);
}

void HistoryWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Emitted after each show, a re-show after a hide included.
    emit reloadRequested();
}

} // namespace tonebird
