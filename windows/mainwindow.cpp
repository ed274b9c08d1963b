/*
 * The skinned main panel window. The constructor builds the controls back to front, applies the
 * load step to the shared MainState, makes the window frameless and shaped, and starts three
 * half-second timers. Every click, tick and page title goes through run(), which calls a
 * StationBridge or FavoritesCommands handler on that state and then sync(), which redraws labels,
 * buttons and the volume bar from it. Page titles are queued and handled only outside modal loops.
 * Hiding to the tray swaps between a tool window and a normal window, and the first close removes
 * the tray icon and emits closed().
 */
#include "windows/mainwindow.h"

#include "core/bridge/titlecommand.h"

#include "windows/adddialog.h"
#include "windows/skinwidgets.h"
#include "core/panel/startup.h"
#include "core/services/desktop.h"
#include "core/services/mediaplayer.h"
#include "core/services/trayicon.h"
#include "core/services/webview.h"
#include "core/favorites/datafolder.h"
#include "skin/layout.h"
#include "skin/skin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>
#include <QTimer>

namespace tonebird {

namespace lm = layout::main;

namespace {

constexpr QColor kLabelColour{193, 234, 80};

// Builds a translucent label at `place` with the panel's text colour and font pixel size. It uses
// plain text, so state strings are shown as they are and never read as rich text.
QLabel *makeLabel(QWidget *parent, const QRect &place, int pixelSize)
{
    auto *label = new QLabel(parent);
    label->setGeometry(place);
    label->setAttribute(Qt::WA_TranslucentBackground);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, kLabelColour);
    label->setPalette(pal);
    label->setTextFormat(Qt::PlainText);
    // What lies on the window is no bare background: a press on it goes no
    // further (only the bare background pops the tray menu).
    label->setAttribute(Qt::WA_NoMousePropagation);
    return label;
}

} // namespace

