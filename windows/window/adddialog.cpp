/*
 * Builds the skinned, frameless, modal dialog for adding a station and hands the typed name and
 * address to the Panel. Widgets are created back to front, so later ones lie above earlier ones; a
 * move over the backdrop resets the three picture buttons' pictures. Confirming goes through
 * Panel::addStation with a callback, and m_waiting keeps a second confirm from starting before
 * that answer comes. Only a saved answer accepts the dialog. runAddDialog keeps the dialog on its
 * stack and runs it with exec.
 */
#include "windows/window/adddialog.h"

#include <QPointer>

#include "windows/boxplacement.h"
#include "windows/skinwidgets.h"
#include "core/favorites/addstation.h"
#include "skin/layout.h"
#include "skin/skin.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

namespace tonebird {

namespace la = layout::add;

namespace {

// Each text box gets the given place, a serif CJK face at 10.5 points and green text on white; the
// caller names it.
QLineEdit *makeBox(QWidget *parent, const QRect &place)
{
    auto *box = new QLineEdit(parent);
    box->setGeometry(place);
    QFont f = box->font();
    // The Song face where the desktop has one; a serif CJK face otherwise.
    f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN"),
                   QStringLiteral("Noto Serif CJK SC"), QStringLiteral("serif")});
    f.setPointSizeF(10.5);
    f.setWeight(QFont::Normal);
    box->setFont(f);
    QPalette pal = box->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, QColor(0, 128, 0));
    box->setPalette(pal);
    return box;
}

} // namespace

AddDialog::AddDialog(Panel &panel, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), m_panel(panel),
      m_background(skin::picture(QStringLiteral("add_bg")))
{
    setObjectName(QStringLiteral("add"));
    setWindowTitle(QStringLiteral("添加电台"));
    setModal(true);
    setFixedSize(la::kSize);

    // Back to front.
    auto *backdrop = new PointerArea(this);
    // Made first, so it lies under every other widget and only receives moves over the bare parts
    // of the dialog.
    backdrop->setGeometry(la::kBackdrop);
    auto *queding = new PictureButton(QStringLiteral("queding_b"), QStringLiteral("queding_c"),
                                      QStringLiteral("确定添加"), this);
    queding->move(la::kOk.topLeft());
    auto *quxiao = new PictureButton(QStringLiteral("quxiao_b"), QStringLiteral("quxiao_c"),
                                     QStringLiteral("取消"), this);
    quxiao->move(la::kCancel.topLeft());
    auto *strip = new PointerArea(this);
    // The title strip lies above the two bottom buttons but below the close button and the text
    // boxes made after it.
    strip->setGeometry(la::kTitleStrip);
    auto *addClo = new PictureButton(QStringLiteral("add_clo_b"), QStringLiteral("add_clo_c"),
                                     QStringLiteral("取消"), this);
    addClo->move(la::kClose.topLeft());
    m_name = makeBox(this, la::kNameBox);
    m_name->setObjectName(QStringLiteral("Text1"));
    // Only the name is length-limited; the address box takes any length.
    m_name->setMaxLength(kNameMaxLength);
    m_address = makeBox(this, la::kAddressBox);
    m_address->setObjectName(QStringLiteral("Text2"));
    setTabOrder(m_name, m_address);
    // Only the three picture buttons are listed: they are what the backdrop resets and what
    // button() searches.
    m_resetOrder = {queding, quxiao, addClo};

    connect(backdrop, &PointerArea::moved, this, [this] {
        for (PictureButton *b : m_resetOrder)
            b->showNormalPicture();
    });
    dragByTitleStrip(strip, this, m_drag);
    connect(queding, &PictureButton::clicked, this, &AddDialog::confirm);
    // Both cancel and close reject; Esc does not (see keyPressEvent).
    connect(quxiao, &PictureButton::clicked, this, &QDialog::reject);
    connect(addClo, &PictureButton::clicked, this, &QDialog::reject);

    // The load step.
    m_address->setText(QString::fromUtf16(kAddressPreset));
    move(la::kScreenPos);
    // Focus starts in the name box, since the address box already holds a preset.
    m_name->setFocus();
}

// Searches only the three picture buttons by object name; a text box's name or an unknown name
// yields null.
PictureButton *AddDialog::button(const QString &store) const
{
    for (PictureButton *b : m_resetOrder) {
        if (b->objectName() == store)
            return b;
    }
    return nullptr;
}

void AddDialog::confirm()
{
    // The core checks and saves the station and tells the user; the dialog
    // waits for its answer, which may come from another process.
    if (m_waiting)
        return;
    m_waiting = true;
    // The callback holds a QPointer: if the dialog is gone when the answer comes, as it is after
    // runAddDialog returns, it does nothing.
    m_panel.addStation(m_name->text(), m_address->text(), [dialog = QPointer(this)](bool saved) {
        if (!dialog)
            return;
        dialog->m_waiting = false;
        // An unsaved answer clears the flag and leaves the dialog open, so the user can correct
        // the fields and confirm again.
        if (saved)
            dialog->accept();
    });
}

void AddDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Drawn unscaled from the top-left corner; the fixed size set in the constructor frames it.
    painter.drawPixmap(0, 0, m_background);
}

void AddDialog::keyPressEvent(QKeyEvent *event)
{
    // Enter is 确定; Esc does nothing: only the buttons close.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        confirm();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // Accepted here so that QDialog's own Esc handling, which would reject, never sees it.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool runAddDialog(QWidget *owner, Panel &panel)
{
    // On the stack: it lives only for the modal loop below.
    AddDialog dialog(panel, owner);
    // Over the main window, whole on its screen.
    placeOnEachShow(dialog, [owner]() -> std::optional<QRect> {
        // A missing, hidden or minimised owner gives no rectangle to place over.
        if (!owner || !owner->isVisible() || owner->isMinimized())
            return std::nullopt;
        return owner->frameGeometry();
    });
    // exec runs a nested event loop until accept or reject.
    return dialog.exec() == QDialog::Accepted;
}

} // namespace tonebird
