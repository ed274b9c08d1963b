#pragma once

#include "core/services/webview.h"

#include <QPointF>
#include <QSet>
#include <QSize>

class QTimer;
class QWebEngineView;
class QWidget;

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

    explicit WebEngineView(QWidget *parent);
    ~WebEngineView() override;

    void Navigate(const QString &address) override;
    void setVisible(bool visible) override;
    bool isVisible() const override;
    QString currentAddress() const override;

    QWebEngineView *widget() const { return m_view; }

    // Pages may load file:// addresses inside `folder` (the bundled site);
    // no other local file is ever loaded from a file:// address.
    void allowLocalFolder(const QString &folder);

    void setSuspended(bool suspended) override;

private:
    void discardPage();

    QWebEngineView *m_view = nullptr;
    QTimer *m_discardTimer = nullptr;
    ReportingPage *m_page = nullptr;
    LocalPageScheme *m_scheme = nullptr;
    LocalFileGuard *m_guard = nullptr;
    QString m_address;
    bool m_visible = true;
    QSize m_shownSize;
    QPointF m_scroll;
    bool m_restoreScroll = false;
};

} // namespace tonebird
