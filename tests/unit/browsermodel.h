#pragma once

// A small, independent model of what a browser makes of one favorites item
// line: the onclick attribute values (unquoted, so they end at white space or
// '>'), HTML character references decoded, then the script string literal
// that the handler assigns to document.title. Used by the unit tests and the
// fuzzers to check the escaping from the reader's side, not the writer's.

#include <QString>
#include <QStringList>

#include <optional>

namespace tonebird::testing {

inline bool isHtmlSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\f' || u == u'\r';
}

// Decodes the character references the writer may use; anything else that
// starts with '&' is kept as it is (as a browser does with an unknown name).
inline QString decodeHtml(const QString &s)
{
    QString out;
    qsizetype i = 0;
    while (i < s.size()) {
        if (s.at(i) != u'&') {
            out += s.at(i++);
            continue;
        }
        const qsizetype semi = s.indexOf(u';', i);
        if (semi < 0) {
            out += s.at(i++);
            continue;
        }
        const QString ref = s.mid(i + 1, semi - i - 1);
        std::optional<char32_t> cp;
        if (ref == u"amp")
            cp = U'&';
        else if (ref == u"lt")
            cp = U'<';
        else if (ref == u"gt")
            cp = U'>';
        else if (ref == u"quot")
            cp = U'"';
        else if (ref == u"apos")
            cp = U'\'';
        else if (ref.startsWith(u'#')) {
            bool ok = false;
            const uint v = ref.startsWith(u"#x") || ref.startsWith(u"#X") ? ref.mid(2).toUInt(&ok, 16)
                                                                         : ref.mid(1).toUInt(&ok, 10);
            if (ok && v <= 0x10FFFF)
                cp = static_cast<char32_t>(v);
        }
        if (!cp) {
            out += s.at(i++);
            continue;
        }
        const char32_t c = *cp;
        out += QString::fromUcs4(&c, 1);
        i = semi + 1;
    }
    return out;
}

// The value of a double-quoted script string literal at the start of `s`;
// `rest` gets what follows the closing quote. Nothing when it is not one.
inline std::optional<QString> decodeScriptString(const QString &s, QString *rest)
{
    if (!s.startsWith(u'"'))
        return std::nullopt;
    QString out;
    qsizetype i = 1;
    while (i < s.size()) {
        const QChar c = s.at(i);
        if (c == u'"') {
            if (rest)
                *rest = s.mid(i + 1);
            return out;
        }
        if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029))
            return std::nullopt; // a line terminator ends the script with an error
        if (c != u'\\') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 >= s.size())
            return std::nullopt;
        const QChar e = s.at(i + 1);
        i += 2;
        switch (e.unicode()) {
        case u'n': out += u'\n'; break;
        case u'r': out += u'\r'; break;
        case u't': out += u'\t'; break;
        case u'b': out += u'\b'; break;
        case u'f': out += u'\f'; break;
        case u'v': out += u'\v'; break;
        case u'0': out += QChar(0); break;
        case u'x':
        case u'u': {
            const qsizetype len = e == u'x' ? 2 : 4;
            bool ok = false;
            const uint v = s.mid(i, len).toUInt(&ok, 16);
            if (!ok || s.mid(i, len).size() != len)
                return std::nullopt;
            out += QChar(static_cast<char16_t>(v));
            i += len;
            break;
        }
        default:
            out += e;
        }
    }
    return std::nullopt;
}

struct ItemLineView {
    QStringList titles; // what each onclick handler sets document.title to
    QString linkText;   // the text of the first link, as shown
};

// Reads an item line as a browser would; nothing when a handler would not
// set a title (the attribute was cut short, the script is broken, ...).
inline std::optional<ItemLineView> readItemLine(const QString &line)
{
    static const QString kOnclick = QStringLiteral("onclick=");
    static const QString kAssign = QStringLiteral("VBScript:document.title=");
    ItemLineView view;
    qsizetype from = 0;
    qsizetype firstValueEnd = -1;
    while (true) {
        const qsizetype at = line.indexOf(kOnclick, from);
        if (at < 0)
            break;
        const qsizetype begin = at + kOnclick.size();
        qsizetype end = begin;
        while (end < line.size() && !isHtmlSpace(line.at(end)) && line.at(end) != u'>')
            ++end;
        if (firstValueEnd < 0)
            firstValueEnd = end;
        const QString script = decodeHtml(line.mid(begin, end - begin));
        if (!script.startsWith(kAssign))
            return std::nullopt;
        QString rest;
        const std::optional<QString> title = decodeScriptString(script.mid(kAssign.size()), &rest);
        if (!title || !rest.isEmpty())
            return std::nullopt;
        view.titles.append(*title);
        from = end;
    }
    if (firstValueEnd < 0 || firstValueEnd >= line.size() || line.at(firstValueEnd) != u'>')
        return std::nullopt;
    const qsizetype textEnd = line.indexOf(QStringLiteral("</a>"), firstValueEnd);
    if (textEnd < 0)
        return std::nullopt;
    view.linkText = decodeHtml(line.mid(firstValueEnd + 1, textEnd - firstValueEnd - 1));
    return view;
}

} // namespace tonebird::testing
