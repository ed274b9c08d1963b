/*
 * Cuts text to a bound at grapheme boundaries found by QTextBoundaryFinder, and escapes characters
 * that a terminal would act on or hide. cutWhole steps back from the bound to the nearest
 * boundary. cutWholeUtf8 walks forward one grapheme at a time, adding up UTF-8 sizes.
 * escapedControls relies on isUnseenCharacter to decide which characters to escape.
 */
#include "core/wholetext.h"

#include <QTextBoundaryFinder>

namespace tonebird {

namespace {

// The grapheme boundary at or before `position`.
qsizetype boundaryAtOrBefore(const QString &text, qsizetype position)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(position);
    if (graphemes.isAtBoundary())
        return position;
    const qsizetype previous = graphemes.toPreviousBoundary();
    // toPreviousBoundary returns -1 when there is no earlier boundary, so the cut falls back to an
    // empty start.
    return previous < 0 ? 0 : previous;
}

} // namespace

bool isUnseenCharacter(char32_t code)
{
    switch (QChar::category(code)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Surrogate:
        return true;
    default:
        return false;
    }
}

QString cutWhole(const QString &text, qsizetype maxUnits)
{
    if (maxUnits <= 0)
        return {};
    if (text.size() <= maxUnits)
        return text;
    // Example: "e" followed by a combining acute accent, cut at 1: position 1 lies inside the
    // grapheme, the previous boundary is 0, and the result is empty.
    return text.left(boundaryAtOrBefore(text, maxUnits));
}

QString cutWholeUtf8(const QString &text, qsizetype maxBytes)
{
    if (maxBytes <= 0)
        return {};
    // Each UTF-16 unit is at most three bytes of UTF-8 (a pair is four).
    if (text.size() * 3 <= maxBytes)
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    qsizetype bytes = 0;
    // The loop ends when toNextBoundary returns -1 past the end. Example: "aé" (é as one unit)
    // with maxBytes 2: "a" brings bytes to 1 and end to 1; "é" brings bytes to 3, which is over 2,
    // so the result is "a".
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        bytes += QStringView(text).mid(end, next - end).toUtf8().size();
        if (bytes > maxBytes)
            break;
        end = next;
    }
    return text.left(end);
}

QString escapedControls(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A valid pair is decoded so the whole supplementary character is judged; a lone half
        // falls through to the next branch, where Other_Surrogate escapes it.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, text.at(i + 1));
            if (isUnseenCharacter(code))
                out += QStringLiteral("\\U%1").arg(static_cast<uint>(code), 8, 16, QChar(u'0'));
            else
                out += QStringView(text).mid(i, 2);
            ++i;
        } else if (isUnseenCharacter(c.unicode())) {
            if (c.unicode() < 0x100)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
            else
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace tonebird
