/*
 * Counts each address a load opens and refuses one past five opens or more than two playlists
 * deep.
 */
#include "core/engine/loadbudget.h"

namespace tonebird {

QString LoadBudget::open(int depth)
{
    ++m_opened;
    if (m_opened > kMaxOpened)
        return QStringLiteral("more than %1 addresses in its playlists").arg(kMaxOpened);
    if (depth > kMaxDepth)
        return QStringLiteral("playlists nested more than %1 deep").arg(kMaxDepth);
    return {};
}

} // namespace tonebird
