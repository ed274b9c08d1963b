#pragma once

#include "core/services/stationdirectory.h"
#include "core/settings/settings.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <random>

class QNetworkReply;

namespace tonebird {

// The station directory over the network. Its servers: the addresses the
// environment variable TONEBIRD_DIRECTORY_URL or the setting
// "directory/servers" names (several, separated by blanks, tried in their
// order), else the directory's servers found in DNS (the SRV record
// _api._tcp.radio-browser.info, else the addresses of
// all.api.radio-browser.info and their names), shuffled. A server that
// cannot be reached, answers with an error or with garbage makes way for
// the next. Every answer is bounded in size, entries and time. The
// addresses a directory on the internet names are resolved (without
// blocking) and judged before they are offered: one whose host leads into
// this machine or its network, or does not resolve, counts as missing.
class DirectoryClient final : public StationDirectory {
    Q_OBJECT
public:
    static constexpr char kEnvironmentVariable[] = "TONEBIRD_DIRECTORY_URL";
    // How long one server may stay silent before the next is asked.
    static constexpr int kServerSilenceMs = 4000;

    // `settings`: where the servers may be set (settings::kDirectoryServers).
    explicit DirectoryClient(SettingsFile settings, QObject *parent = nullptr);
    ~DirectoryClient() override;

    void lookup(const QString &path, std::function<void(const DirectoryResult &)> done) override;
    void cancel() override;
    void notify(const QString &server, const QString &path) override;

    // The servers set by the environment or the setting; empty for DNS.
    QStringList configuredServers() const;

private:
    struct Lookup;

    void findServers(quint64 id);
    void reverseLookups(quint64 id, const QStringList &addresses);
    void serversFound(quint64 id, const QStringList &bases);
    void tryNext();
    void replyFinished(QNetworkReply *reply);
    void answered(const QString &server, QList<DirectoryEntry> entries);
    void finish(DirectoryResult result);
    QNetworkRequest request(const QString &url) const;

    SettingsFile m_settings;
    QNetworkAccessManager m_network;
    std::unique_ptr<Lookup> m_lookup;
    quint64 m_nextId = 1;
    QStringList m_found; // servers found in DNS, kept for the program's life
    std::mt19937 m_random;
    QTimer m_deadline;
};

} // namespace tonebird
