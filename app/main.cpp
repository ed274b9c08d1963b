// Tonebird: the one wiring point. Builds the platform pieces, hands them to
// the windows and starts the event loop.

#include "app/mainwindow.h"
#include "app/singleinstance.h"
#include "app/traycontroller.h"
#include "platform/mpvplayer.h"
#include "platform/paths.h"
#include "platform/qtdesktop.h"
#include "platform/qttrayicon.h"
#include "platform/webengineview.h"

#include <QWebEngineView>
#include "skin/skin.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <clocale>

int main(int argc, char *argv[])
{
    using namespace tonebird;

    WebEngineView::registerSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tonebird"));
    QApplication::setQuitOnLastWindowClosed(false);
    // libmpv needs the C numeric locale; the application object has just set
    // the user's.
    std::setlocale(LC_NUMERIC, "C");

    // One player per user: a second start brings the first window back.
    SingleInstance instance(QStringLiteral("tonebird"));
    if (!instance.becomePrimary())
        return instance.signalPrimary() ? 0 : 1;

    // The dialogs' own buttons in Chinese whatever the desktop's language.
    QTranslator qtChinese;
    if (qtChinese.load(QStringLiteral("qtbase_zh_CN"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtChinese);

    const QString root = siteRoot();
    MpvPlayer player;
    WebEngineView view(nullptr);
    QtTrayIcon tray(skin::trayIcon(), QStringLiteral("TONEBIRD 网络收音机"));
    QtDesktop desktop(root + QStringLiteral("/index.html"));

    MainWindow window(MainWindowParts{player, view, view.widget(), tray, desktop,
                                      FavoritesFile{favoritesPagePath(), root}, dataFolder()});
    desktop.setMainWindow(&window);
    TrayController trayController(window, tray, desktop, QStringLiteral("www.tonebird.example"));

    QObject::connect(&window, &MainWindow::closed, &app, &QCoreApplication::quit);
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, [&] {
        window.showFromTray();
        desktop.putNotTopmost();
    });

    window.show();
    return app.exec();
}
