#include "windows/boxplacement.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace tonebird {

namespace {

// What the window manager adds around a decorated box: as much as it adds
// around a window of ours on screen, else a title bar's worth.
QMargins frameOf(const QWidget &box)
{
    if (box.windowFlags() & Qt::FramelessWindowHint)
        return {};
    const Qt::WindowType type = box.windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen)
        return {};
    for (const QWindow *w : QGuiApplication::topLevelWindows()) {
        if (w->isVisible() && !(w->flags() & Qt::FramelessWindowHint)) {
            const QMargins m = w->frameMargins();
            if (!m.isNull() && m.top() < 100 && m.left() < 50)
                return m;
        }
    }
    return {4, 28, 4, 4};
}

class PlaceOnShow final : public QObject {
public:
    PlaceOnShow(QWidget &box, WindowFrame window) : QObject(&box), m_box(box), m_window(std::move(window))
    {
        box.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != &m_box || event->type() != QEvent::Show || m_showing)
            return false;
        // The box's own show handler first: a message box takes its size there.
        m_showing = true;
        QCoreApplication::sendEvent(&m_box, event);
        m_showing = false;
        m_box.move(placeOver(m_box, m_window ? m_window() : std::nullopt));
        return true;
    }

private:
    QWidget &m_box;
    WindowFrame m_window;
    bool m_showing = false;
};

} // namespace

QList<ScreenArea> screenAreas()
{
    QList<ScreenArea> areas;
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        areas.append({primary->geometry(), primary->availableGeometry()});
    for (const QScreen *s : QGuiApplication::screens()) {
        if (s != primary)
            areas.append({s->geometry(), s->availableGeometry()});
    }
    return areas;
}

QPoint placeOver(const QWidget &box, const std::optional<QRect> &window)
{
    return boxPlace(box.size(), frameOf(box), window, screenAreas());
}

void placeOnEachShow(QWidget &box, WindowFrame window)
{
    new PlaceOnShow(box, std::move(window));
}

} // namespace tonebird
