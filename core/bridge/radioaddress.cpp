#include "core/bridge/radioaddress.h"

#include "core/wholetext.h"

#include <QDir>
#include <QUrl>

#include <array>

namespace tonebird {

namespace {

constexpr std::array<const char16_t *, 6> kRadioSchemes{u"http", u"https", u"mms", u"mmsh", u"mmst", u"rtsp"};

// Controls, format characters (invisible, or turning text around), line and
// paragraph separators (a box or a page shows what follows on a line of its
// own) and halves of a surrogate pair: never part of an address.
bool hasControlCharacter(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        char32_t code = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            code = QChar::surrogateToUcs4(c, text.at(++i));
        if (isUnseenCharacter(code))
            return true;
    }
    return false;
}

// The URL with its path cleaned of "." and ".." steps, or an invalid URL.
QUrl normalised(const QString &address)
{
    QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    return url.adjusted(QUrl::NormalizePathSegments | QUrl::RemoveFragment);
}

} // namespace

QStringList radioSchemes()
{
    QStringList out;
    for (const char16_t *s : kRadioSchemes)
        out.append(QString::fromUtf16(s));
    return out;
}

QString radioSchemeOf(const QString &address)
{
    // The scheme as written, before the first colon: "http" and nothing that
    // only looks like it ("http" inside "lavf://http://...").
    const qsizetype colon = address.indexOf(u':');
    if (colon <= 0 || address.mid(colon, 3) != u"://")
        return {};
    const QString scheme = address.left(colon);
    for (const char16_t *s : kRadioSchemes) {
        if (scheme.compare(QStringView(s), Qt::CaseInsensitive) == 0)
            return scheme;
    }
    return {};
}

bool isRadioAddress(const QString &address)
{
    if (address.isEmpty() || address.size() > kMaxAddressLength || hasControlCharacter(address))
        return false;
    if (radioSchemeOf(address).isEmpty())
        return false;
    const QUrl url(address, QUrl::TolerantMode);
    return url.isValid() && !url.host().isEmpty();
}

bool isOurPage(const QString &pageAddress, const QString &siteRoot, const QString &favoritesPath)
{
    if (pageAddress.isEmpty())
        return false;
    const QUrl page = normalised(pageAddress);
    if (!page.isValid())
        return false;

    if (!favoritesPath.isEmpty() && page.isLocalFile() &&
        QDir::cleanPath(page.toLocalFile()) == QDir::cleanPath(favoritesPath))
        return true;

    const QUrl root = normalised(siteRoot);
    if (!root.isValid() || root.scheme().isEmpty())
        return false;
    if (page.scheme().compare(root.scheme(), Qt::CaseInsensitive) != 0 ||
        page.host().compare(root.host(), Qt::CaseInsensitive) != 0 ||
        page.port(-1) != root.port(-1) || page.userInfo() != root.userInfo())
        return false;
    // Below the root's path, at a folder boundary: "/site/x" is under "/site",
    // "/site2/x" is not.
    QString rootPath = root.path(QUrl::FullyDecoded);
    if (!rootPath.endsWith(u'/'))
        rootPath += u'/';
    const QString pagePath = page.path(QUrl::FullyDecoded);
    return pagePath.startsWith(rootPath) && !pagePath.contains(u"/../");
}

} // namespace tonebird
