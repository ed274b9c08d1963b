#include "core/panel/boxgate.h"

namespace tonebird {

int BoxGate::messageBox(const QString &text, const QString &title, BoxStyle style)
{
    const bool again = style == BoxStyle::Warning && text == m_lastText && title == m_lastTitle;
    if (again && (m_open || (m_sinceClosed.isValid() && m_sinceClosed.elapsed() < kFoldMs))) {
        ++m_folded;
        return kAnswerOk;
    }
    m_lastText = style == BoxStyle::Warning ? text : QString();
    m_lastTitle = style == BoxStyle::Warning ? title : QString();
    m_open = true;
    const int answer = m_desktop.messageBox(text, title, style);
    m_open = false;
    m_sinceClosed.start();
    return answer;
}

} // namespace tonebird
