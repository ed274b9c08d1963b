#include "app/window/windowprocess.h"

#include "core/logging.h"
#include "core/bridge/titlecommand.h"
#include "core/link/message.h"
#include "core/panel/panel.h"
#include "core/panel/startup.h"
#include "platform/linkchannel.h"
#include "platform/window/pageengine.h"
#include "platform/window/webengineview.h"
#include "skin/layout.h"
#include "windows/window/mainwindow.h"
#include "core/wholetext.h"

#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <cstdio>
#include <cstring>
#include <optional>
#include <variant>

namespace tonebird {

namespace {

// How long a new window waits for the player to say what kind of window it is.
constexpr int kFirstShowWaitMs = 3000;

// The player's core, mirrored: the state it sends is drawn, the presses go
// back to it.
class RemotePanel final : public Panel {
public:
    // Drawn as the player's panel starts until its state comes.
    explicit RemotePanel(LinkChannel &link) : m_link(link) { applyLoadState(m_state, QString()); }

    const MainState &state() const override { return m_state; }
    QString stationToolTip() const override { return m_tip; }
    void press(Control control) override
    {
        m_link.send(link::PressMessage{control});
    }
    void addStation(const QString &name, const QString &address,
                    std::function<void(bool saved)> done) override
    {
        // One at a time: the dialog waits for the answer.
        if (m_pendingAdd || !m_link.send(link::AddStationMessage{name, address})) {
            if (done)
                done(false);
            return;
        }
        m_pendingAdd = std::move(done);
        if (!m_pendingAdd)
            m_pendingAdd = [](bool) {};
    }
    void backgroundPress(int buttons, QPoint globalPos) override
    {
        m_link.send(link::BackgroundMessage{buttons, globalPos});
    }

    void setState(const link::StateMessage &m)
    {
        m.applyTo(m_state, m_tip);
        emit changed();
    }
    void addDone(bool saved)
    {
        if (auto done = std::exchange(m_pendingAdd, nullptr))
            done(saved);
    }

private:
    LinkChannel &m_link;
    MainState m_state;
    QString m_tip;
    std::function<void(bool)> m_pendingAdd;
};

// Reports where the window stands (its frame) and whether it is shown: at
// once when it shows, hides or is minimised, and once a move has settled
// (a drag moves it many times a second).
class PlaceReporter final : public QObject {
public:
    PlaceReporter(QWidget &window, LinkChannel &link) : QObject(&window), m_window(window), m_link(link)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(150);
        connect(&m_timer, &QTimer::timeout, this, &PlaceReporter::report);
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Move:
            m_timer.start();
            break;
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            // After the event has been handled: the window is shown by then.
            QMetaObject::invokeMethod(this, &PlaceReporter::report, Qt::QueuedConnection);
            break;
        default:
            break;
        }
        return false;
    }

private:
    void report()
    {
        m_timer.stop();
        const link::PlacedMessage placed{m_window.frameGeometry(), m_window.isVisible() && !m_window.isMinimized()};
        if (m_sent && m_sent->frame == placed.frame && m_sent->shown == placed.shown)
            return;
        m_sent = placed;
        m_link.send(placed);
    }

    QWidget &m_window;
    LinkChannel &m_link;
    QTimer m_timer;
    std::optional<link::PlacedMessage> m_sent;
};

struct WindowArguments {
    int linkFd = -1;
    QPoint at = layout::main::kScreenPos;
    bool taskbar = false;
    // The player said which (--taskbar or --tray): the window shows at once.
    bool taskbarSettled = false;
    bool noSandbox = false;
};

std::optional<WindowArguments> readArguments(int argc, char **argv)
{
    WindowArguments a;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(arg, "--link-fd") == 0 && value) {
            bool ok = false;
            a.linkFd = QByteArray(value).toInt(&ok);
            if (!ok)
                return std::nullopt;
            ++i;
        } else if (std::strcmp(arg, "--at") == 0 && value) {
            const QList<QByteArray> xy = QByteArray(value).split(',');
            if (xy.size() != 2)
                return std::nullopt;
            a.at = QPoint(xy.at(0).toInt(), xy.at(1).toInt());
            ++i;
        } else if (std::strcmp(arg, "--taskbar") == 0) {
            a.taskbar = true;
            a.taskbarSettled = true;
        } else if (std::strcmp(arg, "--tray") == 0) {
            a.taskbar = false;
            a.taskbarSettled = true;
        } else if (std::strcmp(arg, "--no-sandbox") == 0) {
            a.noSandbox = true;
        }
        // Anything else is Qt's own (-platform, ...).
    }
    if (!isLocalStreamSocket(a.linkFd))
        return std::nullopt;
    return a;
}

} // namespace

std::unique_ptr<QApplication> startPageApplication(int &argc, char **argv, StartOptions options)
{
    const bool noSandbox = options.noSandbox;
    options.prepare = [noSandbox] { preparePageEngine(noSandbox); };
    if (!options.engines)
        options.engines = pageEngineVersion;
    return startApplication(argc, argv, options);
}

