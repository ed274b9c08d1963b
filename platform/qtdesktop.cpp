/*
 * Shows message boxes over m_window, opens m_siteHome with the desktop's default handler, and
 * brings the window forward, all through Qt.
 */
#include "platform/qtdesktop.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>
#include <QWidget>

namespace tonebird {

int QtDesktop::messageBox(const QString &text, const QString &title, BoxStyle style)
{
    QMessageBox box(m_window);
    box.setWindowTitle(title);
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
    }
    // Enter confirms in every style, since each one has an Ok button.
    box.setDefaultButton(QMessageBox::Ok);
    // A click on Ok gives kAnswerOk; any other way the box ends, such as Cancel, gives
    // kAnswerCancel.
    return box.exec() == QMessageBox::Ok ? kAnswerOk : kAnswerCancel;
}

void QtDesktop::openSite()
{
    QDesktopServices::openUrl(QUrl(m_siteHome));
}

void QtDesktop::putNotTopmost()
{
    // Without a window there is nothing to raise, so this returns at once.
    if (!m_window)
        return;
    m_window->raise();
    m_window->activateWindow();
}

} // namespace tonebird
