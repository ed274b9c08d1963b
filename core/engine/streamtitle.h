#pragma once

#include <QByteArray>
#include <QString>

namespace tonebird {

// The most characters of a stream's now-playing title (ICY StreamTitle) that
// are kept: stations are outside input, and a title is one line of a label,
// a tooltip and the song history. (A page's title, which carries commands,
// has its own, larger bound: kMaxTitleLength.)
inline constexpr qsizetype kMaxStreamTitleLength = 256;

// A stream's title as the engine passed on its bytes: UTF-8, else GB18030;
// control characters become blanks, invisible format characters go, at most
// kMaxStreamTitleLength characters, cut at a whole character.
QString decodeStreamTitle(const QByteArray &raw);

} // namespace tonebird
