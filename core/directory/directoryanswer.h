#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <random>

namespace tonebird {

// The bounds put on every answer of the station directory: it is outside
// input like a page.
inline constexpr qsizetype kMaxDirectoryAnswerBytes = 1024 * 1024;
inline constexpr int kMaxDirectoryEntriesRead = 500;
// UTF-16 units of one text field at most; a longer one counts as missing.
inline constexpr qsizetype kMaxDirectoryText = 1024;
// Results asked for by a name search.
inline constexpr int kDirectorySearchLimit = 20;
// The whole time one lookup may take, every server tried included.
inline constexpr int kDirectoryLookupMs = 8000;

// One station of the directory, as far as the player uses it. Addresses
// that are not radio addresses (or that `addressAllowed` refused) are empty.
struct DirectoryEntry {
    QString uuid;        // lower-case hex with dashes, or ""
    QString name;        // trimmed; "" when longer than kMaxDirectoryText
    QString url;         // the address the station gave
    QString urlResolved; // the one its playlist leads to
    QString countryCode; // two upper-case letters, or ""
    bool lastCheckOk = false;

    friend bool operator==(const DirectoryEntry &, const DirectoryEntry &) = default;
};

// Decides whether an address from the directory may ever be played (beside
// being a radio address): the platform adds that a directory on the
// internet does not name addresses inside this machine or its network.
using AddressFilter = std::function<bool(const QString &address)>;

// The stations of an answer (a JSON array of objects). Each entry is
// converted on its own: one that is not an object or whose fields have the
// wrong types is skipped, the rest stay. Only the first
// kMaxDirectoryEntriesRead are read. nullopt when the answer is not an array
// at all or is larger than kMaxDirectoryAnswerBytes.
std::optional<QList<DirectoryEntry>> parseDirectoryAnswer(const QByteArray &body,
                                                          const AddressFilter &addressAllowed = {});

// The station that failed: its name as the user knows it, its address, and
// what the catalogue knows of it.
struct FailedStation {
    QString name;
    QString address;
    QString uuid;        // "" when unknown
    QString countryCode; // "" when unknown
};

// A new address for a failed station.
struct Healing {
    QString address;
    QString uuid; // the directory's entry, for its click; may be ""
};

// The entry that heals `failed`: one whose check passed, with the same name
// (trimmed, letter case aside) or the same uuid, the same country where both
// are known, and an address other than the failed one that `usable` accepts;
// its resolved address is preferred to the one it gave. The directory's own
// order decides between several. nullopt for none.
std::optional<Healing> chooseHealing(const QList<DirectoryEntry> &entries, const FailedStation &failed,
                                     const std::function<bool(const QString &)> &usable);

// The path and query that look `failed` up: by uuid when it has one, else by
// its exact name among the working stations.
QString directoryLookupPath(const FailedStation &failed);
// The click of a station started from the directory.
QString directoryClickPath(const QString &uuid);
// True for a uuid as the directory writes them (36 characters of hex and dashes).
bool isDirectoryUuid(const QString &uuid);

// The directory servers a setting or the environment names: addresses
// separated by white space, each http or https with a host, without a final
// slash, in their order; what is not such an address is dropped.
QStringList directoryBases(const QString &setting);

// The servers found in DNS, in a random order (each user asks a different
// one first), duplicates dropped.
QStringList shuffledServers(QStringList names, std::mt19937 &random);

// Clicks go once a day per station. The memory is a list of "uuid date"
// items (ISO dates); `remembered` gets the list to keep, without the days
// that are over. True when a click for `uuid` is due today.
bool clickDue(const QString &uuid, const QDate &today, const QStringList &memory, QStringList *remembered);

} // namespace tonebird
