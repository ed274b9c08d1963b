/*
 * Lets the user rename, reorder, delete and restore favorite stations through a
 * FavoritesOrganizer. Each press goes to the organiser, and the string it returns is shown by say,
 * where an empty string hides the message. The list is rebuilt by drawRows whenever the organiser
 * emits rowsChanged. The press handlers set m_wantRow just before calling the organiser and clear
 * it right after, so the chosen row is used only by a redraw that runs within that call. m_drawing
 * stops the list's own itemChanged signals from counting as renames during a rebuild, and
 * m_redrawPending puts off a rebuild while a name editor is open.
 */
#include "windows/player/organizewindow.h"

#include "core/favorites/addstation.h"
#include "core/favorites/organizer.h"
#include "core/favorites/playlistfile.h"
#include "skin/skin.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tonebird {

namespace {

// A name is typed in a box that takes no more than the add dialog's.
class NameDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Only a line-edit editor gets the length limit and name; any other editor is returned
    // unchanged.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            line->setMaxLength(kNameMaxLength);
            line->setAccessibleName(QStringLiteral("新的电台名称"));
        }
        return editor;
    }
};

// The keys text appears only in the tooltip and accessible description. The shortcuts themselves
// are made in the constructor.
QPushButton *button(const QString &text, const QString &keys, QWidget *parent, const char *name)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(text);
    b->setToolTip(QStringLiteral("%1（%2）").arg(text, keys));
    b->setAccessibleDescription(QStringLiteral("快捷键：%1").arg(keys));
    return b;
}

} // namespace

