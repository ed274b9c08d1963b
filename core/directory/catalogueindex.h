#pragma once

#include <QHash>
#include <QString>

namespace tonebird {

// What the bundled catalogue knows of a station beyond its name and address.
struct CatalogueFacts {
    QString uuid;        // the directory's stationuuid, or ""
    QString countryCode; // two upper-case letters, or ""
};

// The bundled catalogue's list of stations (data/stations.json of the local
// site), read once, when first asked, and bounded: a missing, damaged or
// oversized file knows nothing, which only means that stations are looked
// up by name.
class CatalogueIndex {
public:
    static constexpr qint64 kMaxFileBytes = 2 * 1024 * 1024;
    static constexpr int kMaxStations = 5000;

    // `path`: the file ("" for none).
    explicit CatalogueIndex(QString path) : m_path(std::move(path)) {}

    // The facts of the station at `address`, else of one called `name`.
    CatalogueFacts find(const QString &address, const QString &name);

    // The same, from the text of such a file (for the tests, and the reader).
    void load(const QByteArray &json);

private:
    QString m_path;
    bool m_loaded = false;
    QHash<QString, CatalogueFacts> m_byAddress;
    QHash<QString, CatalogueFacts> m_byName;
};

} // namespace tonebird
