#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tonebird {

class FavoritesOrganizer;

// 整理收藏: the favorites with their names and addresses, to rename (F2),
// move (Ctrl+↑ / Ctrl+↓), delete (Delete) and undo a delete (Ctrl+Z, for a
// few seconds). It draws the organiser's rows and hands it each press;
// what a change may do, and why one is refused, is the organiser's. A small
// window in the colours of the skin, of the player's process.
class OrganizeWindow final : public QWidget {
    Q_OBJECT
public:
    enum Column { NameColumn, AddressColumn, ColumnCount };

    explicit OrganizeWindow(FavoritesOrganizer &organizer, QWidget *parent = nullptr);

    QTreeWidget *list() const { return m_list; }
    // What was said last (why a change was refused); "" when all is well.
    QString message() const;

    // The presses, on the row that has the focus.
    void renameCurrent();
    void moveCurrent(int step);
    void deleteCurrent();
    void undo();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void drawRows();
    void drawUndo();
    void say(const QString &why);
    void edited(QTreeWidgetItem *item, int column);
    int currentRow() const;
    void refreshButtons();

    FavoritesOrganizer &m_organizer;
    QTreeWidget *m_list = nullptr;
    QLabel *m_empty = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_undoBar = nullptr;
    QLabel *m_undoText = nullptr;
    QPushButton *m_rename = nullptr;
    QPushButton *m_up = nullptr;
    QPushButton *m_down = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_undo = nullptr;
    bool m_drawing = false;
    bool m_redrawPending = false; // rows came while a name was typed
    int m_wantRow = -1; // the row to stand on once the rows are drawn anew
};

} // namespace tonebird
