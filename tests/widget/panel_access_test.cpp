// The main window from the keyboard and through assistive technology, and
// the tray's song items (收听记录, 复制歌名, 歌曲通知, 启动时继续播放), with fakes.

#include "core/history/song.h"
#include "core/panel/panel.h"
#include "core/panel/playercore.h"
#include "core/settings/keys.h"
#include "core/services/songstore.h"
#include "tests/support/fakes.h"
#include "windows/player/historywindow.h"
#include "windows/window/mainwindow.h"
#include "windows/skinwidgets.h"
#include "windows/player/traycontroller.h"
#include "windows/player/organizewindow.h"
#include "core/favorites/organizer.h"
#include "core/favorites/addstation.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <limits>

using namespace tonebird;

namespace {

// A panel that writes down what it was asked.
class RecordingPanel final : public Panel {
    Q_OBJECT
public:
    const MainState &state() const override { return m_state; }
    QString stationToolTip() const override { return {}; }
    void press(Control control) override { presses << control; }
    void addStation(const QString &, const QString &, std::function<void(bool)>) override {}
    void backgroundPress(int, QPoint) override {}

    void set(const std::function<void(MainState &)> &change)
    {
        change(m_state);
        emit changed();
    }

    QList<Control> presses;

private:
    MainState m_state;
};

// A song store that answers at once.
class MemorySongStore final : public SongStore {
    Q_OBJECT
public:
    void add(const Song &song) override { songs.prepend(song); }
    void load() override
    {
        ++loads;
        emit loaded(songs);
    }
    QList<Song> songs;
    int loads = 0;
};

// Writes down the addresses the desktop is asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

// The tray's controller over a core of fakes, its settings in a folder of
// its own.
struct TrayRig {
    QTemporaryDir dir;
    FakeMediaPlayer player;
    FakeWebView view;
    FakeDesktop desktop;
    FakeTrayIcon icon;
    SettingsFile settings{dir.filePath(QStringLiteral("tonebird.conf"))};
    PlayerCore core{CoreParts{player, view, desktop,
                              FavoritesFile{dir.filePath(QStringLiteral("my.htm")), QStringLiteral("file:///s")},
                              dir.filePath(QStringLiteral("data")), settings}};
    TrayController tray{core, TrayActions{[] {}, [] {}}, icon, desktop, QStringLiteral("x")};

    // The station plays, its stream sending `streamTitle`.
    void play(const QString &station, const QString &streamTitle)
    {
        core.runPlayback([&](StationBridge &b, const MainState &) {
            b.playStation(station, QStringLiteral("http://radio.example/live.mp3"));
        });
        player.playbackState = PlaybackState::Playing;
        player.streamTitle = streamTitle;
        emit player.changed();
    }
};

} // namespace

Q_DECLARE_METATYPE(tonebird::Control)

class PanelAccessTest : public QObject {
    Q_OBJECT

private slots:
    void keysPressThePanel_data();
    void keysPressThePanel();
    void ctrlNOpensTheAddDialog();
    void tabReachesEveryButtonAndSpacePressesIt();
    void tabReachesAPageMadeAfterTheWindow();
    void controlsHaveNamesRolesAndAPressAction();
    void labelsShowTheirText();
    void statusTooltipExplainsAndALongerStatusFits();
    void volumeIsASliderOfFifths();
    void windowIsAWindowToAssistiveTechnology();

    void copySongCopiesStationAndTitle();
    void historyIsGroupedByDayNewestFirst();
    void historyCopiesAndSearchesAsText();
    void historySetAsideIsSaidOnce();
    void notificationItemIsCheckable();
    void organizeWindowWorksFromTheKeyboard();
    void organizeWindowSaysWhyAndFollowsChangesElsewhere();
};