// m_bridge and m_favoritesCommands are handed m_state and the reference members. This works only
// because the header declares all of those before them, so reordering the fields would pass
// members that are not yet built.
MainWindow::MainWindow(MainWindowParts parts, QWidget *parent)
    : QWidget(parent), m_player(parts.player), m_view(parts.view), m_pageWidget(parts.pageWidget),
      m_tray(parts.tray), m_desktop(parts.desktop), m_favorites(parts.favorites),
      m_dataFolder(parts.dataFolder),
      m_bridge(m_state, m_player, m_view, m_desktop, m_favorites),
      m_favoritesCommands(m_state, m_view, m_desktop, m_favorites)
{
    setObjectName(QStringLiteral("main"));
    // Must come before the load step, which uses m_p, m_s, m_position and m_titleLink right away.
    buildControls();

    // The load step.
    const bool trayShown = m_tray.add();
    m_background = skin::picture(QStringLiteral("radioall"));
    m_p->showNormalPicture();
    // Stop sits exactly where play is. sync() shows one or the other from playVisible and
    // stopVisible.
    m_s->move(m_p->pos());
    applyLoadStep(m_state, m_player, m_favorites.siteRoot);
    m_position->setAlignment(Qt::AlignCenter);
    m_titleLink->setText({});
    m_view.setVisible(false);

    // Without a notification area to come back from, the window keeps its
    // taskbar entry.
    setTaskbarEntry(!trayShown);
    setWindowIcon(skin::windowIcon());
    setFixedSize(lm::kSize);
    move(lm::kScreenPos);
    setMouseTracking(true);

    // The initialisation: the key colour of the background is cut away; the
    // raise comes when the window is first shown (showEvent), since there is
    // nothing on screen to raise before.
    setMask(skin::shapeFromKeyColour(m_background));

    // Timer 1 drives the status tick, timer 2 the start-up steps and timer 3 the position tick,
    // all every 500 ms. Timer 2 stops itself at the data-folder step.
    m_timer1 = new QTimer(this);
    m_timer2 = new QTimer(this);
    m_timer3 = new QTimer(this);
    for (QTimer *t : {m_timer1, m_timer2, m_timer3})
        t->setInterval(500);
    connect(m_timer1, &QTimer::timeout, this, [this] { run([this] { m_bridge.statusTick(); }); });
    connect(m_timer2, &QTimer::timeout, this, &MainWindow::startupTick);
    connect(m_timer3, &QTimer::timeout, this, [this] { run([this] { m_bridge.positionTick(); }); });
    m_timer1->start();
    m_timer2->start();
    m_timer3->start();

    connect(&m_view, &WebView::TitleChange, this, &MainWindow::pageTitle);
    connect(&m_tray, &TrayIcon::hostChanged, this, &MainWindow::trayHostChanged);
    // Shows the state left by the load step before the window is first shown.
    sync();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildControls()
{
    // Back to front: what is made later lies above.
    m_backdrop = new PointerArea(this);
    m_backdrop->setGeometry(lm::kBackdrop);
    // Moving the pointer over the bare backdrop returns every button to its normal picture, which
    // undoes any hover picture left on a button.
    connect(m_backdrop, &PointerArea::moved, this, [this] { resetButtons(); });

    m_p = new PictureButton(QStringLiteral("play"), QStringLiteral("play_m"), QStringLiteral("播放"), this);
    m_p->move(lm::kPlay.topLeft());
    m_s = new PictureButton(QStringLiteral("stp"), QStringLiteral("stop_m"), QStringLiteral("停止"), this);
    m_s->move(lm::kStop.topLeft());
    m_s->hide();
    auto *min = new PictureButton(QStringLiteral("min_b"), QStringLiteral("min_c"),
                                  QStringLiteral("最小化到托盘"), this);
    min->move(lm::kMin.topLeft());
    auto *clo = new PictureButton(QStringLiteral("close_b"), QStringLiteral("close_c"),
                                  QStringLiteral("退出"), this);
    clo->move(lm::kClose.topLeft());

    m_vom = new QLabel(this);
    m_vom->setObjectName(QStringLiteral("vom"));
    m_vom->setPixmap(skin::picture(QStringLiteral("vom")));
    m_vom->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_vom->setAttribute(Qt::WA_TranslucentBackground);
    m_vom->setAttribute(Qt::WA_NoMousePropagation);
    m_vom->setGeometry(lm::kVolumeBar);

    auto *jia = new PictureButton(QStringLiteral("jia1"), QStringLiteral("jia2"), QStringLiteral("音量++"), this);
    jia->move(lm::kJia.topLeft());
    auto *jian = new PictureButton(QStringLiteral("jian1"), QStringLiteral("jian2"), QStringLiteral("音量--"), this);
    jian->move(lm::kJian.topLeft());

    m_name = makeLabel(this, lm::kStationName, 12);
    m_name->setObjectName(QStringLiteral("shoutinging"));
    m_name->setToolTip(QStringLiteral("正在收听"));
    m_position = makeLabel(this, lm::kPosition, 11);
    m_position->setObjectName(QStringLiteral("bofangshijian"));

    m_strip = new PointerArea(this);
    m_strip->setGeometry(lm::kTitleStrip);
    connect(m_strip, &PointerArea::pressed, this, [this](QPointF at, int) {
        // The drag works in twips: pixel points are multiplied by kTwipsPerPixel here.
        m_drag.press(at.x() * layout::kTwipsPerPixel, at.y() * layout::kTwipsPerPixel);
    });
    connect(m_strip, &PointerArea::moved, this, [this](QPointF at, int buttons) {
        constexpr double k = layout::kTwipsPerPixel;
        // Passes the window's current position in twips. An empty result means no move, and a
        // result is turned back into pixels by dividing and rounding.
        const auto to = m_drag.move({x() * k, y() * k}, at.x() * k, at.y() * k, buttons);
        if (to)
            move(qRound(to->left / k), qRound(to->top / k));
    });

    m_status = makeLabel(this, lm::kStatus, 11);
    m_status->setObjectName(QStringLiteral("zhuangtai"));

    auto *myshoucang = new PictureButton(QStringLiteral("myshoucang_b"), QStringLiteral("myshoucang_c"),
                                         QStringLiteral("我收藏的电台"), this);
    myshoucang->move(lm::kMyShoucang.topLeft());
    auto *shoucang = new PictureButton(QStringLiteral("shoucang_b"), QStringLiteral("shoucang_c"),
                                       QStringLiteral("把收听中的电台加入我的收藏"), this);
    shoucang->move(lm::kShoucang.topLeft());
    auto *tianjia = new PictureButton(QStringLiteral("tianjia_b"), QStringLiteral("tianjia_c"),
                                      QStringLiteral("添加自己的电台"), this);
    tianjia->move(lm::kTianjia.topLeft());
    auto *moren = new PictureButton(QStringLiteral("moren_b"), QStringLiteral("moren_c"),
                                    QStringLiteral("刷新/返回默认电台列表"), this);
    moren->move(lm::kMoren.topLeft());

    m_titleLink = new LinkLabel(this);
    m_titleLink->setObjectName(QStringLiteral("tonebirdURL"));
    m_titleLink->setGeometry(lm::kTitleLink);
    m_titleLink->setAttribute(Qt::WA_TranslucentBackground);
    m_titleLink->setToolTip(QStringLiteral("TONEBIRD网络收音机 2012晴岚版"));
    m_titleLink->setCursor(skin::handCursor());
    connect(m_titleLink, &LinkLabel::clicked, this, [this] { m_desktop.openSite(); });

    if (m_pageWidget) {
        m_pageWidget->setParent(this);
        m_pageWidget->setGeometry(lm::kWebView);
        // Raised so the page lies above every control made before it.
        m_pageWidget->raise();
    }

    // The buttons reset by the backdrop and searched by button(). The volume bar, labels and link
    // are not in the list.
    m_resetOrder = {m_p, m_s, min, clo, jia, jian, myshoucang, shoucang, tianjia, moren};

    connect(m_p, &PictureButton::clicked, this, [this] { run([this] { m_bridge.playClicked(); }); });
    connect(m_s, &PictureButton::clicked, this, [this] { run([this] { m_bridge.stopClicked(); }); });
    connect(jia, &PictureButton::clicked, this, [this] { run([this] { m_bridge.volumeUpClicked(); }); });
    connect(jian, &PictureButton::clicked, this, [this] { run([this] { m_bridge.volumeDownClicked(); }); });
    connect(min, &PictureButton::clicked, this, &MainWindow::hideToTray);
    connect(clo, &PictureButton::clicked, this, &MainWindow::closeClicked);
    connect(moren, &PictureButton::clicked, this, [this] { run([this] { m_favoritesCommands.defaultList(); }); });
    connect(myshoucang, &PictureButton::clicked, this, [this] { run([this] { m_favoritesCommands.myFavorites(); }); });
    connect(shoucang, &PictureButton::clicked, this,
            [this] { run([this] { m_favoritesCommands.favoriteCurrentStation(); }); });
    connect(tianjia, &PictureButton::clicked, this, &MainWindow::openAddDialog);
}

// Every user or timer action goes through here, so the panel is always redrawn from state once the
// handler returns.
template <typename Fn> void MainWindow::run(Fn &&handler)
{
    handler();
    sync();
    // Titles that came while a box or dialog of this handler was open.
    if (!m_titles.empty() && !m_handlingTitles)
        QTimer::singleShot(0, this, &MainWindow::handleWaitingTitles);
}

void MainWindow::pageTitle(const QString &title, const QString &pageAddress)
{
    // Titles longer than kMaxTitleLength are cut before they are queued.
    m_titles.push({title.left(kMaxTitleLength), pageAddress});
    handleWaitingTitles();
}

void MainWindow::handleWaitingTitles()
{
    // Never inside a modal loop: a title that arrives while a box or the add
    // dialog waits for the user is handled after it closes.
    if (m_handlingTitles || QApplication::activeModalWidget())
        return;
    // Stops nested draining: each titleChange runs through run(), and a title that arrives during
    // one is popped by this same loop.
    m_handlingTitles = true;
    while (std::optional<PageTitle> next = m_titles.pop())
        run([&] { m_bridge.titleChange(next->title, next->page); });
    m_handlingTitles = false;
}

PictureButton *MainWindow::button(const QString &store) const
{
    // Linear search by object name among the reset buttons; returns nullptr when none matches.
    for (PictureButton *b : m_resetOrder) {
        if (b->objectName() == store)
            return b;
    }
    return nullptr;
}

QWidget *MainWindow::titleLink() const
{
    return m_titleLink;
}

void MainWindow::sync()
{
    if (windowTitle() != m_state.caption)
        setWindowTitle(m_state.caption);
    m_name->setText(m_state.shoutinging);
    m_status->setText(m_state.zhuangtai);
    m_position->setText(m_state.bofangshijian);
    m_p->setVisible(m_state.playVisible);
    m_s->setVisible(m_state.stopVisible);
    // vomWidth is in twips. It is turned into pixels and clamped at 0, so a negative width never
    // reaches resize().
    const int px = std::max(0, qRound(m_state.vomWidth / layout::kTwipsPerPixel));
    m_vom->resize(px, m_vom->height());
    emit stateShown();
}

void MainWindow::runPlayback(const std::function<void(StationBridge &)> &handler)
{
    // Goes through run() so that, as with a click, the panel is synced and waiting titles are
    // handled afterwards.
    run([&] { handler(m_bridge); });
}

void MainWindow::setStationToolTip(const QString &tip)
{
    m_name->setToolTip(tip);
}

void MainWindow::resetButtons()
{
    for (PictureButton *b : m_resetOrder)
        b->showNormalPicture();
}

void MainWindow::startupTick()
{
    switch (tonebird::startupTick(m_state)) {
    case TickAction::Nothing:
        break;
    case TickAction::LoadCatalogue:
        m_view.Navigate(m_state.homeUrl);
        break;
    case TickAction::ShowPage:
        m_view.setVisible(true);
        break;
    case TickAction::MakeDataFolder: {
        QString why;
        const FolderStep step = createFolderIfMissing(m_dataFolder, &why);
        // The start-up ticker stops at this step whether or not the folder was made. Only a
        // failure is reported, with its reason.
        m_timer2->stop();
        if (step == FolderStep::Failed)
            emit dataFolderFailed(why);
        break;
    }
    }
}

void MainWindow::showFromTray()
{
    // The view resumes before the window shows; hideToTray suspends it only after hiding.
    m_view.setSuspended(false);
    if (isMinimized())
        showNormal();
    else
        show();
}

void MainWindow::hideToTray()
{
    // Whether there is a tray to come back from is asked now: the panel that
    // held the icon at start may be gone.
    const bool tray = m_tray.hostAvailable() && m_tray.isAdded();
    // Switching the flags here, before hiding, means a hidden window is a tool window only when a
    // tray icon exists to bring it back.
    setTaskbarEntry(!tray);
    if (tray)
        hide();
    else
        showMinimized();
    m_view.setSuspended(true);
}

void MainWindow::setTaskbarEntry(bool entry)
{
    const Qt::WindowType type = entry ? Qt::Window : Qt::Tool;
    // Changing window flags hides the widget, so nothing is done when the type and frameless hint
    // already match. Otherwise the position is kept across the change.
    if (windowType() == type && (windowFlags() & Qt::FramelessWindowHint))
        return;
    const QPoint at = pos();
    setWindowFlags(Qt::FramelessWindowHint | type);
    move(at);
}

// The notification area went away or came back. A window hidden to a tray
// that is gone has no way back: it is shown again, with a taskbar entry. A
// shown window changes when it is next hidden.
void MainWindow::trayHostChanged(bool available)
{
    // Acts only when the tray disappeared while the window was hidden and not yet closed. A
    // visible window is left alone, and a closed one never comes back.
    if (available || m_unloaded || isVisible())
        return;
    setTaskbarEntry(true);
    showFromTray();
}

void MainWindow::closeClicked()
{
    // Only stops and closes; the tray icon removal and closed() come from closeEvent.
    m_player.stop();
    close();
}

void MainWindow::quit()
{
    m_desktop.putNotTopmost();
    m_player.stop();
    close();
}

void MainWindow::openAddDialog()
{
    // Called both before and after the dialog, so the window is not topmost while the dialog is
    // open or after it closes.
    m_desktop.putNotTopmost();
    if (runAddDialog(this, m_favorites, m_desktop))
        m_view.Navigate(m_favorites.path);
    m_desktop.putNotTopmost();
}

void MainWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Areas the background picture leaves undrawn are filled with solid yellow first.
    painter.fillRect(rect(), QColor(255, 255, 0));
    painter.drawPixmap(0, 0, m_background);
}

void MainWindow::mousePressEvent(QMouseEvent *event)
{
    const int buttons = buttonValue(event->buttons());
    // Only a lone left (1) or right (2) press is reported; other button mixes are ignored. The
    // press is accepted either way, so it goes no further.
    if (buttons == 1 || buttons == 2)
        emit backgroundPressed(buttons, event->globalPosition().toPoint());
    event->accept();
}

void MainWindow::showEvent(QShowEvent *event)
{
    // The base handler runs first; the raise below happens only on the first show.
    QWidget::showEvent(event);
    // The initialisation's raise, once, now that there is a window to raise.
    if (!m_initialised) {
        m_initialised = true;
        m_desktop.putNotTopmost();
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The unload step: the tray icon goes with the window.
    if (!m_unloaded) {
        // Only the first close removes the tray icon and emits closed(); later close events do
        // neither.
        m_unloaded = true;
        m_tray.remove();
        event->accept();
        emit closed();
    }
}

} // namespace tonebird
