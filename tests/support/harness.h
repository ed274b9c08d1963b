#pragma once

// Helpers for driving the real program under Xvfb: the test radio server, the
// page inside the web view, message boxes and screenshots.

#include <QHash>
#include <QImage>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <functional>

class QWebEnginePage;
class QWebEngineView;
class QWidget;

namespace tonebird {
class MediaPlayer;
}

namespace e2e {

// Generous bounds for states the program must reach; never a measure of speed.
inline constexpr int kLoadTimeout = 30000;
inline constexpr int kPlayTimeout = 30000;

// A property read straight from the player's engine ("" when the player has
// no engine behind it).
QString engineProperty(const tonebird::MediaPlayer &player, const char *name);

// An executable from the environment variable, else from PATH.
QString tool(const char *variable, const QString &name);

// The test radio (tests/support/stream_server.py) on 127.0.0.1, started by
// the test and ended by its PID. It also ends by itself after a while and as
// soon as its stdin (our end of the pipe) goes away.
class TestRadio {
public:
    TestRadio() = default;
    TestRadio(const TestRadio &) = delete;
    TestRadio &operator=(const TestRadio &) = delete;
    ~TestRadio();

    // Starts tests/support/stream_server.py (python3 from $TONEBIRD_PYTHON or
    // PATH), which makes its own tone; `extraArgs` go to the server as they are.
    bool start(const QStringList &extraArgs = {});
    int port() const { return m_port; }
    QString url(const QString &path) const;
    // Connection events seen so far, per path (without the query).
    int opened(const QString &path) const { return m_opened.value(path); }
    int closed(const QString &path) const { return m_closed.value(path); }
    int stillOpen(const QString &path) const { return opened(path) - closed(path); }
    // Follows the server's events with the caller's event loop standing still.
    bool waitWithoutEventLoop(const std::function<bool()> &done, int timeoutMs);

private:
    void readEvents();

    QProcess m_process;
    int m_port = 0;
    QHash<QString, int> m_opened;
    QHash<QString, int> m_closed;
};

// `text` as a script string literal, quotes included.
QString jsString(const QString &text);

// Runs a script in the page's main world and waits for its result; an
// invalid QVariant when none came.
QVariant runJs(QWebEnginePage *page, const QString &script, int timeout = 10000);

// The centre of the first element matching `selector`, scrolled into view, in
// the view's own coordinates; a null point when there is no such element.
QPoint elementCentre(QWebEnginePage *page, const QString &selector);

// A real left click on the page: delivered to the view's focus proxy, the
// widget that receives the page's input. False when the element is missing.
bool clickElement(QWebEngineView *view, const QString &selector);

// One link of a test page: a click sets document.title to `title`.
struct TitleLink {
    QString id;
    QString title;
    QString text;
};

// Writes a small page into `folder` (GB18030, as the program's local pages
// are served) whose links set document.title; returns its path.
QString writeTitlePage(const QString &folder, const QString &fileName, const QString &pageTitle,
                       const QList<TitleLink> &links);

// The screen as the X server shows it, at `rect` in screen coordinates.
QImage grabScreen(const QRect &rect);
// True when the screen shows `widget` as it would paint itself now (with
// whatever lies beneath it in its window): its latest look has reached the
// display.
bool screenShows(QWidget *widget);
// Saves a screenshot under the screenshot folder; returns its path.
QString saveShot(const QImage &image, const QString &name);
QString shotFolder();

// Answers every message box that opens while it lives, with a real click on
// the chosen button, and keeps what each box said.
class BoxAnswerer : public QObject {
    Q_OBJECT
public:
    struct Seen {
        QString text;
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons; // the buttons' texts, as shown
    };

    explicit BoxAnswerer(QMessageBox::StandardButton answer, QString shotName = {});

    const QList<Seen> &seen() const { return m_seen; }
    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }

private:
    void poll();

    QTimer m_timer;
    QMessageBox::StandardButton m_answer;
    QString m_shotName;
    QList<Seen> m_seen;
};

// A private runtime folder for the engine when the session has none; returns
// the folder it made, for removal at the end ("" when it made none).
QString ensureRuntimeDir();

// The process of an in-process test of the real program: private XDG
// folders (the engine keeps its profile there), a runtime folder, no session
// bus, the engine's sandbox off as root (this test process only), and the
// program's own start-up. Removes what it made when it goes.
class ProgramTestProcess {
public:
    ProgramTestProcess(int &argc, char **argv);
    ~ProgramTestProcess();

private:
    QTemporaryDir m_home;
    QString m_runtimeDir;
    std::unique_ptr<QApplication> m_app;
};

// main() of an in-process test of the real program.
#define TONEBIRD_PROGRAM_TEST_MAIN(TestClass)                                                      \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        e2e::ProgramTestProcess process(argc, argv);                                               \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

// Closes whatever modal box or dialog is still open, so nothing stays modal
// over the next test.
void closeModalWidgets();

// A port on 127.0.0.1 where nobody listens: bound, never listened on, and
// kept for the process's life.
int refusedPort();

// The site built beside the tests, as the program's site root.
QString builtSiteRoot();
// A copy of the built site in `folder` (made when missing), as a site root:
// tests put pages of their own beside the catalogue, where they count as
// the program's own pages.
QString copyOfBuiltSite(const QString &folder);

} // namespace e2e