int runWindowProcess(int argc, char **argv)
{
    const std::optional<WindowArguments> args = readArguments(argc, argv);
    if (!args) {
        std::fputs("tonebird-window 是 Tonebird 的窗口进程，只由 tonebird 启动。\n"
                   "tonebird-window is Tonebird's window process; only tonebird starts it.\n",
                   stderr);
        return 2;
    }
    // The desktop knows the window by the program's name (its WM_CLASS), not
    // by this helper's.
    if (qEnvironmentVariableIsEmpty("RESOURCE_NAME"))
        qputenv("RESOURCE_NAME", "tonebird");
    StartOptions options;
    options.noSandbox = args->noSandbox;
    options.role = QStringLiteral("window");
    const std::unique_ptr<QApplication> app = startPageApplication(argc, argv, options);

    LinkChannel link(args->linkFd, LinkChannel::Peer::Player);
    RemotePanel panel(link);
    WebEngineView view(nullptr);
    // Hidden, as the player's panel starts, until the player says otherwise.
    view.setVisible(false);
    MainWindow window(MainWindowParts{panel, view.frame(), args->taskbar});
    window.setPageEntry([&view](bool next) { view.enterByTab(next); });
    window.move(args->at);
    new PlaceReporter(window, link);

    const auto sendWindowId = [&] {
        link.send(link::WindowIdMessage{static_cast<quint64>(window.winId())});
    };
    // The window first shows once the player has said whether it keeps a
    // taskbar entry, on the command line (then at once) or across the link:
    // making a shown window another kind of window unmaps and maps it again,
    // and a window manager still busy with the first map may leave it
    // unmapped for good. Should the player not say, the window shows all the
    // same a little later.
    bool firstShowDone = false;
    QTimer firstShow;
    firstShow.setSingleShot(true);
    firstShow.setInterval(kFirstShowWaitMs);
    const auto settleFirstShow = [&] {
        firstShow.stop();
        return std::exchange(firstShowDone, true);
    };
    const auto showFirst = [&] {
        if (settleFirstShow())
            return;
        qCDebug(lcWindow) << "the window shows first";
        window.show();
        sendWindowId();
    };
    QObject::connect(&firstShow, &QTimer::timeout, &window, showFirst);
    QObject::connect(&link, &LinkChannel::received, &window, [&](const link::Message &m) {
        const std::optional<link::ToWindow> message = link::decodeToWindow(m);
        if (!message)
            return; // the link lets through only what decodes
        std::visit(link::Overloaded{
                       [&](const link::StateMessage &state) { panel.setState(state); },
                       [&](const link::NavigateMessage &n) { view.Navigate(n.address); },
                       [&](const link::PreloadMessage &p) { view.preload(p.address); },
                       [&](const link::PageVisibleMessage &p) { view.setVisible(p.visible); },
                       [&](const link::ShowMessage &) {
                           settleFirstShow();
                           window.showFromTray();
                           sendWindowId();
                       },
                       [&](const link::HideMessage &h) {
                           settleFirstShow();
                           window.hideToTray(h.trayThere);
                       },
                       [&](const link::TrayHostMessage &t) { window.trayHostChanged(t.available); },
                       [&](const link::RaiseMessage &) {
                           if (window.isVisible())
                               window.putNotTopmost();
                       },
                       [&](const link::AddDoneMessage &a) { panel.addDone(a.saved); },
                       [&](const link::UnloadMessage &) {
                           window.unload();
                           QCoreApplication::quit();
                       },
                       [&](const link::AllowFolderMessage &a) { view.allowLocalFolder(a.folder); },
                       [&](const link::TaskbarMessage &t) {
                           window.keepTaskbarEntry(t.keep);
                           showFirst();
                       },
                   },
                   *message);
    });
    // The player is gone (or broke the link): so is its window.
    QObject::connect(&link, &LinkChannel::closed, app.get(), &QCoreApplication::quit);

    // Every title a page sets crosses with the address of its page. A page
    // address too long to cross is no page of ours: its titles are captions.
    QObject::connect(&view, &WebView::TitleChange, &window, [&](const QString &title, const QString &page) {
        const QString from = page.size() > link::kMaxText ? QStringLiteral("about:invalid") : page;
        qCDebug(lcLink) << "a page title crosses";
        link.send(link::TitleMessage{cutWhole(title, kMaxTitleLength), from});
    });
    QObject::connect(&window, &MainWindow::shownChanged, &view,
                     [&view](bool shown) { view.setSuspended(!shown); });
    QObject::connect(&window, &MainWindow::dialogOpen, &window,
                     [&link](bool open) { link.send(link::ModalMessage{open}); });
    QObject::connect(&window, &MainWindow::closed, &window, [&link] { link.send(link::ClosedMessage{}); });

    if (args->taskbarSettled) {
        showFirst();
    } else {
        firstShow.start();
        qCDebug(lcWindow) << "the window waits for the player";
    }
    return app->exec();
}

} // namespace tonebird
