/*
 * Defines the program's logging categories, one per subsystem, each showing warnings and above by
 * default; only tonebird.start also shows info messages, so each process's first line appears
 * without any logging rules.
 */
#include "core/logging.h"

namespace tonebird {

Q_LOGGING_CATEGORY(lcPlayer, "tonebird.player", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPage, "tonebird.page", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFavorites, "tonebird.favorites", QtWarningMsg)
Q_LOGGING_CATEGORY(lcWindow, "tonebird.window", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDesktop, "tonebird.desktop", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDirectory, "tonebird.directory", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSongs, "tonebird.songs", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLink, "tonebird.link", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSettings, "tonebird.settings", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStart, "tonebird.start", QtInfoMsg)

} // namespace tonebird
