/*
 * Routes every message box of the player through one gate that forwards to the wrapped desktop.
 * messageBox folds a request into an earlier box (counting it), queues it, answers a question with
 * its negative answer, or shows it at once. show marks the gate open around the blocking desktop
 * call and records when the box closed. Boxes queued meanwhile are shown one at a time from the
 * event loop, each after the previous one has closed. openSiteFromWindow applies a similar time
 * gap to opening the site.
 */
#include "core/panel/boxgate.h"

#include "core/logging.h"

#include <QTimer>

#include <algorithm>
#include <chrono>

namespace tonebird {

namespace {

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool isQuestion(BoxStyle style)
{
    return style == BoxStyle::OkCancel || style == BoxStyle::YesNo;
}

} // namespace

BoxGate::BoxGate(Desktop &desktop, Clock clock) : m_desktop(desktop), m_clock(std::move(clock))
{
    // With no clock given, the steady clock's milliseconds are used, so the time since a box
    // closed never runs backwards.
    if (!m_clock)
        m_clock = steadyMs;
}

int BoxGate::messageBox(const QString &text, const QString &title, BoxStyle style)
{
    // Only a Warning can match: show clears m_lastText and m_lastTitle for any other style.
    const bool again = style == BoxStyle::Warning && text == m_lastText && title == m_lastTitle;
    // Folded while the same warning is open or within kFoldMs after it closed; e.g. closed at
    // 10000, asked again at 11200 (1200 < 1500) is folded, and at 11600 it shows again. An
    // m_closedAt of -1 means no box has closed yet.
    if (again && (m_open || (m_closedAt >= 0 && m_clock() - m_closedAt < kFoldMs))) {
        ++m_folded;
        return kAnswerOk;
    }
    if (m_open) {
        // Never a box inside a box. The open box's own message again is
        // folded into it.
        if (!isQuestion(style) && text == m_openText && title == m_openTitle) {
            ++m_folded;
            return kAnswerOk;
        }
        // A question cannot wait, because its caller needs the answer now, so it gets its style's
        // negative answer.
        if (isQuestion(style)) {
            qCInfo(lcWindow) << "not asked while another box is open:" << title;
            return style == BoxStyle::YesNo ? kAnswerNo : kAnswerCancel;
        }
        // A waiting box with the same text and title is only counted, so the queue holds distinct
        // boxes, at most kMaxWaiting of them.
        const auto same = [&](const Box &b) { return b.text == text && b.title == title; };
        if (std::any_of(m_waiting.begin(), m_waiting.end(), same)) {
            ++m_folded;
        } else if (m_waiting.size() < kMaxWaiting) {
            m_waiting.push_back({text, title, style});
        } else {
            ++m_folded;
            qCInfo(lcWindow) << "a box dropped: too many wait already:" << title;
        }
        return kAnswerOk;
    }
    return show({text, title, style});
}

int BoxGate::show(const Box &box)
{
    m_lastText = box.style == BoxStyle::Warning ? box.text : QString();
    m_lastTitle = box.style == BoxStyle::Warning ? box.title : QString();
    // m_open stays true across the blocking desktop call, so messageBox calls made from inside its
    // loop are folded or queued instead of opening a nested box.
    m_open = true;
    m_openText = box.text;
    m_openTitle = box.title;
    const int answer = m_desktop.messageBox(box.text, box.title, box.style);
    m_open = false;
    // Starts the kFoldMs window that messageBox checks for the same warning.
    m_closedAt = m_clock();
    if (!m_waiting.empty())
        showWaitingSoon();
    return answer;
}

void BoxGate::showWaitingSoon()
{
    // From the event loop, once the caller of the box that closed is done.
    QTimer::singleShot(0, &m_context, [this] {
        // The queue may be empty, or another box may be open, by the time the timer fires; an open
        // box schedules this again when it closes.
        if (m_open || m_waiting.empty())
            return;
        const Box next = std::move(m_waiting.front());
        m_waiting.pop_front();
        show(next);
    });
}

void BoxGate::openSiteFromWindow()
{
    const qint64 now = m_clock();
    // A press within kSiteGapMs is only counted and does not restart the gap; e.g. opened at
    // 20000, a press at 23000 is held back, and one at 25000 opens.
    if (m_siteOpenedAt >= 0 && now - m_siteOpenedAt < kSiteGapMs) {
        ++m_sitesHeldBack;
        return;
    }
    m_siteOpenedAt = now;
    m_desktop.openSite();
}

} // namespace tonebird
