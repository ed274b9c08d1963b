#include "app/application.h"

#include "windows/mainwindow.h"
#include "windows/traycontroller.h"
#include "platform/mpvplayer.h"
#include "platform/paths.h"
#include "platform/qtdesktop.h"
#include "platform/qttrayicon.h"
#include "platform/webengineview.h"
#include "skin/skin.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWebEngineView>

#include <clocale>

namespace tonebird {

Application::Options Application::defaults()
{
    Options o;
    o.siteRoot = siteRoot();
    o.favoritesPath = favoritesPagePath();
    o.dataFolder = dataFolder();
    o.siteAddress = QStringLiteral("tonebird.example");
    return o;
}

Application::Application(const Options &options)
    : m_player(std::make_unique<MpvPlayer>()),
      m_view(std::make_unique<WebEngineView>(nullptr)),
      m_tray(std::make_unique<QtTrayIcon>(skin::trayIcon(), QStringLiteral("TONEBIRD 网络收音机"))),
      m_desktop(std::make_unique<QtDesktop>(options.siteRoot + QStringLiteral("/index.html")))
{
    m_window = std::make_unique<MainWindow>(
        MainWindowParts{*m_player, *m_view, m_view->widget(), *m_tray, *m_desktop,
                        FavoritesFile{options.favoritesPath, options.siteRoot}, options.dataFolder});
    m_desktop->setMainWindow(m_window.get());
    m_trayController =
        std::make_unique<TrayController>(*m_window, *m_tray, *m_desktop, options.siteAddress);
}

Application::~Application()
{
    m_trayController.reset();
    m_window.reset(); // owns the page widget
    m_view.reset();
}

void prepareProcess()
{
    WebEngineView::registerSchemes();
    // A 475 x 415 page needs no GPU. Drawing it in software keeps the GL
    // driver (tens of MiB, a JIT compiler with software GL) out of the
    // process, and the window keeps one native window from the start.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--disable-gpu")) {
        flags += flags.isEmpty() ? "--disable-gpu" : " --disable-gpu";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void afterApplicationCreated()
{
    // libmpv needs the C numeric locale; the application object has just
    // set the user's.
    std::setlocale(LC_NUMERIC, "C");
}

void installChineseTranslation()
{
    static QTranslator translator;
    if (translator.load(QStringLiteral("qtbase_zh_CN"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&translator);
}

} // namespace tonebird
