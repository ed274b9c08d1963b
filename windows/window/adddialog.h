#pragma once

#include "core/panel/drag.h"
#include "core/panel/panel.h"

#include <QDialog>
#include <QPixmap>

class QLineEdit;

namespace tonebird {

class PictureButton;
class PointerArea;

// The skinned add-station dialog: a name, a radio address and two buttons.
class AddDialog final : public QDialog {
    Q_OBJECT
public:
    AddDialog(Panel &panel, QWidget *owner);

    QLineEdit *nameBox() const { return m_name; }
    QLineEdit *addressBox() const { return m_address; }
    PictureButton *button(const QString &store) const;
    const TitleStripDrag &drag() const { return m_drag; }

    // The OK button's work; public so that tests can press it.
    void confirm();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Panel &m_panel;
    bool m_waiting = false; // the core has not answered the last OK yet
    QPixmap m_background;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_address = nullptr;
    QList<PictureButton *> m_resetOrder;
    TitleStripDrag m_drag{TitleStripDrag::Kind::Dialog};
};

// Opens the dialog modally over `owner`; true when a station was saved.
bool runAddDialog(QWidget *owner, Panel &panel);

} // namespace tonebird
