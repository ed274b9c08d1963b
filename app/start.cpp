#include "app/start.h"

#include "platform/process.h"

namespace tonebird {

namespace {

void report(const StartOptions &options, const char *step)
{
    if (options.step)
        options.step(step);
}

// On a Wayland session that also offers an X server (XWayland), the window
// goes through X11 unless the user chose a platform (QT_QPA_PLATFORM, or
// -platform): there its shape mask cuts the rounded corners away, it opens
// at its own place and its title strip moves it, none of which a Wayland
// window may do. Wayland stays the fallback when the X server cannot be
// reached. True when it made the choice, which is taken back once the
// application object exists: programs started from ours choose for themselves.
bool preferX11OnWayland()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qgetenv("XDG_SESSION_TYPE") != "wayland")
        return false;
    qputenv("QT_QPA_PLATFORM", "xcb;wayland");
    return true;
}

} // namespace

std::unique_ptr<QApplication> startApplication(int &argc, char **argv, const StartOptions &options)
{
    const bool platformChosen = preferX11OnWayland();
    prepareProcess();
    if (options.prepare)
        options.prepare();
    auto app = std::make_unique<QApplication>(argc, argv);
    if (platformChosen)
        qunsetenv("QT_QPA_PLATFORM");
    afterApplicationCreated();
    QApplication::setApplicationName(QStringLiteral("Tonebird"));
    QApplication::setDesktopFileName(QStringLiteral("tonebird"));
    QApplication::setQuitOnLastWindowClosed(false);
    report(options, "application_object");
    return app;
}

} // namespace tonebird
