/*
 * Builds two lookup tables from the bundled catalogue's JSON text, one keyed by stream address and
 * one by trimmed, case-folded name. They are filled on the first find and never read again from
 * disk. load clears both tables and marks them loaded before any check, so an oversized,
 * unreadable or empty file leaves the tables empty and is not retried.
 */
#include "core/directory/catalogueindex.h"

#include "core/directory/directoryanswer.h"
#include "core/logging.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace tonebird {

namespace {

// Names match after trimming and Unicode case folding, so " Radio One" and "radio one" share a
// key.
QString nameKey(const QString &name)
{
    return name.trimmed().toCaseFolded();
}

} // namespace

void CatalogueIndex::load(const QByteArray &json)
{
    m_loaded = true;
    m_byAddress.clear();
    m_byName.clear();
    if (json.size() > kMaxFileBytes)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(json);
    const QJsonArray groups = document.object().value(u"groups").toArray();
    // seen counts every station of every group, kept or not; the 5001st ends the load, and what
    // came before it stays.
    int seen = 0;
    for (const QJsonValue &group : groups) {
        for (const QJsonValue &value : group.toObject().value(u"stations").toArray()) {
            if (++seen > kMaxStations)
                return;
            const QJsonObject station = value.toObject();
            CatalogueFacts facts;
            const QString uuid = station.value(u"stationuuid").toString().trimmed().toLower();
            if (isDirectoryUuid(uuid))
                facts.uuid = uuid;
            const QString country = station.value(u"countrycode").toString().trimmed().toUpper();
            if (country.size() == 2 &&
                std::all_of(country.begin(), country.end(), [](QChar c) { return c >= u'A' && c <= u'Z'; }))
                facts.countryCode = country;
            // A station with neither a valid uuid nor a country adds nothing to either table.
            if (facts.uuid.isEmpty() && facts.countryCode.isEmpty())
                continue;
            const QString url = station.value(u"url").toString();
            const QString name = station.value(u"name").toString();
            // QHash::insert replaces, so a later station with the same address or name wins over
            // an earlier one.
            if (!url.isEmpty() && url.size() <= 2048)
                m_byAddress.insert(url, facts);
            if (!name.trimmed().isEmpty() && name.size() <= 256)
                m_byName.insert(nameKey(name), facts);
        }
    }
}

CatalogueFacts CatalogueIndex::find(const QString &address, const QString &name)
{
    if (!m_loaded) {
        QByteArray json;
        QFile file(m_path);
        // Only a regular file of a sane size is opened (never a FIFO).
        if (!m_path.isEmpty() && QFileInfo(m_path).isFile() && QFileInfo(m_path).size() <= kMaxFileBytes &&
            file.open(QIODevice::ReadOnly))
            json = file.read(kMaxFileBytes + 1);
        load(json);
        qCDebug(lcDirectory) << "catalogue facts for" << m_byAddress.size() << "stations from" << m_path;
    }
    // A match by address wins; otherwise the name lookup gives default, empty facts when nothing
    // matches.
    if (const auto it = m_byAddress.constFind(address); it != m_byAddress.constEnd())
        return *it;
    return m_byName.value(nameKey(name));
}

} // namespace tonebird
