#include "core/bridge/playbackfailure.h"

#include <QRegularExpression>

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace tonebird {

namespace {

// A detail is shown in a tooltip: this many characters at most.
constexpr qsizetype kMaxDetail = 300;

// What names a cause, looked for in a line (case-insensitive). The first
// that matches decides; an HTTP status is read separately.
struct Pattern {
    const char16_t *words;
    FailureCause cause;
};

constexpr std::array<Pattern, 16> kPatterns{{
    // The resolver (getaddrinfo's words, as the network layer passes them).
    {u"failed to resolve hostname", FailureCause::AddressNotFound},
    {u"name or service not known", FailureCause::AddressNotFound},
    {u"no address associated with hostname", FailureCause::AddressNotFound},
    {u"temporary failure in name resolution", FailureCause::AddressNotFound},
    // The connection.
    {u"connection refused", FailureCause::Refused},
    {u"timed out", FailureCause::TimedOut},
    {u"timeout", FailureCause::TimedOut},
    // The server's answer, without an "HTTP error NNN" of its own.
    {u"server returned", FailureCause::HttpError},
    // The sound output (before "no audio", which it contains).
    {u"audio output initialization failed", FailureCause::NoSoundDevice},
    {u"could not open/initialize audio device", FailureCause::NoSoundDevice},
    {u"no audio output", FailureCause::NoSoundDevice},
    // Opened, but nothing to hear.
    {u"no audio or video data played", FailureCause::NoAudio},
    {u"nothing to play", FailureCause::NoAudio},
    {u"unrecognized file format", FailureCause::NoAudio},
    {u"failed to recognize file format", FailureCause::NoAudio},
    {u"no audio", FailureCause::NoAudio},
}};

// "HTTP error 404 Not Found" (the network layer), "HTTP 503", "Server
// returned 404 Not Found": the status and its words.
const QRegularExpression &httpStatus()
{
    static const QRegularExpression re(uR"((?:\bhttp(?: error)?|server returned)\s+([1-5]\d\d)\b\s*([A-Za-z][A-Za-z '\-]{0,40})?)"_s,
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// One line, no control or format characters, bounded.
QString cleanDetail(QStringView text)
{
    QString clean;
    clean.reserve(qMin(text.size(), kMaxDetail));
    for (const QChar c : text) {
        if (clean.size() >= kMaxDetail)
            break;
        const QChar::Category category = c.category();
        if (category == QChar::Other_Format || c.isSurrogate())
            continue;
        clean.append(category == QChar::Other_Control || category == QChar::Separator_Line ||
                             category == QChar::Separator_Paragraph
                         ? QChar(u' ')
                         : c);
    }
    return clean.simplified();
}

FailureReason classifyText(const QString &text)
{
    const QRegularExpressionMatch http = httpStatus().match(text);
    if (http.hasMatch()) {
        const QString words = http.captured(2).trimmed();
        // The engine's proxy tells in its status words why it could not
        // reach a server: the resolver's or the connection's cause.
        if (http.captured(1) == u"502" || http.captured(1) == u"504") {
            for (const Pattern &p : kPatterns) {
                const bool reaching = p.cause == FailureCause::AddressNotFound || p.cause == FailureCause::Refused ||
                                      p.cause == FailureCause::TimedOut;
                if (reaching && words.contains(QStringView(p.words), Qt::CaseInsensitive))
                    return {p.cause, text};
            }
        }
        return {FailureCause::HttpError, words.isEmpty() ? u"HTTP "_s + http.captured(1)
                                                         : u"HTTP %1 %2"_s.arg(http.captured(1), words)};
    }
    for (const Pattern &p : kPatterns) {
        if (text.contains(QStringView(p.words), Qt::CaseInsensitive))
            return {p.cause, cleanDetail(text)};
    }
    return {};
}

} // namespace

FailureReason classifyEngineLine(QStringView module, QStringView text)
{
    const QString detail = cleanDetail(text);
    if (detail.isEmpty())
        return {};
    if (module == u"ao" || module.startsWith(u"ao/"))
        return {FailureCause::NoSoundDevice, detail};
    return classifyText(detail);
}

FailureReason classifyEngineError(QStringView error)
{
    const QString detail = cleanDetail(error);
    if (detail.isEmpty())
        return {};
    FailureReason reason = classifyText(detail);
    if (reason.cause == FailureCause::None)
        reason = {FailureCause::Unknown, detail};
    return reason;
}

} // namespace tonebird
