/*
 * Shows the about box as a frameless tool window: the skin's background picture with six labels
 * placed by the about layout, one of them a link that asks the desktop to open the site. Each
 * label goes through addLabel, which parents it, styles it and widens it when its text needs more
 * room. paintEvent draws only the background; the box closes on Esc or on a left-button release
 * over bare background. Because it deletes itself on close, a pointer to it is not usable after
 * either of these.
 */
#include "windows/player/aboutbox.h"

#include "windows/skinwidgets.h"
#include "core/services/desktop.h"
#include "skin/layout.h"
#include "skin/skin.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace tonebird {

namespace la = layout::about;

namespace {

// Returns the label it was given, so the caller can chain setObjectName onto it.
QLabel *addLabel(QWidget *parent, QLabel *label, const QString &text, const QRect &place,
                 const QColor &colour)
{
    label->setParent(parent);
    label->setText(text);
    styleSkinLabel(label, place, 11, colour);
    // The places were laid out for a narrower face; a text that needs more
    // room gets it, up to the box's edge.
    const int room = la::kSize.width() - place.x() - 2;
    // std::max keeps clamp's upper bound no lower than the place's width. Were the box 300 wide
    // and a place at x 100 and 80 wide, room is 198: a hint of 120 gives 120, 250 gives 198 and 50
    // gives 80.
    label->resize(std::clamp(label->sizeHint().width(), place.width(), std::max(place.width(), room)),
                  place.height());
    return label;
}

} // namespace

// No parent, so the box is a top-level window of its own.
AboutBox::AboutBox(Desktop &desktop, const QString &siteAddress)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint),
      m_background(skin::picture(QStringLiteral("about_bg")))
{
    setObjectName(QStringLiteral("menu"));
    // Closing also destroys the widget and the labels it owns.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("关于 TONEBIRD 2012晴岚版"));
    setWindowIcon(skin::trayIcon());
    setFixedSize(la::kSize);
    move(la::kScreenPos);

    const QColor white(255, 255, 255);
    addLabel(this, new QLabel, QStringLiteral("软件名称：Tonebird 网络电台"), la::kName, white)
        ->setObjectName(QStringLiteral("Label2"));
    addLabel(this, new QLabel, QStringLiteral("软件版本：V2.0(2012晴岚版)[2012.04.25]"), la::kVersion, white)
        ->setObjectName(QStringLiteral("Label5"));
    addLabel(this, new QLabel, QStringLiteral("软件主页："), la::kHomeCaption, white)
        ->setObjectName(QStringLiteral("Label3"));
    auto *link = new LinkLabel;
    addLabel(this, link, siteAddress, la::kHomeLink, QColor(0, 128, 128));
    link->setObjectName(QStringLiteral("Label1"));
    link->setCursor(skin::handCursor());
    // The desktop is captured by reference and must outlive the box.
    connect(link, &LinkLabel::clicked, this, [&desktop] { desktop.openSite(); });
    addLabel(this, new QLabel, QStringLiteral("反馈邮箱：feedback@tonebird.example"), la::kFeedback, white)
        ->setObjectName(QStringLiteral("Label6"));
    addLabel(this, new QLabel, QStringLiteral("本软件免费使用，电台节目版权归各电台所有。"), la::kNotice, white)
        ->setObjectName(QStringLiteral("Label4"));
}

void AboutBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_background);
}

void AboutBox::mouseReleaseEvent(QMouseEvent *event)
{
    // Labels other than the link swallow nothing, so only bare background
    // reaches here when no label lies under the pointer.
    QWidget *under = childAt(event->position().toPoint());
    // Accepted in every case, so the release never travels on to a parent.
    event->accept();
    if (!under && event->button() == Qt::LeftButton)
        close();
}

void AboutBox::keyPressEvent(QKeyEvent *event)
{
    // Only Esc is handled here; every other key goes to the base class.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tonebird
