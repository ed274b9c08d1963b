#pragma once

#include "core/services/desktop.h"

#include <QObject>
#include <QString>

#include <deque>
#include <functional>

namespace tonebird {

// The one way the player process opens its boxes, so that no box ever
// opens inside another one's loop, and so that what outside input can ask
// for over and over costs the user little:
// - the message of the open box asked for again is counted into it, and
//   so is the same warning in the moment after its box closed (the titles
//   that waited for it);
// - another box asked for while one is open is shown once it has closed
//   (a few wait; more are dropped), and a question asked then is answered
//   no (Cancel, No): nothing is done that the user was not asked about;
// - the title link of the window opens the maker's site in a browser at
//   most once in a while (the tray's items open it each time).
class BoxGate final : public Desktop {
public:
    static constexpr int kFoldMs = 1500;
    static constexpr int kSiteGapMs = 5000;
    static constexpr std::size_t kMaxWaiting = 4;
    // Milliseconds on a clock that never goes back.
    using Clock = std::function<qint64()>;

    explicit BoxGate(Desktop &desktop, Clock clock = {});

    int messageBox(const QString &text, const QString &title, BoxStyle style) override;
    void openSite() override { m_desktop.openSite(); }
    // The window's title link: the site, unless it opened a moment ago.
    void openSiteFromWindow();
    void putNotTopmost() override { m_desktop.putNotTopmost(); }
    bool boxOpen() const override { return m_open || m_desktop.boxOpen(); }
    void openOverWindow(QObject &window) override { m_desktop.openOverWindow(window); }

    // A box of this gate is open now.
    bool showing() const { return m_open; }
    // Warnings folded into an earlier answer since the program started.
    int folded() const { return m_folded; }
    // Boxes waiting for the open one to close.
    std::size_t waiting() const { return m_waiting.size(); }
    // Times the site was not opened again so soon.
    int sitesHeldBack() const { return m_sitesHeldBack; }

private:
    struct Box {
        QString text;
        QString title;
        BoxStyle style;
    };
    int show(const Box &box);
    void showWaitingSoon();

    Desktop &m_desktop;
    Clock m_clock;
    // The context of the calls that show waiting boxes: they end with the gate.
    QObject m_context;
    bool m_open = false;
    QString m_openText;
    QString m_openTitle;
    QString m_lastText;
    QString m_lastTitle;
    qint64 m_closedAt = -1;
    qint64 m_siteOpenedAt = -1;
    std::deque<Box> m_waiting;
    int m_folded = 0;
    int m_sitesHeldBack = 0;
};

} // namespace tonebird
