#pragma once

#include "core/services/desktop.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

class QWindow;

namespace tonebird {

class QtDesktop final : public Desktop {
public:
    explicit QtDesktop(QString siteHome) : m_siteHome(std::move(siteHome)) {}
    ~QtDesktop() override;

    // Boxes open over this window of the same process.
    void setMainWindow(QWidget *window) { m_window = window; }
    // Boxes open over a window of another process (a native window id; 0:
    // none). The main window drawn by the window process is such a window.
    void setForeignWindow(quintptr windowId);
    // Where that window stands on the screen while it is shown (its frame),
    // empty while it is hidden: boxes open over it, or on the primary
    // screen.
    void setForeignPlace(const std::optional<QRect> &frame) { m_foreignPlace = frame; }
    // How a window of ours is placed over the main window each time it
    // shows (given the main window's frame then); without one the toolkit
    // places it.
    using Placement = std::function<void(QWidget &box, std::function<std::optional<QRect>()> window)>;
    void setPlacement(Placement placement) { m_placement = std::move(placement); }
    // The main window's frame now, empty while it is hidden.
    std::optional<QRect> windowFrame() const;
    // How the main window is raised when it lives in another process.
    void setRaise(std::function<void()> raise) { m_raise = std::move(raise); }
    // A modal dialog waits over the window in another process.
    void setForeignModal(bool modal) { m_foreignModal = modal; }

    int messageBox(const QString &text, const QString &title, BoxStyle style) override;
    void openSite() override;
    void putNotTopmost() override;
    bool boxOpen() const override;
    void openOverWindow(QObject &window) override;

private:
    QString m_siteHome;
    QPointer<QWidget> m_window;
    quintptr m_foreignId = 0;
    QWindow *m_foreign = nullptr;
    std::optional<QRect> m_foreignPlace;
    Placement m_placement;
    std::function<void()> m_raise;
    bool m_foreignModal = false;
};

} // namespace tonebird