// The organiser is held by reference and must outlive the window.
OrganizeWindow::OrganizeWindow(FavoritesOrganizer &organizer, QWidget *parent)
    : QWidget(parent, Qt::Window), m_organizer(organizer)
{
    setObjectName(QStringLiteral("organize"));
    setWindowTitle(QStringLiteral("整理收藏"));
    setWindowIcon(skin::windowIcon());
    resize(560, 420);
    setStyleSheet(QStringLiteral(
        "#organize { background: #f4faec; }"
        "QLabel { color: #1f3d16; }"
        "#message { color: #a8321c; }"
        "#undobar { background: #fff6d5; border: 1px solid #d8c26a; border-radius: 3px; }"
        "QTreeWidget { background: white; color: #1f3d16; border: 1px solid #3f7a2c; }"
        "QTreeWidget::item:selected { background: #6fae3c; color: white; }"
        "QHeaderView::section { background: #dcebcb; color: #1f3d16; border: 0;"
        " border-right: 1px solid #b9d6a2; padding: 3px 6px; }"
        "QPushButton { background: #6fae3c; color: white; border: 1px solid #3f7a2c;"
        " border-radius: 3px; padding: 3px 14px; }"
        "QPushButton:hover { background: #5d9a30; }"
        "QPushButton:focus { border: 2px solid #1f3d16; }"
        "QPushButton:disabled { background: #b9d6a2; color: #eef6e6; border-color: #9cc27f; }"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("收藏的电台，按收藏页面中的顺序："), this));

    auto *middle = new QHBoxLayout;
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("favorites"));
    m_list->setColumnCount(ColumnCount);
    m_list->setHeaderLabels({QStringLiteral("名称"), QStringLiteral("地址")});
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAccessibleName(QStringLiteral("收藏的电台"));
    m_list->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    auto *delegate = new NameDelegate(m_list);
    m_list->setItemDelegateForColumn(NameColumn, delegate);
    // Rows that changed elsewhere while a name was typed are drawn once it
    // is in (or given up).
    connect(delegate, &QAbstractItemDelegate::closeEditor, this, [this] {
        if (std::exchange(m_redrawPending, false))
            QMetaObject::invokeMethod(this, &OrganizeWindow::drawRows, Qt::QueuedConnection);
    });
    m_list->header()->setSectionResizeMode(NameColumn, QHeaderView::Interactive);
    m_list->header()->resizeSection(NameColumn, 190);
    m_list->header()->setStretchLastSection(true);
    // Middle elision keeps both the start and the end of a long address in view.
    m_list->setTextElideMode(Qt::ElideMiddle);
    // itemChanged also fires while drawRows fills the list; edited ignores those through
    // m_drawing.
    connect(m_list, &QTreeWidget::itemChanged, this, &OrganizeWindow::edited);
    connect(m_list, &QTreeWidget::currentItemChanged, this, &OrganizeWindow::refreshButtons);
    middle->addWidget(m_list, 1);

    auto *buttons = new QVBoxLayout;
    m_rename = button(QStringLiteral("改名"), QStringLiteral("F2"), this, "rename");
    m_up = button(QStringLiteral("上移"), QStringLiteral("Ctrl+↑"), this, "up");
    m_down = button(QStringLiteral("下移"), QStringLiteral("Ctrl+↓"), this, "down");
    m_delete = button(QStringLiteral("删除"), QStringLiteral("Delete"), this, "delete");
    connect(m_rename, &QPushButton::clicked, this, &OrganizeWindow::renameCurrent);
    connect(m_up, &QPushButton::clicked, this, [this] { moveCurrent(-1); });
    connect(m_down, &QPushButton::clicked, this, [this] { moveCurrent(1); });
    connect(m_delete, &QPushButton::clicked, this, &OrganizeWindow::deleteCurrent);
    for (QPushButton *b : {m_rename, m_up, m_down, m_delete})
        buttons->addWidget(b);
    buttons->addStretch(1);
    middle->addLayout(buttons);
    layout->addLayout(middle, 1);

    m_empty = new QLabel(QStringLiteral("还没有收藏的电台。"), this);
    m_empty->setObjectName(QStringLiteral("empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->hide();
    layout->addWidget(m_empty);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText);
    m_message->hide();
    layout->addWidget(m_message);

    m_undoBar = new QWidget(this);
    m_undoBar->setObjectName(QStringLiteral("undobar"));
    m_undoBar->setAttribute(Qt::WA_StyledBackground);
    auto *undoLayout = new QHBoxLayout(m_undoBar);
    undoLayout->setContentsMargins(8, 4, 4, 4);
    m_undoText = new QLabel(m_undoBar);
    m_undoText->setObjectName(QStringLiteral("undotext"));
    m_undoText->setTextFormat(Qt::PlainText);
    undoLayout->addWidget(m_undoText, 1);
    m_undo = button(QStringLiteral("撤销"), QStringLiteral("Ctrl+Z"), m_undoBar, "undo");
    connect(m_undo, &QPushButton::clicked, this, &OrganizeWindow::undo);
    undoLayout->addWidget(m_undo);
    // drawUndo decides whether the bar shows.
    m_undoBar->hide();
    layout->addWidget(m_undoBar);

    // The keys, wherever the focus is in the window; a name being typed
    // keeps Delete and Ctrl+Z for itself.
    const auto key = [this](const QKeySequence &sequence, auto slot) {
        auto *shortcut = new QShortcut(sequence, this);
        // Active while the focus is anywhere in this window or its children.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, slot);
    };
    key(QKeySequence(Qt::Key_F2), [this] { renameCurrent(); });
    key(QKeySequence(Qt::Key_Delete), [this] { deleteCurrent(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { undo(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_Up), [this] { moveCurrent(-1); });
    key(QKeySequence(Qt::CTRL | Qt::Key_Down), [this] { moveCurrent(1); });
    // Alt with the arrows also moves a row, although the tooltips name only Ctrl.
    key(QKeySequence(Qt::ALT | Qt::Key_Up), [this] { moveCurrent(-1); });
    key(QKeySequence(Qt::ALT | Qt::Key_Down), [this] { moveCurrent(1); });

    connect(&m_organizer, &FavoritesOrganizer::rowsChanged, this, &OrganizeWindow::drawRows);
    connect(&m_organizer, &FavoritesOrganizer::undoChanged, this, &OrganizeWindow::drawUndo);
    // Drawn once now, so the window is right before the organiser first signals.
    drawRows();
    drawUndo();
}

QString OrganizeWindow::message() const
{
    return m_message->text();
}

void OrganizeWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Re-read on every show. A read error is shown but does not stop the window.
    m_organizer.reload();
    if (const QString why = m_organizer.readError(); !why.isEmpty())
        say(why);
}

int OrganizeWindow::currentRow() const
{
    QTreeWidgetItem *item = m_list->currentItem();
    // The index among the top-level rows, since the list is flat; -1 when no row is current.
    return item ? m_list->indexOfTopLevelItem(item) : -1;
}

void OrganizeWindow::drawRows()
{
    // A rebuild would delete the item being edited, so while an editor is visible it is only
    // marked pending.
    for (const QLineEdit *editor : m_list->viewport()->findChildren<QLineEdit *>()) {
        if (editor->isVisible()) {
            m_redrawPending = true;
            return;
        }
    }
    // m_wantRow, when set, takes priority over the current row.
    const int keep = m_wantRow >= 0 ? m_wantRow : currentRow();
    m_wantRow = -1;
    m_drawing = true;
    m_list->clear();
    const QList<PlaylistEntry> &rows = m_organizer.rows();
    for (const PlaylistEntry &row : rows) {
        auto *item = new QTreeWidgetItem(m_list, {row.name, row.address});
        // The name as drawn is kept in UserRole, so edited can still find the station after its
        // text has been typed over.
        item->setData(NameColumn, Qt::UserRole, row.name); // the name before any typing
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        item->setToolTip(NameColumn, row.name);
        item->setToolTip(AddressColumn, row.address);
    }
    if (!rows.isEmpty())
        m_list->setCurrentItem(m_list->topLevelItem(std::clamp(keep, 0, static_cast<int>(rows.size()) - 1)));
    m_drawing = false;
    m_empty->setVisible(rows.isEmpty());
    refreshButtons();
}

void OrganizeWindow::drawUndo()
{
    // The text is set even when the bar is hidden.
    m_undoBar->setVisible(m_organizer.canUndo());
    m_undoText->setText(QStringLiteral("已删除 %1").arg(m_organizer.deletedName()));
    m_undo->setAccessibleName(QStringLiteral("撤销删除 %1").arg(m_organizer.deletedName()));
}

// With three rows, row 0 disables only up and row 2 disables only down. With no current row, all
// four buttons are disabled.
void OrganizeWindow::refreshButtons()
{
    const int row = currentRow();
    const int count = m_list->topLevelItemCount();
    m_rename->setEnabled(row >= 0);
    m_delete->setEnabled(row >= 0);
    m_up->setEnabled(row > 0);
    m_down->setEnabled(row >= 0 && row + 1 < count);
}

void OrganizeWindow::say(const QString &why)
{
    m_message->setText(why);
    m_message->setVisible(!why.isEmpty());
}

void OrganizeWindow::renameCurrent()
{
    if (QTreeWidgetItem *item = m_list->currentItem()) {
        // Focus first, so the editor opens in the list and the keys reach it.
        m_list->setFocus();
        m_list->editItem(item, NameColumn);
    }
}

void OrganizeWindow::edited(QTreeWidgetItem *item, int column)
{
    // Changes to the address column, or any made while drawing, are not renames.
    if (m_drawing || column != NameColumn)
        return;
    // The station the row showed, told by its name and address and how many
    // equal rows stand above it: the rows may have been read anew meanwhile.
    const PlaylistEntry station{item->data(NameColumn, Qt::UserRole).toString(), item->text(AddressColumn)};
    // For example, if three rows share this name and address and the third is edited, occurrence
    // is 2.
    int occurrence = 0;
    for (int i = 0; i < m_list->indexOfTopLevelItem(item); ++i) {
        const QTreeWidgetItem *above = m_list->topLevelItem(i);
        if (above->data(NameColumn, Qt::UserRole).toString() == station.name
            && above->text(AddressColumn) == station.address)
            ++occurrence;
    }
    const QString name = item->text(NameColumn);
    // After the editor has closed: the rows are drawn anew.
    QMetaObject::invokeMethod(this, [this, station, occurrence, name] {
        int row = -1;
        int seen = 0;
        const QList<PlaylistEntry> &rows = m_organizer.rows();
        // seen++ compares the old count. With occurrence 1, the first equal row sees 0 and moves
        // on; the second sees 1 and is taken.
        for (int i = 0; i < rows.size() && row < 0; ++i) {
            if (rows.at(i) == station && seen++ == occurrence)
                row = i;
        }
        m_wantRow = row;
        // When no equal row is left, nothing is renamed and a message says so. Otherwise the
        // organiser's answer is shown, and an empty answer means the rename was accepted.
        const QString why = row < 0 ? QStringLiteral("“%1”已不在收藏中（收藏页面已在别处改过），列表已更新。").arg(station.name)
                                    : m_organizer.rename(row, name);
        say(why);
        // Refused: the row shows its name as it is.
        if (!why.isEmpty())
            drawRows();
        // Cleared again so a later redraw keeps the current row.
        m_wantRow = -1;
        m_list->setFocus();
    }, Qt::QueuedConnection);
}

void OrganizeWindow::moveCurrent(int step)
{
    const int row = currentRow();
    if (row < 0)
        return;
    const int to = row + step;
    // A step past either end keeps the selection where it is. For example, row 0 with step -1
    // gives 0, and the organiser decides whether to refuse.
    m_wantRow = to >= 0 && to < m_list->topLevelItemCount() ? to : row;
    say(m_organizer.move(row, step));
    m_wantRow = -1;
    m_list->setFocus();
}

void OrganizeWindow::deleteCurrent()
{
    const int row = currentRow();
    if (row < 0)
        return;
    // The selection stays at the same position, so the row below moves up into it; for the last
    // row, the clamp in drawRows moves it to the new last row.
    m_wantRow = row;
    say(m_organizer.remove(row));
    m_wantRow = -1;
    m_list->setFocus();
}

void OrganizeWindow::undo()
{
    if (!m_organizer.canUndo())
        return;
    // Read before undo, which may change what deletedName returns.
    const QString name = m_organizer.deletedName();
    say(m_organizer.undo());
    // The row that came back is the one to stand on.
    const QList<PlaylistEntry> &rows = m_organizer.rows();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).name == name)
            m_list->setCurrentItem(m_list->topLevelItem(i));
    }
    m_list->setFocus();
}

} // namespace tonebird
