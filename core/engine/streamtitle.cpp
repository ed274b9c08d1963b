#include "core/engine/streamtitle.h"

#include "core/bridge/nowplaying.h"

#include <QStringDecoder>

namespace tonebird {

namespace {

// `raw` as strict UTF-8; false when it is not.
bool decodeUtf8(const QByteArray &raw, QString &text)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = utf8.decode(raw);
    return !utf8.hasError();
}

// The length of `raw` without a UTF-8 sequence cut short at its end (a lead
// byte followed by fewer continuation bytes than it announces); raw.size()
// when its end is whole.
qsizetype withoutCutSequence(const QByteArray &raw)
{
    qsizetype lead = raw.size();
    int continuation = 0;
    while (lead > 0 && continuation < 3 && (static_cast<unsigned char>(raw.at(lead - 1)) & 0xC0) == 0x80) {
        --lead;
        ++continuation;
    }
    if (lead == 0)
        return raw.size();
    const auto first = static_cast<unsigned char>(raw.at(lead - 1));
    const int length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    return length > 1 && continuation + 1 < length ? lead - 1 : raw.size();
}

} // namespace

// Stations send UTF-8 or, older Chinese ones, GB18030; the engine passes the
// bytes on as they came. A station that cuts its title to a byte count may
// cut inside the last character: that title is still UTF-8, without the
// broken character.
QString decodeStreamTitle(const QByteArray &raw)
{
    QString text;
    if (!decodeUtf8(raw, text)) {
        const qsizetype whole = withoutCutSequence(raw);
        if (whole == raw.size() || !decodeUtf8(raw.left(whole), text)) {
            QStringDecoder gb("GB18030"); // through ICU: not one of Qt's built-in encodings
            text = gb.decode(raw);
        }
    }
    // Invisible format characters (direction overrides and isolates, zero
    // widths) would let a title show as other text than it is.
    text = withoutFormatCharacters(text);
    // Control characters become blanks; the text is cut at a whole character.
    QString clean;
    clean.reserve(qMin(text.size(), kMaxStreamTitleLength));
    for (qsizetype i = 0; i < text.size() && clean.size() < kMaxStreamTitleLength; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            if (clean.size() + 2 > kMaxStreamTitleLength)
                break;
            clean.append(c);
            clean.append(text.at(++i));
            continue;
        }
        if (c.isSurrogate())
            continue;
        clean.append(c.category() == QChar::Other_Control ? QChar(u' ') : c);
    }
    return clean.simplified();
}

} // namespace tonebird
