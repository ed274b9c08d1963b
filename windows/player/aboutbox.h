#pragma once

#include <QPixmap>
#include <QWidget>

class QMenu;

namespace tonebird {

class Desktop;

// The about box, which also holds the tray menu. A click on its bare
// background, or Esc, closes and destroys it, the menu with it.
class AboutBox final : public QWidget {
    Q_OBJECT
public:
    AboutBox(Desktop &desktop, const QString &siteAddress);

    QMenu *popmenu() const { return m_menu; }
    void setMenu(QMenu *menu) { m_menu = menu; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPixmap m_background;
    QMenu *m_menu = nullptr;
};

} // namespace tonebird
