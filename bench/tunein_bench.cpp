// Tune-in time: from a play command reaching the program to the first audio
// position above zero.
//
//   tunein_bench --url URL [--url-b URL] [--runs N]
//                [--mode app|click|libmpv|libmpv-product]
//
// app             the whole program in-process (main window, web view,
//                 bridge, player): the play command is the title the page
//                 reports, handed to the window as the web view hands it.
// click           the whole program in-process, the play command a click on
//                 a station link of the favorites page (two stations, the
//                 second at --url-b): each step of the way is timed, from
//                 the click handed to the page view to the title reaching
//                 the program, the engine opening the new address and its
//                 first position; a first play, then a station change.
// libmpv          a bare libmpv core (no video, null audio output), for
//                 reference: what the engine alone needs.
// libmpv-product  a bare libmpv core with the player's own options, to tell
//                 the engine's share from the program's.
//
// Each run prints "tunein_ms <value>"; between runs the station is stopped
// and the core left idle for a moment. The position is read from the engine
// every millisecond, the same way for every mode.

#include "app/application.h"
#include "app/window/windowprocess.h"
#include "core/panel/startup.h"
#include "windows/window/mainwindow.h"
#include "core/bridge/playbackwords.h"
#include "core/version.h"
#include "tests/support/harness.h"
#include "platform/window/webengineview.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <mpv/client.h>

#include <clocale>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

using Clock = QElapsedTimer;

// Spins the event loop until `done` holds, checking it every millisecond;
// false after `timeoutMs`.
bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(1);
    bool ok = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            ok = true;
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (done())
        return true;
    poll.start();
    loop.exec();
    return ok;
}

void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Shows the window and waits until the catalogue is on screen.
bool showUntilCatalogue(tonebird::MainWindow &window)
{
    window.show();
    if (spinUntil([&] { return window.state().caption == QStringLiteral("Tonebird 电台目录"); }, 30000))
        return true;
    std::fprintf(stderr, "the catalogue did not load\n");
    return false;
}

bool positive(const QString &timePos)
{
    bool ok = false;
    const double v = timePos.toDouble(&ok);
    return ok && v > 0;
}

// ------------------------------------------------------------ the program

int runApp(const QString &url, int runs)
{
    QTemporaryDir data;
    tonebird::Application::Options options = tonebird::Application::defaults();
    // The site copied into the build tree, as the program finds it beside itself.
    options.siteRoot = QUrl::fromLocalFile(QStringLiteral(TONEBIRD_BUILT_SITE)).toString(QUrl::FullyEncoded);
    options.dataFolder = data.filePath(QStringLiteral("Tonebird"));
    options.favoritesPath = options.dataFolder + QStringLiteral("/myradio_2012.htm");
    tonebird::Application app(options);
    tonebird::MainWindow &window = app.window();
    // As a user would: the catalogue is on screen before a station is chosen.
    if (!showUntilCatalogue(window))
        return 1;
    pause(5000); // the start-up ticker has finished and the page has settled

    const QString play = QStringLiteral("VB:test('测试电台','%1')").arg(url);
    const QString stop = QStringLiteral("VB:test('中央')");
    for (int i = 0; i < runs; ++i) {
        Clock clock;
        clock.start();
        emit app.view().TitleChange(play, tonebird::homeUrl(options.siteRoot));
        const bool ok = spinUntil(
            [&] { return positive(e2e::engineProperty(app.player(), "time-pos")); }, 30000);
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        if (!ok) {
            std::fprintf(stderr, "run %d: no position after 30 s (status %s)\n", i,
                         qPrintable(tonebird::statusText(app.player().state(), app.player().bufferingPercent())));
            return 1;
        }
        std::printf("tunein_ms %.1f\n", ms);
        std::fflush(stdout);
        emit app.view().TitleChange(stop, tonebird::homeUrl(options.siteRoot));
        pause(1000);
    }
    return 0;
}

// ------------------------------------------------------------ a click on a page

