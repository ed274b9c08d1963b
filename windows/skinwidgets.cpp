#include "windows/skinwidgets.h"

#include "core/panel/drag.h"
#include "skin/layout.h"

#include "skin/skin.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace tonebird {

namespace {

// A picture button as assistive technology sees it: a push button, named,
// whose press action clicks it.
class PictureButtonAccessible final : public QAccessibleWidget {
public:
    explicit PictureButtonAccessible(PictureButton *button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? widget()->toolTip() : name;
        }
        if (t == QAccessible::Description) {
            const QString tip = widget()->toolTip();
            return tip == text(QAccessible::Name) ? QString() : tip;
        }
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString &action) override
    {
        if (action == pressAction() && widget()->isEnabled() && widget()->isVisible())
            static_cast<PictureButton *>(widget())->click();
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }
};

// The volume bar as assistive technology sees it: a slider of fifths.
class VolumeBarAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit VolumeBarAccessible(VolumeBar *bar) : QAccessibleWidget(bar, QAccessible::Slider) {}

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return QString::number(bar()->fifths());
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return bar()->fifths(); }
    void setCurrentValue(const QVariant &value) override
    {
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (ok)
            bar()->ask(v);
    }
    QVariant maximumValue() const override { return 5.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 1.0; }

private:
    VolumeBar *bar() const { return static_cast<VolumeBar *>(widget()); }
};

// The play time as assistive technology sees it: a fixed name, the time as
// its value and description, read when asked.
class QuietLabelAccessible final : public QAccessibleWidget {
public:
    explicit QuietLabelAccessible(QuietLabel *label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        const auto *label = static_cast<const QuietLabel *>(widget());
        switch (t) {
        case QAccessible::Name:
            return label->accessibleName();
        case QAccessible::Value:
        case QAccessible::Description:
            return label->text();
        default:
            return QAccessibleWidget::text(t);
        }
    }
};

QAccessibleInterface *skinAccessible(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String(PictureButton::staticMetaObject.className()))
        return new PictureButtonAccessible(static_cast<PictureButton *>(object));
    if (className == QLatin1String(VolumeBar::staticMetaObject.className()))
        return new VolumeBarAccessible(static_cast<VolumeBar *>(object));
    if (className == QLatin1String(QuietLabel::staticMetaObject.className()))
        return new QuietLabelAccessible(static_cast<QuietLabel *>(object));
    return nullptr;
}

