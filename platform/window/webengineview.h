#pragma once

#include "core/services/webview.h"

#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <utility>
#include <vector>

class QEvent;
class QTimer;
class QWebEngineView;

namespace tonebird {

class LocalFileGuard;
class LocalPageScheme;
class ReportingPage;

// The page view over Qt WebEngine. Plain local paths are served through a
// scheme of our own as GB18030 text, so pages written in that encoding show
// their Chinese whatever the engine would guess. Every title a page script
// sets is reported, also when the text does not change.
class WebEngineView final : public WebView {
    Q_OBJECT
public:
    // Before the application object exists.
    static void registerSchemes();

    // The page engine starts once the window holding frame() has been
    // drawn (or at the first Navigate(), whichever comes first): the window
    // is on screen without waiting for it.
    explicit WebEngineView(QWidget *parent);
    ~WebEngineView() override;

    void Navigate(const QString &address) override;
    // Loads the page at `address` out of sight once the engine runs (the
    // engine is not started for it), so that a later Navigate(address) shows
    // it without loading it again. Until that Navigate nothing of the page
    // is reported; what it reported meanwhile (titles, a finished load)
    // comes then, in order, as if it had been loaded then. A Navigate to
    // another page drops it. Nothing once a page was asked for.
    void preload(const QString &address);
    void setVisible(bool visible) override;
    bool isVisible() const override;
    QString currentAddress() const override;

    // What the window places: the page view lies in it.
    QWidget *frame() const { return m_frame.data(); }
    // The engine's view, started now if it has not been yet.
    QWebEngineView *widget();
    bool engineStarted() const { return m_view != nullptr; }
    // Tab (next) or Shift+Tab into the page: the page, then its first or its
    // last link, take the focus, as the page's own Tab moves it.
    void enterByTab(bool next);

    // Pages may load file:// addresses inside `folder` (the bundled site);
    // no other local file is ever loaded from a file:// address. The first
    // folder allowed is taken as the program's site: a favorites page that
    // links the stylesheet of another install's site gets that folder's.
    void allowLocalFolder(const QString &folder);

    void setSuspended(bool suspended) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class ReportingPage;
    // What a page loaded out of sight reported before it was asked for.
    struct Held {
        std::vector<std::pair<QString, QString>> titles; // title, page address
        bool loaded = false;
    };

    void startEngine();
    void discardPage();
    void load(const QString &address);
    void reportTitle(const QString &title, const QString &page);
    void reportLoaded(bool ok);
    void showHeld(const Held &held, quint64 navigation);
    // Hidden, the page keeps its place and size (the engine lays it out
    // and draws it) but is not drawn into the window and takes no pointer.
    void applyVisible();

    QPointer<QWidget> m_frame;
    QWebEngineView *m_view = nullptr;
    QTimer *m_discardTimer = nullptr;
    ReportingPage *m_page = nullptr;
    LocalPageScheme *m_scheme = nullptr;
    LocalFileGuard *m_guard = nullptr;
    QString m_address;
    QString m_preload;          // loading or loaded out of sight, not yet asked for
    bool m_preloadFailed = false;
    Held m_held;
    quint64 m_navigations = 0;
    bool m_visible = true;
    QPointF m_scroll;
    bool m_restoreScroll = false;
};

} // namespace tonebird