struct ClickTrace {
    double sent = -1;     // the press and release handed to the page view
    double title = -1;    // the page's title reached the program
    double opening = -1;  // the engine is on the new address
    double position = -1; // its first position above zero
};

int runClick(const QString &urlA, const QString &urlB, int runs)
{
    QTemporaryDir data;
    tonebird::Application::Options options = tonebird::Application::defaults();
    options.siteRoot = QUrl::fromLocalFile(QStringLiteral(TONEBIRD_BUILT_SITE)).toString(QUrl::FullyEncoded);
    options.dataFolder = data.filePath(QStringLiteral("Tonebird"));
    QDir().mkpath(options.dataFolder);
    const QString pageTitle = QStringLiteral("trace");
    options.favoritesPath = e2e::writeTitlePage(
        options.dataFolder, QStringLiteral("myradio_2012.htm"), pageTitle,
        {{QStringLiteral("a"), QStringLiteral("VB:test('A','%1')").arg(urlA), QStringLiteral("A")},
         {QStringLiteral("b"), QStringLiteral("VB:test('B','%1')").arg(urlB), QStringLiteral("B")}});
    tonebird::Application app(options);
    tonebird::MainWindow &window = app.window();
    if (!showUntilCatalogue(window))
        return 1;
    pause(3000);
    app.view().Navigate(options.favoritesPath);
    if (!spinUntil([&] { return window.state().caption == pageTitle; }, 30000)) {
        std::fprintf(stderr, "the favorites page did not load\n");
        return 1;
    }
    pause(3000); // the start-up ticker has finished and the page has settled

    const auto clickOn = [&](const char *id, const QString &url, ClickTrace *trace) {
        Clock clock;
        clock.start();
        const auto ms = [&clock] { return static_cast<double>(clock.nsecsElapsed()) / 1e6; };
        const QMetaObject::Connection seen = QObject::connect(
            &app.view(), &tonebird::WebView::TitleChange, [&](const QString &, const QString &page) {
                if (!page.isEmpty() && trace->title < 0)
                    trace->title = ms();
            });
        const bool clicked = e2e::clickElement(app.view().widget(), QStringLiteral("#") + QLatin1StringView(id));
        trace->sent = ms();
        const bool ok = clicked && spinUntil([&] {
            if (trace->opening < 0 && e2e::engineProperty(app.player(), "path") == url)
                trace->opening = ms();
            return trace->opening >= 0 && positive(e2e::engineProperty(app.player(), "time-pos"));
        }, 30000);
        trace->position = ms();
        QObject::disconnect(seen);
        return ok;
    };
    const auto print = [](const char *what, const ClickTrace &t) {
        std::printf("click_trace_ms %s sent %.1f title %.1f opening %.1f position %.1f\n", what, t.sent,
                    t.title, t.opening, t.position);
        std::fflush(stdout);
    };
    for (int i = 0; i < runs; ++i) {
        ClickTrace first, change;
        if (!clickOn("a", urlA, &first)) {
            std::fprintf(stderr, "run %d: station A did not play\n", i);
            return 1;
        }
        print("first", first);
        pause(2000);
        if (!clickOn("b", urlB, &change)) {
            std::fprintf(stderr, "run %d: station B did not play\n", i);
            return 1;
        }
        print("change", change);
        emit app.view().TitleChange(QStringLiteral("VB:test('中央')"), tonebird::homeUrl(options.siteRoot));
        pause(1500);
    }
    return 0;
}

// ------------------------------------------------------------ bare libmpv

