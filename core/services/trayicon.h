#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

namespace tonebird {

// The notification-area icon of the main window.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TrayIcon() override = default;

    static constexpr int kId = 0;

    // Adds the icon; false when no notification area is there to hold it.
    virtual bool add() = 0;
    virtual void remove() = 0;
    virtual bool isAdded() const = 0;
    virtual QString tip() const = 0;
    // Whether a notification area exists on this desktop now.
    virtual bool hostAvailable() const = 0;

signals:
    // A press on the icon: `buttons` is 1 for the left button, 2 for the right.
    void pressed(int buttons, QPoint globalPos);
    // A middle click on the icon.
    void middleClicked();
    // The wheel over the icon: `delta` in eighths of a degree, above zero
    // away from the user (up).
    void scrolled(int delta);
    // The notification area went away (false) or came back (true) while the
    // icon was wanted.
    void hostChanged(bool available);
};

} // namespace tonebird
