// Tonebird, a small internet-radio player.

#include "app/application.h"
#include "app/mainwindow.h"
#include "app/singleinstance.h"
#include "platform/qtdesktop.h"
#include "platform/webengineview.h"

#include <QApplication>

#include <clocale>

int main(int argc, char *argv[])
{
    using namespace tonebird;

    WebEngineView::registerSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tonebird"));
    QApplication::setQuitOnLastWindowClosed(false);
    // libmpv needs the C numeric locale; the application object has just set
    // the user's.
    std::setlocale(LC_NUMERIC, "C");

    // One player per user: a second start brings the first window back.
    SingleInstance instance(QStringLiteral("tonebird"));
    if (!instance.becomePrimary())
        return instance.signalPrimary() ? 0 : 1;

    installChineseTranslation();
    Application app(Application::defaults());
    MainWindow &window = app.window();

    QObject::connect(&window, &MainWindow::closed, &qapp, &QCoreApplication::quit);
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, [&] {
        window.showFromTray();
        app.desktop().putNotTopmost();
    });

    window.show();
    return qapp.exec();
}
