#pragma once

#include <QObject>
#include <QString>

namespace tonebird {

// Message-box styles and answers the windows use.
enum class BoxStyle { Ok = 0, OkCancel = 1, YesNo = 4, Warning = 48, Information = 64 };
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;
// The answers of a YesNo box (whose default button is Yes).
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

// Modal message boxes, the open-site command and the raise of the main window:
// the few desktop services the handlers call.
class Desktop {
public:
    virtual ~Desktop() = default;

    // Shows a modal box over the main window; returns kAnswerOk or
    // kAnswerCancel, for a YesNo box kAnswerYes or kAnswerNo.
    virtual int messageBox(const QString &text, const QString &title, BoxStyle style) = 0;
    // Opens the maker's site in the user's browser; never waits.
    virtual void openSite() = 0;
    // Raises and activates the main window without moving or resizing it.
    virtual void putNotTopmost() = 0;
    // A modal box or dialog waits for the user now: what a page asks waits
    // until it closes.
    virtual bool boxOpen() const { return false; }
    // A window of the player (a dialog, the about box, the song history)
    // opens over the main window, whole on its screen, each time it shows;
    // `window` is a widget.
    virtual void openOverWindow(QObject &window) { Q_UNUSED(window); }
};

} // namespace tonebird
