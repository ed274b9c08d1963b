// The program as app/main.cpp starts it, with switches to try proposed
// changes before they are made (bench.py --binary ... --env NAME=1):
//
//   TONEBIRD_TRY_SOFTWARE=1      pages drawn without OpenGL: Qt Quick's
//                                software backend and the engine's GPU off
//   TONEBIRD_TRY_NO_SHARE_GL=1   no OpenGL context shared with the engine
//
// Without switches it behaves as the program does.

#include "app/application.h"
#include "windows/mainwindow.h"
#include "platform/singleinstance.h"
#include "platform/qtdesktop.h"
#include "platform/webengineview.h"

#include <QApplication>
#include <QUrl>

#include <clocale>

int main(int argc, char *argv[])
{
    using namespace tonebird;

    if (qEnvironmentVariableIntValue("TONEBIRD_TRY_SOFTWARE") == 1) {
        qputenv("QT_QUICK_BACKEND", "software");
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        flags += flags.isEmpty() ? "--disable-gpu" : " --disable-gpu";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
    WebEngineView::registerSchemes();
    if (qEnvironmentVariableIntValue("TONEBIRD_TRY_NO_SHARE_GL") != 1)
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tonebird"));
    QApplication::setQuitOnLastWindowClosed(false);
    std::setlocale(LC_NUMERIC, "C");

    SingleInstance instance(QStringLiteral("tonebird"));
    if (!instance.becomePrimary())
        return instance.signalPrimary() ? 0 : 1;

    installChineseTranslation();
    Application::Options options = Application::defaults();
    options.siteRoot = QUrl::fromLocalFile(QStringLiteral(TONEBIRD_BUILT_SITE)).toString(QUrl::FullyEncoded);
    Application app(options);
    MainWindow &window = app.window();

    QObject::connect(&window, &MainWindow::closed, &qapp, &QCoreApplication::quit);
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, [&] {
        window.showFromTray();
        app.desktop().putNotTopmost();
    });

    window.show();
    return qapp.exec();
}
