#pragma once

#include <QObject>

class QLocalServer;

namespace tonebird {

// One running player per user. The first start listens on a local socket in
// the user's runtime folder; a later start asks it to show its window.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString &name, QObject *parent = nullptr);

    // True when this process is the one that runs.
    bool becomePrimary();
    // From a later start: asks the running one to show itself.
    bool signalPrimary();

signals:
    void activationRequested();

private:
    QString m_name;
    QLocalServer *m_server = nullptr;
};

} // namespace tonebird
