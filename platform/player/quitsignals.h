#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

namespace tonebird {

// Turns SIGTERM and SIGINT into a Qt signal delivered by the event loop, so
// that they end the program as its own quit command does: whatever runs on
// the UI thread (a save of the favorites page) finishes first. The handler
// only writes the signal's number into a socket pair; the rest happens on the
// thread that made the object. One object at a time; the handlers it
// replaced come back when it goes.
class QuitSignals final : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

    // False when the handlers could not be set (another object holds them,
    // or the system refused): the signals then act as they did before.
    bool isActive() const { return m_active; }

signals:
    // SIGTERM or SIGINT arrived; once per signal.
    void quitRequested(int signalNumber);

private:
    void readSignals();

    bool m_active = false;
    int m_fds[2] = {-1, -1}; // [0] read by us, [1] written by the handler
    QSocketNotifier *m_notifier = nullptr;
    struct sigaction m_previous[2] = {};
};

} // namespace tonebird