void PanelAccessTest::keysPressThePanel_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("typing");   // the focus is in a text box
    QTest::addColumn<bool>("playing");  // the stop button shows
    QTest::addColumn<QList<Control>>("presses");

    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    using L = QList<Control>;
    // Space hands the core one press; the core plays or stops (see the
    // core's own tests), whatever the window last drew.
    QTest::newRow("space, stopped") << int(Qt::Key_Space) << none << false << false << L{Control::PlayPause};
    QTest::newRow("space, playing") << int(Qt::Key_Space) << none << false << true << L{Control::PlayPause};
    QTest::newRow("+") << int(Qt::Key_Plus) << int(Qt::ShiftModifier) << false << false << L{Control::VolumeUp};
    QTest::newRow("keypad +") << int(Qt::Key_Plus) << int(Qt::KeypadModifier) << false << false
                              << L{Control::VolumeUp};
    QTest::newRow("-") << int(Qt::Key_Minus) << none << false << false << L{Control::VolumeDown};
    QTest::newRow("up") << int(Qt::Key_Up) << none << false << false << L{Control::VolumeUp};
    QTest::newRow("down") << int(Qt::Key_Down) << none << false << false << L{Control::VolumeDown};
    QTest::newRow("ctrl+d") << int(Qt::Key_D) << ctrl << false << false << L{Control::Favorite};
    QTest::newRow("ctrl+l") << int(Qt::Key_L) << ctrl << false << false << L{Control::DefaultList};
    QTest::newRow("ctrl+m") << int(Qt::Key_M) << ctrl << false << false << L{Control::MyFavorites};
    QTest::newRow("esc") << int(Qt::Key_Escape) << none << false << false << L{Control::Minimise};
    // Keys that are the focused widget's own.
    QTest::newRow("tab") << int(Qt::Key_Tab) << none << false << false << L{};
    QTest::newRow("enter") << int(Qt::Key_Return) << none << false << false << L{};
    QTest::newRow("ctrl+space") << int(Qt::Key_Space) << ctrl << false << false << L{};
    QTest::newRow("alt+up") << int(Qt::Key_Up) << int(Qt::AltModifier) << false << false << L{};
    QTest::newRow("space while typing") << int(Qt::Key_Space) << none << true << false << L{};
    QTest::newRow("+ while typing") << int(Qt::Key_Plus) << int(Qt::ShiftModifier) << true << false << L{};
    QTest::newRow("- while typing") << int(Qt::Key_Minus) << none << true << false << L{};
    QTest::newRow("ctrl+m while typing") << int(Qt::Key_M) << ctrl << true << false << L{Control::MyFavorites};
    QTest::newRow("esc while typing") << int(Qt::Key_Escape) << none << true << false << L{Control::Minimise};
}

void PanelAccessTest::keysPressThePanel()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, typing);
    QFETCH(bool, playing);
    QFETCH(QList<Control>, presses);

    RecordingPanel panel;
    panel.set([&](MainState &s) {
        s.playVisible = !playing;
        s.stopVisible = playing;
    });
    MainWindow window(MainWindowParts{panel, nullptr, true});
    // Stands for a text box of the page in the window's well.
    auto *box = new QLineEdit(&window);
    box->setGeometry(20, 200, 200, 24);
    auto *other = new QWidget(&window); // the page, not in a text box
    other->setFocusPolicy(Qt::StrongFocus);
    other->setGeometry(20, 240, 200, 24);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QWidget *focus = typing ? static_cast<QWidget *>(box) : other;
    focus->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), focus);

    QTest::keyClick(focus, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(panel.presses, presses);
    if (typing && presses.isEmpty() && key != Qt::Key_Escape)
        QVERIFY2(!box->text().isEmpty(), "the text box got its key");
}

void PanelAccessTest::ctrlNOpensTheAddDialog()
{
    RecordingPanel panel;
    MainWindow window(MainWindowParts{panel, nullptr, true});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy dialog(&window, &MainWindow::dialogOpen);
    connect(&window, &MainWindow::dialogOpen, this, [](bool open) {
        if (open) {
            QTimer::singleShot(0, [] {
                if (QWidget *modal = QApplication::activeModalWidget())
                    modal->close();
            });
        }
    });
    QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier);
    QTRY_COMPARE(dialog.size(), 2);
    QCOMPARE(dialog.at(0).at(0).toBool(), true);
    QVERIFY(panel.presses.isEmpty());
}

