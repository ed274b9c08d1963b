/*
 * Desktop services over Qt, built with the site's home address and told the main window later.
 */
#pragma once

#include "core/services/desktop.h"

#include <QPointer>

class QWidget;

namespace tonebird {

class QtDesktop final : public Desktop {
public:
    explicit QtDesktop(QString siteHome) : m_siteHome(std::move(siteHome)) {}

    void setMainWindow(QWidget *window) { m_window = window; }

    int messageBox(const QString &text, const QString &title, BoxStyle style) override;
    void openSite() override;
    void putNotTopmost() override;

private:
    QString m_siteHome;
    // Becomes null by itself once that window is destroyed.
    QPointer<QWidget> m_window;
};

} // namespace tonebird
