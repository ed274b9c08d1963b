// Tonebird, a small internet-radio player.

#include "app/application.h"
#include "windows/mainwindow.h"
#include "platform/singleinstance.h"
#include "platform/qtdesktop.h"

#include <QApplication>


int main(int argc, char *argv[])
{
    using namespace tonebird;

    prepareProcess();
    QApplication qapp(argc, argv);
    afterApplicationCreated();
    QApplication::setApplicationName(QStringLiteral("Tonebird"));
    QApplication::setQuitOnLastWindowClosed(false);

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
