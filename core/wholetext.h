#pragma once

#include <QString>

namespace tonebird {

// Cuts that keep characters whole. A name or a title from outside is cut to
// a bound by these and nothing else: never inside a surrogate pair (half of
// one turns into a byte the page's encoding cannot read back) nor inside a
// combining sequence or an emoji sequence (a grapheme).

// The longest start of `text` of at most `maxUnits` UTF-16 units that ends
// between two graphemes.
QString cutWhole(const QString &text, qsizetype maxUnits);
// The longest start of `text` whose UTF-8 form has at most `maxBytes` bytes
// and that ends between two graphemes.
QString cutWholeUtf8(const QString &text, qsizetype maxBytes);

// True for what a terminal or a box would act on or hide, and no address or
// name shows as such: control characters, format characters (invisible, or
// turning text around), line and paragraph separators (what follows shows
// on a line of its own) and halves of a surrogate pair.
bool isUnseenCharacter(char32_t code);

// `text` with what a terminal or a box would act on or hide shown as an
// escape instead: control characters (\x1b), format characters, line and
// paragraph separators and lone surrogates (\u2028, \ud800). A backslash
// stays as it is.
QString escapedControls(const QString &text);

} // namespace tonebird
