#pragma once

#include "core/favorites/playlistfile.h"

#include <QString>

namespace tonebird {

// The longest argument looked at: no radio address, and no path anyone
// hands the program, is longer.
inline constexpr qsizetype kMaxOpenArgument = 4096;
// The longest station name an opened address carries (a playlist's name is
// cut to it).
inline constexpr qsizetype kMaxOpenName = 256;

// What `tonebird ARGUMENT` plays, as the desktop hands it: a radio address
// (named after itself), or an M3U, M3U8 or PLS playlist file, given as a
// path or a file: URL, whose first entry with a radio address plays (named
// as the list names it, else after its address). The file is read by
// `read`, which opens nothing that could block and reads only regular
// files. Anything else (another file: address, a local file of another
// kind, an overlong argument, control characters) gives `error`: a Chinese
// line and an English one, each ending in a line break, with what the
// argument says shown cut and escaped.
struct OpenedStation {
    PlaylistEntry station;
    QString error;
};
OpenedStation stationToOpen(const QString &argument, const FileReader &read);

// True for a name an opened station may carry: not blank, at most
// kMaxOpenName long, nothing in it a terminal or a box would act on or hide.
bool isOpenName(const QString &name);

} // namespace tonebird
