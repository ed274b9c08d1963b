#pragma once

#include "core/services/desktop.h"

#include <QElapsedTimer>

namespace tonebird {

// The desktop as the core's handlers see it: a failure a page can cause
// over and over (a flood of failing deletes) gets one box, not a box for
// each. The same warning asked for again while its box is open, or in the
// moment after it closed (the titles that waited for it), is counted into
// the answer the user already gave.
class BoxGate final : public Desktop {
public:
    static constexpr int kFoldMs = 1500;

    explicit BoxGate(Desktop &desktop) : m_desktop(desktop) {}

    int messageBox(const QString &text, const QString &title, BoxStyle style) override;
    void openSite() override { m_desktop.openSite(); }
    void putNotTopmost() override { m_desktop.putNotTopmost(); }
    bool boxOpen() const override { return m_open || m_desktop.boxOpen(); }

    // Warnings folded into an earlier answer since the program started.
    int folded() const { return m_folded; }

private:
    Desktop &m_desktop;
    bool m_open = false;
    QString m_lastText;
    QString m_lastTitle;
    QElapsedTimer m_sinceClosed;
    int m_folded = 0;
};

} // namespace tonebird
