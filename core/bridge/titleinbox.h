#pragma once

#include <QString>

#include <deque>
#include <optional>

namespace tonebird {

// A title a page set, and the address of the page that set it.
struct PageTitle {
    QString title;
    QString page;

    bool operator==(const PageTitle &) const = default;
};

// Titles wait here while one is being handled (a message box of its own may be
// open) or while the user answers a dialog: nothing a page does is handled
// inside a modal loop. Bounded, so a page that floods titles loses the excess
// instead of piling up work; the same title from the same page twice in a row
// waits only once.
class TitleInbox {
public:
    static constexpr std::size_t kCapacity = 8;

    // False when the title was dropped as a repeat of the last one.
    bool push(PageTitle title)
    {
        if (!m_waiting.empty() && m_waiting.back() == title)
            return false;
        if (m_waiting.size() >= kCapacity)
            m_waiting.pop_front();
        m_waiting.push_back(std::move(title));
        return true;
    }

    std::optional<PageTitle> pop()
    {
        if (m_waiting.empty())
            return std::nullopt;
        PageTitle next = std::move(m_waiting.front());
        m_waiting.pop_front();
        return next;
    }

    bool empty() const { return m_waiting.empty(); }
    std::size_t size() const { return m_waiting.size(); }

private:
    std::deque<PageTitle> m_waiting;
};

} // namespace tonebird
