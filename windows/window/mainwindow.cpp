#include "windows/window/mainwindow.h"

#include "windows/window/adddialog.h"
#include "core/logging.h"
#include "windows/skinwidgets.h"
#include "skin/layout.h"
#include "skin/skin.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace tonebird {

namespace lm = layout::main;

namespace {

constexpr QColor kLabelColour{193, 234, 80};

template <typename Label = QLabel>
Label *makeLabel(QWidget *parent, const QRect &place, int pixelSize)
{
    auto *label = new Label(parent);
    styleSkinLabel(label, place, pixelSize, kLabelColour);
    // What lies on the window is no bare background: a press on it goes no
    // further (only the bare background pops the tray menu).
    label->setAttribute(Qt::WA_NoMousePropagation);
    return label;
}

// The main window as assistive technology sees it: a window, named by its
// caption. Being a window, it is what the positions of its controls and of
// the page are measured from when asked relative to the window.
class MainWindowAccessible final : public QAccessibleWidget {
public:
    explicit MainWindowAccessible(QWidget *window) : QAccessibleWidget(window, QAccessible::Window) {}
};

QAccessibleInterface *mainWindowAccessible(const QString &className, QObject *object)
{
    if (object && object->isWidgetType() && className == QLatin1String(MainWindow::staticMetaObject.className()))
        return new MainWindowAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

// Whether the focus is where text is typed: a text box of ours, or an
// editable element of the page (the page view then takes input-method
// text).
bool typingInto(const QWidget *focus)
{
    return focus
        && (focus->testAttribute(Qt::WA_InputMethodEnabled)
            || focus->inputMethodQuery(Qt::ImEnabled).toBool());
}

} // namespace

MainWindow::MainWindow(MainWindowParts parts, QWidget *parent)
    : QWidget(parent), m_panel(parts.panel), m_pageWidget(parts.pageWidget)
{
    static const bool accessible = [] {
        QAccessible::installFactory(mainWindowAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setObjectName(QStringLiteral("main"));
    buildControls();

    // The load step.
    m_background = skin::windowBackground(QStringLiteral("radioall"), devicePixelRatioF());
    m_p->showNormalPicture();
    m_s->move(m_p->pos());
    m_position->setAlignment(Qt::AlignCenter);
    m_titleLink->setText({});

    // Without a notification area to come back from, the window keeps its
    // taskbar entry.
    setTaskbarEntry(parts.taskbarEntry);
    setWindowIcon(skin::windowIcon());
    setFixedSize(lm::kSize);
    move(lm::kScreenPos);
    setMouseTracking(true);

    // The initialisation: the key colour of the background is cut away; the
    // raise comes when the window is first shown (showEvent), since there is
    // nothing on screen to raise before. The shape is in layout pixels; the
    // window system scales it, and the pictures of every scale have their
    // key pixels where it cuts. The background is see-through as well where
    // a compositor blends windows: Wayland has no shapes, and a compositor
    // that shows X windows may ignore them (weston's XWayland does), but
    // both honour alpha.
    setAttribute(Qt::WA_TranslucentBackground);
    setMask(skin::windowShape(QStringLiteral("radioall")));

    connect(&m_panel, &Panel::changed, this, &MainWindow::sync);
    sync();

    // The window's keys come first, whichever of its widgets (the page
    // view included) has the focus.
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow() = default;

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    const auto *widget = static_cast<QWidget *>(watched);
    if (widget->window() != this)
        return false;
    return handleKey(*static_cast<QKeyEvent *>(event));
}

bool MainWindow::handleKey(const QKeyEvent &key)
{
    if (m_unloaded || !isVisible() || isMinimized())
        return false;
    const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier) {
        switch (key.key()) {
        case Qt::Key_D:
            m_panel.press(Control::Favorite);
            return true;
        case Qt::Key_L:
            m_panel.press(Control::DefaultList);
            return true;
        case Qt::Key_M:
            m_panel.press(Control::MyFavorites);
            return true;
        case Qt::Key_N:
            // After this key's own event: the dialog runs a loop of its own.
            QMetaObject::invokeMethod(this, &MainWindow::openAddDialog, Qt::QueuedConnection);
            return true;
        default:
            return false;
        }
    }
    if (key.key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        m_panel.press(Control::Minimise);
        return true;
    }
    // The rest are typed text in a text box, and Space or Enter on a button
    // of the skin presses that button.
    QWidget *focus = QApplication::focusWidget();
    if ((mods & ~Qt::ShiftModifier) != Qt::NoModifier || typingInto(focus))
        return false;
    if (qobject_cast<PictureButton *>(focus) && pressesButton(key))
        return false;
    switch (key.key()) {
    case Qt::Key_Space:
        m_panel.press(Control::PlayPause);
        return true;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Up:
        m_panel.press(Control::VolumeUp);
        return true;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
    case Qt::Key_Down:
        m_panel.press(Control::VolumeDown);
        return true;
    default:
        return false;
    }
}

void MainWindow::buildControls()
{
    // Back to front: what is made later lies above.
    m_backdrop = new PointerArea(this);
    m_backdrop->setGeometry(lm::kBackdrop);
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

    m_vom = new VolumeBar(skin::picture(QStringLiteral("vom")), this);
    m_vom->setObjectName(QStringLiteral("vom"));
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
    m_position = makeLabel<QuietLabel>(this, lm::kPosition, 11);
    m_position->setObjectName(QStringLiteral("bofangshijian"));

    m_strip = new PointerArea(this);
    m_strip->setGeometry(lm::kTitleStrip);
    dragByTitleStrip(m_strip, this, m_drag);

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
    connect(m_titleLink, &LinkLabel::clicked, this, [this] { m_panel.press(Control::Site); });

    if (m_pageWidget) {
        m_pageWidget->setParent(this);
        m_pageWidget->setGeometry(lm::kWebView);
        m_pageWidget->raise();
    }

    m_resetOrder = {m_p, m_s, min, clo, jia, jian, myshoucang, shoucang, tianjia, moren};

    // Tab goes through the panel in reading order, then into the page and
    // out of it to the window's own two buttons. The panel has the focus at
    // first: Space plays, and Tab reaches the rest before the page's many
    // links.
    // The page engine makes the widget that takes the page's focus only when
    // it starts, after this: the order is kept here (focusNextPrevChild), not
    // in Qt's focus chain, which would put that widget last.
    m_tabOrder = {m_p, m_s, jian, jia, shoucang, moren, tianjia, myshoucang};
    if (m_pageWidget)
        m_tabOrder << m_pageWidget;
    m_tabOrder << min << clo;
    for (qsizetype i = 1; i < m_tabOrder.size(); ++i)
        setTabOrder(m_tabOrder[i - 1], m_tabOrder[i]);
    m_p->setFocus(Qt::OtherFocusReason);

    // What assistive technology calls each control.
    const std::pair<PictureButton *, const char16_t *> names[] = {
        {m_p, u"播放"},          {m_s, u"停止"},          {jia, u"音量加"},
        {jian, u"音量减"},       {shoucang, u"收藏"},     {moren, u"默认列表"},
        {tianjia, u"添加电台"},  {myshoucang, u"我的收藏"}, {min, u"最小化"},
        {clo, u"关闭"}};
    for (const auto &[b, name] : names)
        b->setAccessibleName(QString::fromUtf16(name));
    m_name->setAccessibleDescription(QStringLiteral("正在收听的电台"));
    m_status->setAccessibleDescription(QStringLiteral("播放状态"));
    // The time changes every second: its name stays, the time is read when asked.
    m_position->setAccessibleName(QStringLiteral("播放时间"));
    m_vom->setAccessibleName(QStringLiteral("音量"));
    m_titleLink->setAccessibleName(QStringLiteral("软件主页"));

    const auto pressOn = [this](PictureButton *b, Control control) {
        connect(b, &PictureButton::clicked, this, [this, control] { m_panel.press(control); });
    };
    pressOn(m_p, Control::Play);
    pressOn(m_s, Control::Stop);
    pressOn(jia, Control::VolumeUp);
    pressOn(jian, Control::VolumeDown);
    connect(m_vom, &VolumeBar::stepsAsked, this, [this](int steps) {
        for (int i = 0; i < std::abs(steps); ++i)
            m_panel.press(steps > 0 ? Control::VolumeUp : Control::VolumeDown);
    });
    pressOn(min, Control::Minimise);
    pressOn(clo, Control::Close);
    pressOn(moren, Control::DefaultList);
    pressOn(myshoucang, Control::MyFavorites);
    pressOn(shoucang, Control::Favorite);
    connect(tianjia, &PictureButton::clicked, this, &MainWindow::openAddDialog);
}

PictureButton *MainWindow::button(const QString &store) const
{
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
    const MainState &state = m_panel.state();
    // Without a page's title the taskbar and the window switcher name the
    // program.
    const QString caption = state.caption.isEmpty() ? QStringLiteral("Tonebird 网络收音机") : state.caption;
    if (windowTitle() != caption)
        setWindowTitle(caption);
    // The name and the song, cut to the label's width; the tooltip holds
    // them whole.
    const QString line = m_name->fontMetrics().elidedText(state.songLine, Qt::ElideRight, m_name->width());
    if (m_name->text() != line)
        m_name->setText(line);
    // A screen reader says the whole line.
    if (m_name->accessibleName() != state.songLine)
        m_name->setAccessibleName(state.songLine);
    m_name->setToolTip(m_panel.stationToolTip());
    m_status->setToolTip(state.zhuangtaiTip);
    if (m_status->text() != state.zhuangtai) {
        qCDebug(lcWindow).noquote() << "status label:" << (state.zhuangtai.isEmpty() ? QStringLiteral("(empty)")
                                                                                   : state.zhuangtai);
        m_status->setText(state.zhuangtai);
        // The label's new text is its new accessible name: a screen reader
        // is told once (the label itself says so), not at every refresh.
        fitStatusText();
    }
    m_position->setText(state.bofangshijian);
    // Play and stop share one place: the focus goes with the one shown.
    const bool focusOnPlayStop = m_p->hasFocus() || m_s->hasFocus();
    m_p->setVisible(state.playVisible);
    m_s->setVisible(state.stopVisible);
    if (focusOnPlayStop && !m_p->hasFocus() && !m_s->hasFocus()) {
        if (m_s->isVisible())
            m_s->setFocus(Qt::TabFocusReason);
        else if (m_p->isVisible())
            m_p->setFocus(Qt::TabFocusReason);
    }
    const int px = std::max(0, qRound(state.vomWidth / layout::kTwipsPerPixel));
    const double fifths = state.barFull > 0 ? std::clamp(5.0 * state.vomWidth / state.barFull, 0.0, 5.0) : 0.0;
    m_vom->showVolume(px, fifths);
    emit stateShown();
}

void MainWindow::fitStatusText()
{
    const int room = lm::kPosition.x() - lm::kStatus.x() - 2;
    const int wanted = m_status->fontMetrics().horizontalAdvance(m_status->text()) + 2;
    m_status->resize(std::clamp(wanted, lm::kStatus.width(), std::max(lm::kStatus.width(), room)),
                     lm::kStatus.height());
}

void MainWindow::resetButtons()
{
    for (PictureButton *b : m_resetOrder)
        b->showNormalPicture();
}

void MainWindow::showFromTray()
{
    if (isMinimized())
        showNormal();
    else
        show();
    emit shownChanged(true);
}

void MainWindow::hideToTray(bool trayThere)
{
    setTaskbarEntry(!trayThere);
    if (trayThere)
        hide();
    else
        showMinimized();
    emit shownChanged(false);
}

void MainWindow::setTaskbarEntry(bool entry)
{
    const Qt::WindowType type = entry ? Qt::Window : Qt::Tool;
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
    if (available || m_unloaded || isVisible())
        return;
    setTaskbarEntry(true);
    showFromTray();
}

void MainWindow::keepTaskbarEntry(bool entry)
{
    const bool shown = isVisible();
    setTaskbarEntry(entry);
    if (shown && !isVisible())
        show();
}

void MainWindow::unload()
{
    m_unloaded = true;
    close();
}

void MainWindow::putNotTopmost()
{
    raise();
    activateWindow();
    emit raised();
}

void MainWindow::openAddDialog()
{
    putNotTopmost();
    emit dialogOpen(true);
    runAddDialog(this, m_panel);
    emit dialogOpen(false);
    putNotTopmost();
}

QWidget *MainWindow::pageFocus() const
{
    if (!m_pageWidget || !m_pageWidget->isVisible() || m_pageWidget->size().isEmpty())
        return nullptr;
    const auto reachable = [](const QWidget *w) {
        return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisible();
    };
    if (reachable(m_pageWidget))
        return m_pageWidget;
    const QList<QWidget *> inside = m_pageWidget->findChildren<QWidget *>();
    const auto found = std::find_if(inside.begin(), inside.end(), reachable);
    return found == inside.end() ? nullptr : *found;
}

bool MainWindow::focusNextPrevChild(bool next)
{
    // Where the focus is now: one of the window's stops, or inside the page
    // (the page's own Tab moves among its links and comes here at its end).
    QWidget *focus = QApplication::focusWidget();
    qsizetype at = -1;
    for (qsizetype i = 0; i < m_tabOrder.size() && focus; ++i) {
        QWidget *stop = m_tabOrder[i];
        if (focus == stop || (stop == m_pageWidget && stop->isAncestorOf(focus)))
            at = i;
    }
    if (at < 0)
        return QWidget::focusNextPrevChild(next);
    const qsizetype n = m_tabOrder.size();
    for (qsizetype step = 1; step < n; ++step) {
        QWidget *stop = m_tabOrder[((at + (next ? step : -step)) % n + n) % n];
        QWidget *target = stop == m_pageWidget ? pageFocus() : stop;
        if (!target || !target->isVisible() || !target->isEnabled())
            continue;
        if (stop == m_pageWidget && m_enterPage) {
            m_enterPage(next);
            return true;
        }
        target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return false;
}

void MainWindow::paintEvent(QPaintEvent *)
{
    // A screen of another scale (the window moved, the desktop's scale
    // changed) gets the pictures drawn for it.
    if (!qFuzzyCompare(m_background.devicePixelRatio(), devicePixelRatioF()))
        m_background = skin::windowBackground(QStringLiteral("radioall"), devicePixelRatioF());
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawPixmap(rect(), m_background);
}

void MainWindow::mousePressEvent(QMouseEvent *event)
{
    const int buttons = buttonValue(event->buttons());
    if (buttons == 1 || buttons == 2)
        m_panel.backgroundPress(buttons, event->globalPosition().toPoint());
    event->accept();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The initialisation's raise, once, now that there is a window to raise.
    if (!m_initialised) {
        m_initialised = true;
        putNotTopmost();
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (!m_unloaded) {
        m_unloaded = true;
        emit closed();
    }
}

} // namespace tonebird
