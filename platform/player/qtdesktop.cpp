#include "platform/player/qtdesktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QWindow>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace tonebird {

QtDesktop::~QtDesktop()
{
    delete m_foreign;
}

void QtDesktop::setForeignWindow(quintptr windowId)
{
    if (windowId == m_foreignId)
        return;
    delete m_foreign;
    m_foreign = nullptr;
    m_foreignId = windowId;
    // Only where the windowing system lets a window of one process own one
    // of another (X11); elsewhere a box opens on its own.
    if (windowId != 0 && QGuiApplication::platformName() == u"xcb")
        m_foreign = QWindow::fromWinId(static_cast<WId>(windowId));
}

bool QtDesktop::boxOpen() const
{
    return m_foreignModal || QApplication::activeModalWidget() != nullptr;
}

std::optional<QRect> QtDesktop::windowFrame() const
{
    if (m_window)
        return m_window->isVisible() && !m_window->isMinimized() ? std::optional(m_window->frameGeometry())
                                                                 : std::nullopt;
    return m_foreignId != 0 ? m_foreignPlace : std::nullopt;
}

void QtDesktop::openOverWindow(QObject &window)
{
    auto *widget = qobject_cast<QWidget *>(&window);
    if (widget && widget->isWindow() && m_placement)
        m_placement(*widget, [this] { return windowFrame(); });
}

int QtDesktop::messageBox(const QString &text, const QString &title, BoxStyle style)
{
    QMessageBox box(m_window);
    if (!m_window && m_foreign) {
        // Over the window that another process draws: the box stays above it.
        box.winId();
        if (QWindow *handle = box.windowHandle())
            handle->setTransientParent(m_foreign);
    }
    // Over the main window, whole on its screen; on the primary screen
    // while the window is hidden.
    openOverWindow(box);
    if (!m_window && m_foreignId != 0) {
        // The window raises itself when the core asks it to, a moment after
        // the box has shown; without a window manager that keeps a box above
        // the window it belongs to, the box raises itself again after that.
        for (const int ms : {150, 600})
            QTimer::singleShot(ms, &box, [&box] { box.raise(); });
    }
    box.setWindowTitle(title);
    // Texts may hold what came from outside (a station's address): never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (style) {
    case BoxStyle::Ok:
        box.setIcon(QMessageBox::NoIcon);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case BoxStyle::OkCancel:
        box.setIcon(QMessageBox::NoIcon);
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case BoxStyle::Warning:
        box.setIcon(QMessageBox::Warning);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case BoxStyle::Information:
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case BoxStyle::YesNo:
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? kAnswerYes : kAnswerNo;
    }
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok ? kAnswerOk : kAnswerCancel;
}

void QtDesktop::openSite()
{
    QDesktopServices::openUrl(QUrl(m_siteHome));
}

void QtDesktop::putNotTopmost()
{
    if (m_raise) {
        m_raise();
        return;
    }
    if (!m_window)
        return;
    m_window->raise();
    m_window->activateWindow();
}

} // namespace tonebird
