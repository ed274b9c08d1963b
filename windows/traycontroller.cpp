/*
 * Turns presses on the tray icon into actions and builds the tray menu. The menu is made lazily
 * together with the about box and is parented to it, so the two exist and go together.
 * ensureAboutBox is the one place that makes them, and both menu and showAbout go through it. Menu
 * items call back into the TrayActions given at construction or into Desktop. The tooltip text is
 * not set here: showNowPlaying emits it for whoever owns the icon.
 */
#include "windows/traycontroller.h"

#include "windows/aboutbox.h"
#include "core/bridge/nowplaying.h"
#include "core/services/desktop.h"
#include "core/services/trayicon.h"

#include <QMenu>

namespace tonebird {

TrayController::TrayController(TrayActions actions, TrayIcon &tray, Desktop &desktop,
                               QString siteAddress, QObject *parent)
    : QObject(parent), m_actions(std::move(actions)), m_tray(tray), m_desktop(desktop),
      m_siteAddress(std::move(siteAddress))
{
    connect(&tray, &TrayIcon::pressed, this, &TrayController::press);
}

void TrayController::closeAll()
{
    if (m_about)
        m_about->close();
}

TrayController::~TrayController()
{
    // The about box is made without a parent, so it is deleted here; if it was already destroyed,
    // the QPointer reads null and the delete does nothing.
    delete m_about;
}

void TrayController::press(int buttons, QPoint globalPos)
{
    // Only the values 1 and 2 are acted on; any other value is ignored.
    if (buttons == 1)
        m_actions.showWindow();
    if (buttons == 2)
        menu()->popup(globalPos);
}

QMenu *TrayController::menu()
{
    return ensureAboutBox()->popmenu();
}

void TrayController::showAbout()
{
    AboutBox *box = ensureAboutBox();
    box->show();
    box->raise();
}

AboutBox *TrayController::ensureAboutBox()
{
    if (m_about)
        return m_about;
    // If an earlier box was destroyed, the QPointer reads null and a fresh box and menu are made.
    // The menu below is the box's child and goes with it.
    m_about = new AboutBox(m_desktop, m_siteAddress);
    auto *popmenu = new QMenu(m_about);
    popmenu->setObjectName(QStringLiteral("popmenu"));
    popmenu->setStyleSheet(QStringLiteral(
        "QMenu { background: #f4faec; border: 1px solid #3f7a2c; padding: 3px 0; }"
        "QMenu::item { color: #1f3d16; padding: 4px 26px 4px 22px; }"
        "QMenu::item:selected { background: #6fae3c; color: white; }"
        "QMenu::separator { height: 1px; background: #b9d6a2; margin: 3px 8px; }"));
    addItems(popmenu);
    m_about->setMenu(popmenu);
    return m_about;
}

void TrayController::addItems(QMenu *menu)
{
    // The controller is each action's context object, so these lambdas are disconnected once it is
    // destroyed, even in menus it does not own.
    menu->addAction(QStringLiteral("软件主页"), this, [this] { m_desktop.openSite(); })
        ->setObjectName(QStringLiteral("home"));
    menu->addAction(QStringLiteral("检查更新"), this, [this] { m_desktop.openSite(); })
        ->setObjectName(QStringLiteral("update"));
    menu->addAction(QStringLiteral("关于软件"), this, [this] { showAbout(); })
        ->setObjectName(QStringLiteral("about"));
    menu->addSeparator()->setObjectName(QStringLiteral("b"));
    menu->addAction(QStringLiteral("显示界面"), this, [this] { m_actions.showWindow(); })
        ->setObjectName(QStringLiteral("show"));
    menu->addSeparator()->setObjectName(QStringLiteral("a"));
    menu->addAction(QStringLiteral("退出"), this, [this] { m_actions.quit(); })
        ->setObjectName(QStringLiteral("exit"));
}

std::unique_ptr<QMenu> TrayController::makeDesktopMenu()
{
    // No parent: the caller owns this menu, yet its items still call into this controller.
    auto desktopMenu = std::make_unique<QMenu>();
    desktopMenu->setObjectName(QStringLiteral("desktopmenu"));
    addItems(desktopMenu.get());
    return desktopMenu;
}

void TrayController::showNowPlaying(const NowPlaying &now)
{
    // The tray's current tip is combined with what plays; the result goes out by signal rather
    // than onto the icon.
    emit trayToolTipChanged(trayToolTip(m_tray.tip(), now));
}

} // namespace tonebird
