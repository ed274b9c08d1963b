#pragma once

#include "core/panel/drag.h"
#include "core/panel/panel.h"

#include <QPixmap>

#include <functional>
#include <utility>
#include <QWidget>

class QKeyEvent;
class QLabel;

namespace tonebird {

class LinkLabel;
class PictureButton;
class PointerArea;
class QuietLabel;
class VolumeBar;

// What the main window is given; it builds nothing of the platform itself.
struct MainWindowParts {
    Panel &panel;
    QWidget *pageWidget = nullptr; // the view's widget, placed in the window's well
    // No notification area to come back from: the window keeps a taskbar entry.
    bool taskbarEntry = false;
};

// The skinned main window: draws the panel's state and hands every press to
// the panel, which owns the behaviour. Whether it shows, hides or closes is
// decided by whoever holds the panel.
class MainWindow final : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(MainWindowParts parts, QWidget *parent = nullptr);
    ~MainWindow() override;

    const MainState &state() const { return m_panel.state(); }
    PictureButton *button(const QString &store) const;
    QWidget *titleLink() const;
    const TitleStripDrag &drag() const { return m_drag; }

    // The tray's way to bring the window back.
    void showFromTray();
    // `min`: hide to the tray when there is one to come back from, else
    // minimise with a taskbar entry.
    void hideToTray(bool trayThere);
    // The notification area went away (false) or came back (true).
    void trayHostChanged(bool available);
    // A taskbar entry, or none, from now on; a shown window stays shown.
    void keepTaskbarEntry(bool entry);
    // Closes the window for good (the program ends).
    void unload();
    // Raises and activates the window, keeping its place and size.
    void putNotTopmost();
    // How Tab (next) or Shift+Tab enters the page: its first or its last
    // link takes the focus. Unset, the page widget takes it with the key's
    // focus reason.
    void setPageEntry(std::function<void(bool next)> enter) { m_enterPage = std::move(enter); }

signals:
    // The window was shown (true) or hidden or minimised (false).
    void shownChanged(bool shown);
    // The window was closed from outside the panel (the window manager):
    // the program ends.
    void closed();
    // The panel was drawn anew from its state.
    void stateShown();
    // The window was raised and activated.
    void raised();
    // The add dialog opened over the window (true) or closed (false).
    void dialogOpen(bool open);

public:
    // The window's keys (listed in --help): acts on `key` when it is one
    // of them and the window is not busy with it; false leaves the key to
    // the widget that has the focus. Space, + - and Up/Down are the page's
    // own while it types into a text box.
    bool handleKey(const QKeyEvent &key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void buildControls();
    // A taskbar entry (a normal window) or none (a tool window); the window
    // is hidden when this changes it.
    void setTaskbarEntry(bool entry);
    void sync();
    // The status label is as wide as its place, or wider for a longer text,
    // up to the position label beside it.
    void fitStatusText();
    void resetButtons();
    void openAddDialog();
    // What takes the focus for the page: the page widget, or the first of
    // its widgets that Tab may reach (the page engine makes its own later).
    QWidget *pageFocus() const;

    Panel &m_panel;
    QWidget *m_pageWidget;
    std::function<void(bool)> m_enterPage;
    TitleStripDrag m_drag{TitleStripDrag::Kind::MainWindow};

    QPixmap m_background;
    QList<PictureButton *> m_resetOrder;
    // Tab's way through the window; the page stands for whatever takes the
    // focus in it.
    QList<QWidget *> m_tabOrder;
    PictureButton *m_p = nullptr;
    PictureButton *m_s = nullptr;
    QLabel *m_status = nullptr;
    QuietLabel *m_position = nullptr;
    QLabel *m_name = nullptr;
    VolumeBar *m_vom = nullptr;
    LinkLabel *m_titleLink = nullptr;
    PointerArea *m_strip = nullptr;
    PointerArea *m_backdrop = nullptr;
    bool m_unloaded = false;
    bool m_initialised = false;
};

} // namespace tonebird