int runLibmpv(const QString &url, int runs, bool productOptions)
{
    mpv_handle *mpv = mpv_create();
    if (!mpv)
        return 1;
    mpv_set_option_string(mpv, "config", "no");
    mpv_set_option_string(mpv, "terminal", "no");
    mpv_set_option_string(mpv, "idle", "yes");
    mpv_set_option_string(mpv, "vid", "no");
    if (productOptions) {
        // The player's own choices that can change how soon sound starts.
        const QByteArray agent = tonebird::userAgent();
        const char *options[][2] = {
            {"load-scripts", "no"}, {"ytdl", "no"}, {"ao", "pipewire,pulse,alsa,null"},
            {"audio-fallback-to-null", "yes"}, {"cache", "yes"}, {"cache-secs", "10"},
            {"demuxer-readahead-secs", "5"}, {"demuxer-max-bytes", "8MiB"},
            {"demuxer-max-back-bytes", "1MiB"}, {"demuxer-donate-buffer", "no"},
            {"network-timeout", "10"}, {"user-agent", agent.constData()},
        };
        for (const auto &[name, value] : options)
            mpv_set_option_string(mpv, name, value);
    } else {
        mpv_set_option_string(mpv, "ao", "null");
    }
    if (mpv_initialize(mpv) < 0) {
        mpv_destroy(mpv);
        return 1;
    }
    // Events are not looked at; the queue is drained so it never fills.
    QTimer drain;
    drain.setInterval(5);
    QObject::connect(&drain, &QTimer::timeout, [mpv] {
        while (mpv_wait_event(mpv, 0)->event_id != MPV_EVENT_NONE) {
        }
    });
    drain.start();

    const auto timePos = [mpv] {
        char *value = mpv_get_property_string(mpv, "time-pos");
        const QString text = value ? QString::fromUtf8(value) : QString();
        mpv_free(value);
        return text;
    };
    const QByteArray address = url.toUtf8();
    int status = 0;
    for (int i = 0; i < runs && status == 0; ++i) {
        Clock clock;
        clock.start();
        const char *load[] = {"loadfile", address.constData(), "replace", nullptr};
        mpv_command_async(mpv, 1, load);
        const bool ok = spinUntil([&] { return positive(timePos()); }, 30000);
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        if (!ok) {
            std::fprintf(stderr, "run %d: no position after 30 s\n", i);
            status = 1;
            break;
        }
        std::printf("tunein_ms %.1f\n", ms);
        std::fflush(stdout);
        const char *stopCommand[] = {"stop", nullptr};
        mpv_command_async(mpv, 2, stopCommand);
        pause(1000);
    }
    drain.stop();
    mpv_terminate_destroy(mpv);
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    const auto qapp = tonebird::startPageApplication(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption urlOption(QStringLiteral("url"), QStringLiteral("Stream address."),
                                       QStringLiteral("url"));
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Number of runs."),
                                        QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption modeOption(QStringLiteral("mode"),
                                        QStringLiteral("app, click, libmpv or libmpv-product."),
                                        QStringLiteral("mode"), QStringLiteral("app"));
    const QCommandLineOption urlBOption(QStringLiteral("url-b"),
                                        QStringLiteral("A second stream (click mode)."),
                                        QStringLiteral("url"));
    parser.addOptions({urlOption, urlBOption, runsOption, modeOption});
    parser.process(*qapp);

    const QString url = parser.value(urlOption);
    const int runs = parser.value(runsOption).toInt();
    const QString mode = parser.value(modeOption);
    if (url.isEmpty() || runs <= 0) {
        std::fprintf(stderr, "usage: tunein_bench --url URL [--url-b URL] [--runs N] [--mode app|click|libmpv|libmpv-product]\n");
        return 2;
    }
    if (mode == QStringLiteral("app")) {
        return runApp(url, runs);
    }
    if (mode == QStringLiteral("click")) {
        QString urlB = parser.value(urlBOption);
        if (urlB.isEmpty())
            urlB = url + (url.contains(u'?') ? u'&' : u'?') + QStringLiteral("second=1");
        return runClick(url, urlB, runs);
    }
    if (mode == QStringLiteral("libmpv"))
        return runLibmpv(url, runs, false);
    if (mode == QStringLiteral("libmpv-product"))
        return runLibmpv(url, runs, true);
    std::fprintf(stderr, "unknown mode %s\n", qPrintable(mode));
    return 2;
}
