/*
 * Turns the station directory's JSON answers into bounded entries, and picks from them a new
 * address for a station that failed. Alongside, it builds the lookup and click paths, the list of
 * directory servers, and the once-a-day click memory. parseDirectoryAnswer feeds chooseHealing;
 * every text field is length-checked before use, and addresses pass isRadioAddress and the
 * optional filter. An empty filter or usable function accepts everything.
 */
#include "core/directory/directoryanswer.h"

#include "core/bridge/radioaddress.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace tonebird {

namespace {

// A text field, trimmed; "" for one that is not text or is longer than any
// of ours (cut short, "Name" and five thousand blanks would become "Name").
QString boundedText(const QJsonValue &value)
{
    if (!value.isString() || value.toString().size() > kMaxDirectoryText)
        return {};
    return value.toString().trimmed();
}

QString address(const QJsonValue &value, const AddressFilter &addressAllowed)
{
    // The length is checked before trimming, so padding cannot hide an overlong address.
    const QString text = value.isString() && value.toString().size() <= kMaxAddressLength
                             ? value.toString().trimmed()
                             : QString();
    if (!isRadioAddress(text) || (addressAllowed && !addressAllowed(text)))
        return {};
    return text;
}

// Only JSON true or the number exactly 1 count as passed; 0, "1" or a missing field count as
// failed.
bool checkPassed(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    return value.isDouble() && value.toDouble() == 1.0;
}

QString countryCode(const QJsonValue &value)
{
    const QString code = boundedText(value).toUpper();
    // For example, "de" becomes "DE" and is kept, while "DEU" or "D1" become "".
    if (code.size() != 2 || !std::all_of(code.begin(), code.end(), [](QChar c) {
            return c >= u'A' && c <= u'Z';
        }))
        return {};
    return code;
}

std::optional<DirectoryEntry> toEntry(const QJsonValue &value, const AddressFilter &addressAllowed)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject station = value.toObject();
    DirectoryEntry entry;
    const QString uuid = boundedText(station.value(u"stationuuid")).toLower();
    // The uuid is lower-cased before it is checked, so a stored uuid is always lower-case.
    entry.uuid = isDirectoryUuid(uuid) ? uuid : QString();
    entry.name = boundedText(station.value(u"name"));
    entry.url = address(station.value(u"url"), addressAllowed);
    entry.urlResolved = address(station.value(u"url_resolved"), addressAllowed);
    entry.countryCode = countryCode(station.value(u"countrycode"));
    entry.lastCheckOk = checkPassed(station.value(u"lastcheckok"));
    // An entry with no usable address is still kept; only one with neither a name nor a uuid goes.
    if (entry.name.isEmpty() && entry.uuid.isEmpty())
        return std::nullopt;
    return entry;
}

bool sameName(const QString &a, const QString &b)
{
    // An empty or blank name never matches, so two nameless stations do not count as the same.
    return !a.trimmed().isEmpty() && a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<QList<DirectoryEntry>> parseDirectoryAnswer(const QByteArray &body,
                                                          const AddressFilter &addressAllowed)
{
    if (body.size() > kMaxDirectoryAnswerBytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A parse error or a top-level object gives nullopt; an empty array gives an empty list.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const QJsonArray stations = document.array();
    QList<DirectoryEntry> entries;
    // Only the first 500 elements are looked at, however many of them are skipped.
    const qsizetype read = std::min<qsizetype>(stations.size(), kMaxDirectoryEntriesRead);
    for (qsizetype i = 0; i < read; ++i) {
        if (std::optional<DirectoryEntry> entry = toEntry(stations.at(i), addressAllowed))
            entries.append(std::move(*entry));
    }
    return entries;
}

std::optional<Healing> chooseHealing(const QList<DirectoryEntry> &entries, const FailedStation &failed,
                                     const std::function<bool(const QString &)> &usable)
{
    for (const DirectoryEntry &entry : entries) {
        if (!entry.lastCheckOk)
            continue;
        // The failed uuid is lower-cased to compare with the entry's, which toEntry already
        // lower-cased.
        const bool sameStation = sameName(entry.name, failed.name) ||
                                 (!failed.uuid.isEmpty() && entry.uuid == failed.uuid.toLower());
        if (!sameStation)
            continue;
        // Country only rules an entry out when both sides know it.
        if (!failed.countryCode.isEmpty() && !entry.countryCode.isEmpty() &&
            entry.countryCode != failed.countryCode.toUpper())
            continue;
        // The resolved address is tried first, then the given one of the same entry, before the
        // next entry.
        for (const QString &candidate : {entry.urlResolved, entry.url}) {
            if (candidate.isEmpty() || candidate == failed.address || (usable && !usable(candidate)))
                continue;
            return Healing{candidate, entry.uuid};
        }
    }
    return std::nullopt;
}

bool isDirectoryUuid(const QString &uuid)
{
    // Compiled once; hex of either case matches, though callers lower-case before storing or
    // building paths.
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return form.match(uuid).hasMatch();
}

QString directoryLookupPath(const FailedStation &failed)
{
    if (isDirectoryUuid(failed.uuid))
        return QStringLiteral("/json/stations/byuuid/") + failed.uuid.toLower();
    // The name is percent-encoded, so "Radio 1" is sent as "Radio%201".
    return QStringLiteral("/json/stations/search?name=")
        + QString::fromLatin1(QUrl::toPercentEncoding(failed.name.trimmed()))
        + QStringLiteral("&nameExact=true&hidebroken=true&limit=") + QString::number(kDirectorySearchLimit);
}

QString directoryClickPath(const QString &uuid)
{
    // A malformed uuid gives "", so there is no path to click.
    return isDirectoryUuid(uuid) ? QStringLiteral("/json/url/") + uuid.toLower() : QString();
}

QStringList directoryBases(const QString &setting)
{
    QStringList bases;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (QString base : setting.split(blanks, Qt::SkipEmptyParts)) {
        const QUrl url(base, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https") ||
            url.hasQuery() || url.hasFragment())
            continue;
        while (base.endsWith(u'/'))
            base.chop(1);
        if (!bases.contains(base))
            bases.append(base);
    }
    return bases;
}

QStringList shuffledServers(QStringList names, std::mt19937 &random)
{
    // Duplicates and empty names go before shuffling; the caller's generator decides the order.
    names.removeDuplicates();
    names.removeAll(QString());
    std::shuffle(names.begin(), names.end(), random);
    return names;
}

bool clickDue(const QString &uuid, const QDate &today, const QStringList &memory, QStringList *remembered)
{
    const QString day = today.toString(Qt::ISODate);
    QStringList kept;
    bool clickedToday = false;
    for (const QString &item : memory) {
        // For example, an item for yesterday is dropped and today's click is added, so a click is
        // due once more on each new day.
        const QStringList parts = item.split(u' ');
        // Only today's clicks matter; the rest (and anything unreadable) go.
        if (parts.size() != 2 || parts.at(1) != day || !isDirectoryUuid(parts.at(0)))
            continue;
        kept.append(item);
        if (parts.at(0) == uuid.toLower())
            clickedToday = true;
    }
    // A malformed uuid is never due and never recorded.
    const bool due = isDirectoryUuid(uuid) && !clickedToday;
    if (due)
        kept.append(uuid.toLower() + u' ' + day);
    // remembered may be null when only the answer is wanted.
    if (remembered)
        *remembered = kept;
    return due;
}

} // namespace tonebird