// Assistive technology meets the skin's own widgets through this factory.
void installSkinAccessible()
{
    static const bool installed = [] {
        QAccessible::installFactory(skinAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

int buttonValue(Qt::MouseButtons buttons)
{
    int v = 0;
    if (buttons & Qt::LeftButton)
        v |= 1;
    if (buttons & Qt::RightButton)
        v |= 2;
    if (buttons & Qt::MiddleButton)
        v |= 4;
    return v;
}

PictureButton::PictureButton(const QString &normalStore, const QString &hoverStore,
                             const QString &tip, QWidget *parent)
    : QLabel(parent), m_normal(skin::picture(normalStore)), m_hoverPicture(skin::picture(hoverStore))
{
    installSkinAccessible();
    setObjectName(normalStore);
    setToolTip(tip);
    setFocusPolicy(Qt::TabFocus);
    setCursor(skin::handCursor());
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setPixmap(m_normal);
    resize(m_normal.deviceIndependentSize().toSize());
}

VolumeBar::VolumeBar(const QPixmap &picture, QWidget *parent) : QLabel(parent)
{
    installSkinAccessible();
    setPixmap(picture);
}

void VolumeBar::showVolume(int width, double fifths)
{
    resize(width, height());
    if (qFuzzyCompare(fifths + 1, m_fifths + 1))
        return;
    m_fifths = fifths;
    QAccessibleValueChangeEvent moved(this, fifths);
    QAccessible::updateAccessibility(&moved);
}

void VolumeBar::ask(double fifths)
{
    // A press moves the bar a fifth and stops at either end: from a bar
    // between fifths the nearest reachable value is this many presses away.
    if (!std::isfinite(fifths))
        return;
    const int steps = qRound(std::clamp(fifths, 0.0, 5.0) - m_fifths);
    if (steps != 0)
        emit stepsAsked(steps);
}

QuietLabel::QuietLabel(QWidget *parent) : QLabel(parent)
{
    installSkinAccessible();
}

void PictureButton::showNormalPicture()
{
    m_hover = false;
    setPixmap(m_normal);
}

void PictureButton::showHoverPicture()
{
    m_hover = true;
    setPixmap(m_hoverPicture);
}

namespace {

// A click is a left press and its release over the same widget.
bool startsClick(QMouseEvent *press)
{
    press->accept();
    return press->button() == Qt::LeftButton;
}

bool endsClick(const QWidget *widget, QMouseEvent *release, bool &pressed)
{
    const bool click = pressed && release->button() == Qt::LeftButton
        && widget->rect().contains(release->position().toPoint());
    pressed = false;
    release->accept();
    return click;
}

} // namespace

void PictureButton::mouseMoveEvent(QMouseEvent *event)
{
    showHoverPicture();
    event->accept();
}

void PictureButton::mousePressEvent(QMouseEvent *event)
{
    m_pressed = startsClick(event);
}

void PictureButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (endsClick(this, event, m_pressed))
        emit clicked();
}

bool pressesButton(const QKeyEvent &key)
{
    const bool pressKey = key.key() == Qt::Key_Space || key.key() == Qt::Key_Return
        || key.key() == Qt::Key_Enter;
    return pressKey && !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

void PictureButton::keyPressEvent(QKeyEvent *event)
{
    if (pressesButton(*event) && !event->isAutoRepeat()) {
        event->accept();
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

void PictureButton::focusInEvent(QFocusEvent *event)
{
    // The ring is for keyboard users: a focus given by the program or by the
    // window coming up draws none, and a key moving on from here keeps it.
    const Qt::FocusReason reason = event->reason();
    m_focusRing = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
        || reason == Qt::ShortcutFocusReason;
    QLabel::focusInEvent(event);
}

void PictureButton::focusOutEvent(QFocusEvent *event)
{
    m_focusRing = false;
    QLabel::focusOutEvent(event);
}

void PictureButton::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (!m_focusRing || !hasFocus())
        return;
    // A ring of one device pixel, dotted in the labels' green, just inside
    // the picture: seen on the dark skin and on the light buttons alike.
    QPainter painter(this);
    QPen pen(QColor(193, 234, 80), 0, Qt::DotLine);
    painter.setPen(pen);
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

PointerArea::PointerArea(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
}

void PointerArea::mousePressEvent(QMouseEvent *event)
{
    emit pressed(mapFromGlobal(event->globalPosition()), buttonValue(event->buttons()));
    event->accept();
}

void PointerArea::mouseMoveEvent(QMouseEvent *event)
{
    // Measured against where the window is now, not where the event found it:
    // a window being dragged may have moved since.
    emit moved(mapFromGlobal(event->globalPosition()), buttonValue(event->buttons()));
    event->accept();
}

void PointerArea::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void LinkLabel::mousePressEvent(QMouseEvent *event)
{
    m_pressed = startsClick(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (endsClick(this, event, m_pressed))
        emit clicked();
}

namespace {

// Whether a window can put itself where it likes. On Wayland it cannot:
// move() has no effect there, and only the compositor moves a window, when
// asked at a press.
bool placesItself()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

void dragByTitleStrip(PointerArea *strip, QWidget *window, TitleStripDrag &drag)
{
    constexpr double k = layout::kTwipsPerPixel;
    QObject::connect(strip, &PointerArea::pressed, window, [window, &drag](QPointF at, int buttons) {
        drag.press(at.x() * k, at.y() * k);
        if (buttons == 1 && !placesItself() && window->windowHandle())
            window->windowHandle()->startSystemMove();
    });
    QObject::connect(strip, &PointerArea::moved, window, [window, &drag](QPointF at, int buttons) {
        const auto to = drag.move({window->x() * k, window->y() * k}, at.x() * k, at.y() * k, buttons);
        if (to)
            window->move(qRound(to->left / k), qRound(to->top / k));
    });
}

void styleSkinLabel(QLabel *label, const QRect &place, int pixelSize, const QColor &colour)
{
    label->setGeometry(place);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TranslucentBackground);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

} // namespace tonebird
