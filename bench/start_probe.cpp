// Where the program's start goes: the same steps as its main(), each timed.
//
//   TONEBIRD_SPAWN_NS=<CLOCK_MONOTONIC ns when the process was started> start_probe
//       [--parts]
//
// --parts first makes the player and the web view alone, once each, to show
// what each costs on a cold start (the wiring that follows is then warm).
// Prints one "step_ms <name> <ms since spawn>" line per step, then quits once
// the main window is exposed and a second later (the first frames are drawn).

#include "app/application.h"
#include "app/window/windowprocess.h"
#include "windows/window/mainwindow.h"
#include "platform/player/singleinstance.h"
#include "platform/player/mpvplayer.h"
#include "platform/window/webengineview.h"

#include <QApplication>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <cstdio>
#include <ctime>

namespace {

qint64 spawnNs = 0;

qint64 nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void step(const char *name)
{
    std::printf("step_ms %s %.1f\n", name, static_cast<double>(nowNs() - spawnNs) / 1e6);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    spawnNs = qEnvironmentVariable("TONEBIRD_SPAWN_NS").toLongLong();
    if (spawnNs == 0)
        spawnNs = nowNs();
    step("main");

    using namespace tonebird;
    const auto has = [&](const char *flag) {
        for (int i = 1; i < argc; ++i) {
            if (qstrcmp(argv[i], flag) == 0)
                return true;
        }
        return false;
    };
    StartOptions options;
    options.step = step;
    const auto qapp = startPageApplication(argc, argv, options);

    SingleInstance instance(QStringLiteral("tonebird-probe"));
    if (!instance.becomePrimary())
        return 1;
    step("single_instance");

    if (has("--parts")) {
        // The two heavy parts alone, each made and dropped once before the
        // real thing, to see their cost on a cold start.
        const qint64 t0 = nowNs();
        { MpvPlayer player; }
        const qint64 t1 = nowNs();
        std::printf("part_ms mpv_player %.1f\n", static_cast<double>(t1 - t0) / 1e6);
        { WebEngineView view(nullptr); view.widget(); }
        std::printf("part_ms web_view %.1f\n", static_cast<double>(nowNs() - t1) / 1e6);
        std::fflush(stdout);
        step("parts_alone");
    }

    Application::Options appOptions = Application::defaults();
    appOptions.siteRoot = QUrl::fromLocalFile(QStringLiteral(TONEBIRD_BUILT_SITE)).toString(QUrl::FullyEncoded);
    Application app(appOptions);
    step("wiring");
    MainWindow &window = app.window();
    window.show();
    step("show_called");
    QTimer poll;
    poll.setInterval(1);
    bool exposed = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!exposed && window.windowHandle() && window.windowHandle()->isExposed()) {
            exposed = true;
            step("exposed");
            QTimer::singleShot(1000, qapp.get(), &QCoreApplication::quit);
        }
    });
    poll.start();
    return qapp->exec();
}