void PanelAccessTest::tabReachesEveryButtonAndSpacePressesIt()
{
    RecordingPanel panel;
    panel.set([](MainState &s) { s.playVisible = true; });
    auto *page = new QWidget; // stands for the page view
    page->setFocusPolicy(Qt::StrongFocus);
    page->setAccessibleName(QStringLiteral("page"));
    MainWindow window(MainWindowParts{panel, page, true});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    const auto focusName = [] {
        QWidget *w = QApplication::focusWidget();
        return w ? w->accessibleName() : QString();
    };
    QTRY_COMPARE(focusName(), QStringLiteral("播放"));

    // From the play button round to it again, in reading order.
    const QStringList order{QStringLiteral("音量减"), QStringLiteral("音量加"),  QStringLiteral("收藏"),
                            QStringLiteral("默认列表"), QStringLiteral("添加电台"), QStringLiteral("我的收藏"),
                            QStringLiteral("page"),   QStringLiteral("最小化"),  QStringLiteral("关闭"),
                            QStringLiteral("播放")};
    for (const QString &name : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(focusName(), name);
    }
    QVERIFY(panel.presses.isEmpty());

    // Space and Enter press the button that has the focus, not play or stop.
    while (focusName() != QStringLiteral("我的收藏"))
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    while (focusName() != QStringLiteral("音量加"))
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(panel.presses, (QList<Control>{Control::MyFavorites, Control::VolumeUp}));

    // Play and stop share a place: the focus stays there when one replaces
    // the other.
    while (focusName() != QStringLiteral("播放"))
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(panel.presses.last(), Control::Play);
    panel.set([](MainState &s) {
        s.playVisible = false;
        s.stopVisible = true;
    });
    QCOMPARE(focusName(), QStringLiteral("停止"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(panel.presses.last(), Control::Stop);
}

// The page engine makes the widget that takes the page's focus once it
// starts, after the window: Tab still reaches the page between the panel and
// the window's own buttons, both ways.
void PanelAccessTest::tabReachesAPageMadeAfterTheWindow()
{
    RecordingPanel panel;
    panel.set([](MainState &s) { s.playVisible = true; });
    auto *frame = new QWidget; // the page's frame: takes no focus itself
    frame->setLayout(new QVBoxLayout);
    MainWindow window(MainWindowParts{panel, frame, true});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    auto *page = new QWidget(frame);
    page->setFocusPolicy(Qt::StrongFocus);
    page->setAccessibleName(QStringLiteral("page"));
    frame->layout()->addWidget(page);
    page->show();
    const auto focusName = [] {
        QWidget *w = QApplication::focusWidget();
        return w ? w->accessibleName() : QString();
    };
    QTRY_COMPARE(focusName(), QStringLiteral("播放"));
    window.button(QStringLiteral("myshoucang_b"))->setFocus(Qt::TabFocusReason);
    for (const char16_t *name : {u"page", u"最小化", u"关闭", u"播放"}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(focusName(), QString::fromUtf16(name));
    }
    window.button(QStringLiteral("min_b"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(focusName(), QStringLiteral("page"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(focusName(), QStringLiteral("我的收藏"));
    // A page that enters by its own way (the page engine's) is asked to, in
    // the key's direction.
    QList<bool> entered;
    window.setPageEntry([&](bool next) {
        entered << next;
        page->setFocus(Qt::OtherFocusReason);
    });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(focusName(), QStringLiteral("page"));
    window.button(QStringLiteral("min_b"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(entered, (QList<bool>{true, false}));
}

void PanelAccessTest::controlsHaveNamesRolesAndAPressAction()
{
    RecordingPanel panel;
    panel.set([](MainState &s) { s.stopVisible = true; }); // both play and stop show
    MainWindow window(MainWindowParts{panel, nullptr, true});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const struct {
        const char *store;
        const char16_t *name;
        Control press;
    } controls[] = {
        {"play", u"播放", Control::Play},
        {"stp", u"停止", Control::Stop},
        {"jia1", u"音量加", Control::VolumeUp},
        {"jian1", u"音量减", Control::VolumeDown},
        {"shoucang_b", u"收藏", Control::Favorite},
        {"moren_b", u"默认列表", Control::DefaultList},
        {"myshoucang_b", u"我的收藏", Control::MyFavorites},
        {"min_b", u"最小化", Control::Minimise},
        {"close_b", u"关闭", Control::Close},
    };
    for (const auto &c : controls) {
        PictureButton *button = window.button(QString::fromLatin1(c.store));
        QVERIFY2(button, c.store);
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(button);
        QVERIFY2(a && a->isValid(), c.store);
        QCOMPARE(a->role(), QAccessible::Button);
        QCOMPARE(a->text(QAccessible::Name), QString::fromUtf16(c.name));
        QAccessibleActionInterface *action = a->actionInterface();
        QVERIFY2(action, c.store);
        QCOMPARE(action->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        panel.presses.clear();
        action->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(panel.presses, QList<Control>{c.press});
    }
    // 添加电台 opens the dialog in the window.
    PictureButton *add = window.button(QStringLiteral("tianjia_b"));
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(add);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("添加电台"));
    QSignalSpy dialog(&window, &MainWindow::dialogOpen);
    QTimer::singleShot(0, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(dialog.size(), 2);

    // The main window names every button among its children.
    QAccessibleInterface *top = QAccessible::queryAccessibleInterface(&window);
    QStringList named;
    for (int i = 0; i < top->childCount(); ++i) {
        QAccessibleInterface *child = top->child(i);
        if (child && child->role() == QAccessible::Button)
            named << child->text(QAccessible::Name);
    }
    for (const char16_t *name : {u"播放", u"停止", u"音量加", u"音量减", u"收藏", u"默认列表", u"添加电台",
                                 u"我的收藏", u"最小化", u"关闭"})
        QVERIFY2(named.contains(QString::fromUtf16(name)), qPrintable(named.join(u',')));
}

void PanelAccessTest::labelsShowTheirText()
{
    RecordingPanel panel;
    MainWindow window(MainWindowParts{panel, nullptr, true});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const struct {
        const char *label;
        const char16_t *before;
        const char16_t *after;
    } labels[] = {
        {"zhuangtai", u"请选择电台", u"播放中"},
        {"shoutinging", u"", u"晴岚电台"},
    };
    panel.set([](MainState &s) { s.zhuangtai = QStringLiteral("请选择电台"); });
    for (const auto &l : labels) {
        QWidget *w = window.findChild<QWidget *>(QString::fromLatin1(l.label));
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
        QVERIFY2(a, l.label);
        QCOMPARE(a->role(), QAccessible::StaticText);
        QCOMPARE(a->text(QAccessible::Name), QString::fromUtf16(l.before));
        QVERIFY2(!a->text(QAccessible::Description).isEmpty(), l.label); // says what it is
    }
    panel.set([](MainState &s) {
        s.zhuangtai = QStringLiteral("播放中");
        s.shoutinging = QStringLiteral("晴岚电台");
        s.songLine = s.shoutinging; // what the core makes of a name without a song
        s.bofangshijian = QStringLiteral("00:01:05");
    });
    for (const auto &l : labels) {
        QWidget *w = window.findChild<QWidget *>(QString::fromLatin1(l.label));
        QCOMPARE(QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name), QString::fromUtf16(l.after));
    }
    // The play time keeps its name; the time is its value and description.
    QAccessibleInterface *time =
        QAccessible::queryAccessibleInterface(window.findChild<QWidget *>(QStringLiteral("bofangshijian")));
    QCOMPARE(time->role(), QAccessible::StaticText);
    QCOMPARE(time->text(QAccessible::Name), QStringLiteral("播放时间"));
    QCOMPARE(time->text(QAccessible::Value), QStringLiteral("00:01:05"));
    QCOMPARE(time->text(QAccessible::Description), QStringLiteral("00:01:05"));
}

// The tooltip tells why nothing is heard, and goes with the failure; a
// longer status gets room up to the position label, no more.
void PanelAccessTest::statusTooltipExplainsAndALongerStatusFits()
{
    RecordingPanel panel;
    MainWindow window(MainWindowParts{panel, nullptr, true});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *status = window.findChild<QLabel *>(QStringLiteral("zhuangtai"));
    auto *position = window.findChild<QLabel *>(QStringLiteral("bofangshijian"));
    QVERIFY(status && position);
    const int placeWidth = status->width();

    const QString tip = QStringLiteral("播放失败：电台拒绝连接\n地址：http://a/\n详情：Connection refused");
    panel.set([&](MainState &s) {
        s.zhuangtai = QStringLiteral("连接被拒");
        s.zhuangtaiTip = tip;
    });
    QCOMPARE(status->text(), QStringLiteral("连接被拒"));
    QCOMPARE(status->toolTip(), tip);
    QCOMPARE(status->width(), placeWidth);

    panel.set([](MainState &s) {
        s.zhuangtai = QStringLiteral("没有声音设备");
        s.zhuangtaiTip = QStringLiteral("没有声音设备：电台在播放，但听不到");
    });
    QVERIFY2(status->fontMetrics().horizontalAdvance(status->text()) <= status->width(),
             qPrintable(QString::number(status->width())));
    QVERIFY(status->geometry().right() < position->geometry().left());

    panel.set([](MainState &s) {
        s.zhuangtai = QStringLiteral("播放中");
        s.zhuangtaiTip.clear();
    });
    QVERIFY(status->toolTip().isEmpty());
    QCOMPARE(status->width(), placeWidth);
}

// The volume bar is a slider of fifths: it says where it stands, and a value
// asked of it becomes the presses that get there. (That it tells when it
// moves is seen on a real accessibility bus, in the process tests.)
void PanelAccessTest::volumeIsASliderOfFifths()
{
    RecordingPanel panel;
    MainWindow window(MainWindowParts{panel, nullptr, true});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget *bar = window.findChild<QWidget *>(QStringLiteral("vom"));
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(bar);
    QVERIFY(a);
    QCOMPARE(a->role(), QAccessible::Slider);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("音量"));
    QAccessibleValueInterface *value = a->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->minimumValue().toDouble(), 0.0);
    QCOMPARE(value->maximumValue().toDouble(), 5.0);
    QCOMPARE(value->minimumStepSize().toDouble(), 1.0);
    QCOMPARE(value->currentValue().toDouble(), 5.0); // a full bar at start

    const struct {
        float width; // twips of the 1980 of a full bar
        double fifths;
        int barPixels;
    } moves[] = {{1584, 4, 106}, {0, 0, 0}, {1980 * 0.7f, 3.5, 92}, {1980, 5, 132}};
    for (const auto &m : moves) {
        panel.set([&](MainState &s) { s.vomWidth = m.width; });
        QCOMPARE(value->currentValue().toDouble(), m.fifths);
        QCOMPARE(a->text(QAccessible::Value), QString::number(m.fifths));
        QCOMPARE(bar->width(), m.barPixels);
    }

    // A value asked: one press a fifth towards it, none past either end and
    // none for what is no number.
    const struct {
        float width;
        double asked;
        QList<Control> presses;
    } asks[] = {
        {1980, 3, {Control::VolumeDown, Control::VolumeDown}},
        {1980, 9, {}},
        {792, 5, {Control::VolumeUp, Control::VolumeUp, Control::VolumeUp}},
        {792, -1, {Control::VolumeDown, Control::VolumeDown}},
        {1980 * 0.7f, 5, {Control::VolumeUp, Control::VolumeUp}},
        {792, std::numeric_limits<double>::quiet_NaN(), {}},
        {792, std::numeric_limits<double>::infinity(), {}},
    };
    for (const auto &ask : asks) {
        panel.set([&](MainState &s) { s.vomWidth = ask.width; });
        panel.presses.clear();
        value->setCurrentValue(ask.asked);
        QCOMPARE(panel.presses, ask.presses);
    }
}

// The main window is a window to assistive technology, named by its caption:
// the positions of what lies in it (the page's links too) are measured from
// it when asked relative to the window.
void PanelAccessTest::windowIsAWindowToAssistiveTechnology()
{
    RecordingPanel panel;
    panel.set([](MainState &s) { s.caption = QStringLiteral("Tonebird 电台目录"); });
    MainWindow window(MainWindowParts{panel, nullptr, true});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(&window);
    QCOMPARE(a->role(), QAccessible::Window);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Tonebird 电台目录"));
    QCOMPARE(a->rect().topLeft(), window.mapToGlobal(QPoint(0, 0)));
}

void PanelAccessTest::copySongCopiesStationAndTitle()
{
    TrayRig rig;
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    rig.tray.copySong(); // nothing plays
    QCOMPARE(clipboard->text(), QStringLiteral("before"));

    // What the core names is what is copied.
    const struct {
        const char16_t *station;
        const char16_t *streamTitle;
        const char16_t *copied;
    } cases[] = {
        {u"晴岚电台", u"第一首 - 晴岚", u"晴岚电台 — 第一首 - 晴岚"},
        {u"晴岚电台", u"", u"晴岚电台"},
        {u"台\n名", u"歌\t名", u"台 名 — 歌 名"},
    };
    for (const auto &c : cases) {
        rig.play(QString::fromUtf16(c.station), QString::fromUtf16(c.streamTitle));
        QCOMPARE(rig.core.songToCopy(), QString::fromUtf16(c.copied));
        rig.tray.copySong();
        QCOMPARE(clipboard->text(), QString::fromUtf16(c.copied));
    }
}

void PanelAccessTest::historyIsGroupedByDayNewestFirst()
{
    TrayRig rig;
    TrayController &tray = rig.tray;
    MemorySongStore store;
    const QDateTime today(QDate::currentDate(), QTime(9, 30));
    store.add(Song{today.addDays(-1), QStringLiteral("甲台"), QStringLiteral("http://a/"), QStringLiteral("昨天的歌")});
    store.add(Song{today, QStringLiteral("甲台"), QStringLiteral("http://a/"), QStringLiteral("早上的歌")});
    store.add(Song{today.addSecs(3600), QStringLiteral("乙台"), QStringLiteral("http://b/"), QStringLiteral("后来的歌")});
    tray.useSongHistory(&store);

    tray.showHistory();
    HistoryWindow *history = tray.historyWindow();
    QVERIFY(history && history->isVisible());
    QCOMPARE(history->windowTitle(), QStringLiteral("收听记录"));
    QVERIFY(store.loads >= 1);
    QTreeWidget *list = history->list();
    QCOMPARE(list->topLevelItemCount(), 2);
    QVERIFY(list->topLevelItem(0)->text(0).startsWith(QStringLiteral("今天")));
    QVERIFY(list->topLevelItem(1)->text(0).startsWith(QStringLiteral("昨天")));
    QCOMPARE(list->topLevelItem(0)->childCount(), 2);
    QCOMPARE(list->topLevelItem(0)->child(0)->text(HistoryWindow::TitleColumn), QStringLiteral("后来的歌"));
    QCOMPARE(list->topLevelItem(0)->child(0)->text(HistoryWindow::TimeColumn), QStringLiteral("10:30:00"));
    QCOMPARE(list->topLevelItem(0)->child(1)->text(HistoryWindow::StationColumn), QStringLiteral("甲台"));
    QCOMPARE(list->topLevelItem(1)->child(0)->text(HistoryWindow::TitleColumn), QStringLiteral("昨天的歌"));
    QCOMPARE(list->topLevelItem(0)->child(0)->text(HistoryWindow::CopyColumn), QStringLiteral("复制"));
    QCOMPARE(list->topLevelItem(0)->child(0)->text(HistoryWindow::SearchColumn), QStringLiteral("搜索"));

    // A song kept while it is shown appears; the tray's item shows it again.
    store.add(Song{today.addSecs(7200), QStringLiteral("乙台"), QStringLiteral("http://b/"), QStringLiteral("新歌")});
    tray.songKept();
    QCOMPARE(list->topLevelItem(0)->child(0)->text(HistoryWindow::TitleColumn), QStringLiteral("新歌"));
    tray.showHistory();
    QCOMPARE(tray.historyWindow(), history); // one window

    // An empty history says so.
    store.songs.clear();
    tray.showHistory();
    QCOMPARE(list->topLevelItemCount(), 0);
    QVERIFY(history->findChild<QWidget *>(QStringLiteral("empty"))->isVisible());
    tray.closeAll();
}

void PanelAccessTest::historyCopiesAndSearchesAsText()
{
    HistoryWindow history;
    const QString hostile = QStringLiteral("a&b=c #d+e %20 <b>f</b>\n");
    history.showSongs({Song{QDateTime::currentDateTime(), QStringLiteral("晴岚电台"), QStringLiteral("http://a/"),
                            hostile}});
    QTreeWidgetItem *row = history.list()->topLevelItem(0)->child(0);
    QVERIFY(row);

    history.copy(row);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("晴岚电台 — ") + hostile);

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    history.show();
    QVERIFY(QTest::qWaitForWindowExposed(&history));
    const QRect cell = history.list()->visualItemRect(row);
    const int x = history.list()->header()->sectionViewportPosition(HistoryWindow::SearchColumn) + 4;
    QTest::mouseClick(history.list()->viewport(), Qt::LeftButton, {}, QPoint(x, cell.center().y()));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(catcher.opened.size(), 1);
    const QUrl url = catcher.opened.first();
    QCOMPARE(url.scheme(), QStringLiteral("https"));
    QCOMPARE(url.host(), QStringLiteral("www.baidu.com"));
    const QUrlQuery query(url);
    QCOMPARE(query.queryItems(QUrl::FullyDecoded).size(), 1); // the title is one word, whatever it holds
    QCOMPARE(query.queryItemValue(QStringLiteral("wd"), QUrl::FullyDecoded), hostile);
}

void PanelAccessTest::historySetAsideIsSaidOnce()
{
    TrayRig rig;
    TrayController &tray = rig.tray;
    FakeDesktop &desktop = rig.desktop;
    MemorySongStore store;
    tray.useSongHistory(&store);
    emit store.setAside(QStringLiteral("收听记录数据库已损坏"));
    QTRY_COMPARE(desktop.boxes.size(), 1);
    QCOMPARE(desktop.boxes.at(0).title, QStringLiteral("收听记录"));
    QCOMPARE(desktop.boxes.at(0).style, BoxStyle::Warning);
}

void PanelAccessTest::notificationItemIsCheckable()
{
    // The tray's checks are the core's preferences, each kept in the file.
    const struct {
        const char *text;
        bool (PlayerCore::*get)() const;
        void (PlayerCore::*set)(bool);
        void (PlayerCore::*changedSignal)(bool);
        const Setting<bool> &key;
    } checks[] = {
        {"歌曲通知", &PlayerCore::songNotifications, &PlayerCore::setSongNotifications,
         &PlayerCore::songNotificationsChanged, settings::kSongNotifications},
        {"启动时继续播放", &PlayerCore::resumeAtStart, &PlayerCore::setResumeAtStart,
         &PlayerCore::resumeAtStartChanged, settings::kResumeAtStart},
    };
    for (const auto &check : checks) {
        TrayRig rig;
        QMenu *menu = rig.tray.menu();
        const std::unique_ptr<QMenu> desktopMenu = rig.tray.makeDesktopMenu();
        const auto item = [&check](QMenu *m) -> QAction * {
            for (QAction *a : m->actions())
                if (a->text() == QString::fromUtf8(check.text))
                    return a;
            return nullptr;
        };
        QVERIFY2(item(menu) && item(menu)->isCheckable() && item(desktopMenu.get()), check.text);
        QVERIFY(!(rig.core.*check.get)());
        QVERIFY(!item(menu)->isChecked());

        // The core's preference, changed by anyone, shows in both menus.
        (rig.core.*check.set)(true);
        QVERIFY(item(menu)->isChecked() && item(desktopMenu.get())->isChecked());

        // A press on the item turns the core's preference, which is kept.
        QSignalSpy changed(&rig.core, check.changedSignal);
        item(desktopMenu.get())->trigger();
        QCOMPARE(changed.size(), 1);
        QVERIFY(!(rig.core.*check.get)());
        QVERIFY(!item(menu)->isChecked() && !item(desktopMenu.get())->isChecked());
        QCOMPARE(rig.settings.value(check.key), false);
        item(menu)->trigger();
        QVERIFY((rig.core.*check.get)() && item(desktopMenu.get())->isChecked());
        QCOMPARE(rig.settings.value(check.key), true);
        rig.tray.closeAll();
    }
}

QTEST_MAIN(PanelAccessTest)
namespace {

// The organise window of a rig whose favorites page holds `stations` and is
// shown in the page view.
OrganizeWindow *openOrganizer(TrayRig &rig, const QList<PlaylistEntry> &stations)
{
    for (const PlaylistEntry &s : stations)
        AppendFavoritesItem(rig.core.favorites(), s.name, s.address, tipHeading());
    rig.core.press(Control::MyFavorites);
    rig.tray.showOrganizer();
    OrganizeWindow *window = rig.tray.organizeWindow();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window) ? window : nullptr;
}

QStringList names(const QTreeWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(OrganizeWindow::NameColumn);
    return out;
}

// The name being typed in the list, if any.
QLineEdit *nameEditor(const QTreeWidget *list)
{
    for (QLineEdit *e : list->findChildren<QLineEdit *>()) {
        if (e->isVisible())
            return e;
    }
    return nullptr;
}

QStringList pageNames(const TrayRig &rig)
{
    QStringList out;
    for (const PlaylistEntry &e : readFavoriteStations(rig.core.favorites()))
        out << e.name;
    return out;
}

} // namespace

// 整理收藏 from the keyboard alone: arrows, Ctrl+↑, F2, Delete, Ctrl+Z. Each
// change is in the page at once, a favorites page shown in the view is
// shown anew, and the core says the favorites changed.
void PanelAccessTest::organizeWindowWorksFromTheKeyboard()
{
    TrayRig rig;
    const QString markup = QStringLiteral("<b>粗</b> & 台");
    OrganizeWindow *window = openOrganizer(rig, {{QStringLiteral("甲台"), QStringLiteral("http://a.example/")},
                                                 {QStringLiteral("乙台"), QStringLiteral("mms://b.example/x")},
                                                 {markup, QStringLiteral("https://c.example/?x=1&y=2")}});
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("整理收藏"));
    QTreeWidget *list = window->list();
    QCOMPARE(names(list), (QStringList{QStringLiteral("甲台"), QStringLiteral("乙台"), markup}));
    QCOMPARE(list->topLevelItem(2)->text(OrganizeWindow::AddressColumn), QStringLiteral("https://c.example/?x=1&y=2"));
    const QString page = rig.core.favorites().path;
    QSignalSpy changed(&rig.core, &PlayerCore::favoritesChanged);
    const auto reloads = [&] { return rig.view.navigations.count(page); };
    const int shown = reloads();

    // Every button has a name, a role and says its key.
    for (const char *name : {"rename", "up", "down", "delete"}) {
        auto *b = window->findChild<QPushButton *>(QString::fromLatin1(name));
        QVERIFY(b);
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(b);
        QCOMPARE(a->role(), QAccessible::Button);
        QVERIFY(!a->text(QAccessible::Name).isEmpty());
        QVERIFY(a->text(QAccessible::Description).contains(QStringLiteral("快捷键")));
    }

    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->indexOfTopLevelItem(list->currentItem()), 1);
    QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(names(list), (QStringList{QStringLiteral("乙台"), QStringLiteral("甲台"), markup}));
    QCOMPARE(pageNames(rig), names(list));
    QCOMPARE(list->indexOfTopLevelItem(list->currentItem()), 0); // the moved row keeps the focus
    QCOMPARE(reloads(), shown + 1);
    QVERIFY(!changed.isEmpty());

    // F2 then Esc: nothing changes, the window stays.
    QTest::keyClick(list, Qt::Key_F2);
    QVERIFY(nameEditor(list));
    QTest::keyClick(nameEditor(list), Qt::Key_Escape);
    QTRY_VERIFY(!nameEditor(list));
    QVERIFY(window->isVisible());
    QCOMPARE(pageNames(rig), names(list));

    // F2, a new name, Enter.
    QTest::keyClick(list, Qt::Key_F2);
    QLineEdit *editor = nameEditor(list);
    QVERIFY(editor);
    QCOMPARE(editor->maxLength(), kNameMaxLength);
    editor->selectAll();
    editor->insert(QStringLiteral("晴岚新闻台")); // as an input method hands it over
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(pageNames(rig), (QStringList{QStringLiteral("晴岚新闻台"), QStringLiteral("甲台"), markup}));
    QCOMPARE(names(list), pageNames(rig));
    QCOMPARE(reloads(), shown + 2);

    // Delete, then Ctrl+Z while it is offered: the page is as it was.
    const QByteArray before = [&] { QFile f(page); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(pageNames(rig), (QStringList{QStringLiteral("晴岚新闻台"), markup}));
    QCOMPARE(names(list), pageNames(rig));
    QWidget *bar = window->findChild<QWidget *>(QStringLiteral("undobar"));
    QVERIFY(bar->isVisible());
    QCOMPARE(window->findChild<QLabel *>(QStringLiteral("undotext"))->text(), QStringLiteral("已删除 甲台"));
    // What the user sees now, kept for a look.
    window->grab().save(QDir::temp().filePath(QStringLiteral("tonebird-organize.png")));
    QCOMPARE(reloads(), shown + 3);
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    QFile after(page);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), before);
    QCOMPARE(names(list), pageNames(rig));
    QCOMPARE(list->currentItem()->text(OrganizeWindow::NameColumn), QStringLiteral("甲台"));
    QVERIFY(!bar->isVisible());
    QCOMPARE(reloads(), shown + 4);

    rig.tray.closeAll();
}

// A refused name says why in the window and leaves the page; a station
// added elsewhere shows up; the undo goes after its few seconds.
void PanelAccessTest::organizeWindowSaysWhyAndFollowsChangesElsewhere()
{
    TrayRig rig;
    OrganizeWindow *window = openOrganizer(rig, {{QStringLiteral("甲台"), QStringLiteral("http://a.example/")},
                                                 {QStringLiteral("乙台"), QStringLiteral("http://b.example/")}});
    QVERIFY(window);
    QTreeWidget *list = window->list();
    const QString page = rig.core.favorites().path;
    const int shown = rig.view.navigations.count(page);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_F2);
    QLineEdit *editor = nameEditor(list);
    QVERIFY(editor);
    editor->selectAll();
    editor->insert(QStringLiteral("乙台"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(window->message().contains(QStringLiteral("已有名为“乙台”")));
    QCOMPARE(names(list), (QStringList{QStringLiteral("甲台"), QStringLiteral("乙台")}));
    QCOMPARE(pageNames(rig), names(list));
    QCOMPARE(rig.view.navigations.count(page), shown);

    // Added by the page's 收藏 or another program: in the list once the core
    // has looked (it does after every tick).
    AppendFavoritesItem(rig.core.favorites(), QStringLiteral("丙台"), QStringLiteral("http://c.example/"), tipHeading());
    rig.core.checkFavorites();
    QCOMPARE(names(list), (QStringList{QStringLiteral("甲台"), QStringLiteral("乙台"), QStringLiteral("丙台")}));

    // A name typed while the page changes elsewhere goes to the station it
    // was typed for, wherever that is now.
    list->setCurrentItem(list->topLevelItem(1));
    QTest::keyClick(list, Qt::Key_F2);
    QVERIFY(nameEditor(list));
    nameEditor(list)->selectAll();
    nameEditor(list)->insert(QStringLiteral("乙台改"));
    QVERIFY(delxm(rig.core.favorites(), {QStringLiteral("'删除'"), QStringLiteral("'甲台'"),
                                          QStringLiteral("'http://a.example/'")}).ok);
    rig.core.checkFavorites();
    QVERIFY(nameEditor(list)); // still typing
    QTest::keyClick(nameEditor(list), Qt::Key_Return);
    QTRY_COMPARE(pageNames(rig), (QStringList{QStringLiteral("乙台改"), QStringLiteral("丙台")}));
    QTRY_COMPARE(names(list), pageNames(rig));

    // The undo is offered for a few seconds, then goes.
    QTest::keyClick(list, Qt::Key_Delete);
    QWidget *bar = window->findChild<QWidget *>(QStringLiteral("undobar"));
    QVERIFY(bar->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), FavoritesOrganizer::kUndoMs + 3000);
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(pageNames(rig), (QStringList{QStringLiteral("丙台")}));
    rig.tray.closeAll();
}

#include "panel_access_test.moc"
