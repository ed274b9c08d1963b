#pragma once

#include "core/panel/mainstate.h"

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>

namespace tonebird {

// The controls of the main window a user presses.
enum class Control : quint8 {
    Play,
    Stop,
    VolumeUp,
    VolumeDown,
    DefaultList, // moren
    MyFavorites, // myshoucang
    Favorite,    // shoucang
    Minimise,    // min
    Close,       // clo
    Site,        // the title link
    PlayPause,   // Space: the core plays or stops, as its own state says
};
inline constexpr int kControlCount = static_cast<int>(Control::PlayPause) + 1;

// What the main window draws and where it hands its presses: the player's
// core in the same process, or its mirror in a window process.
class Panel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Panel() override = default;

    virtual const MainState &state() const = 0;
    // The station label's tooltip: what plays now.
    virtual QString stationToolTip() const = 0;

    virtual void press(Control control) = 0;
    // The add dialog's OK: checks and saves the station, telling the user;
    // `done` hears whether it was saved (the dialog then closes).
    virtual void addStation(const QString &name, const QString &address,
                            std::function<void(bool saved)> done) = 0;
    // A press on the window's bare background: 1 left, 2 right.
    virtual void backgroundPress(int buttons, QPoint globalPos) = 0;

signals:
    // The state or the tooltip changed: draw them anew.
    void changed();
};

} // namespace tonebird
