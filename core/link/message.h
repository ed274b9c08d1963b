#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tonebird {
struct MainState;
}

namespace tonebird::link {

// The link between the player process and its window process: frames of a
// 32-bit length and a payload, each payload one message of a fixed shape.
// Both ends open with Hello; a peer that speaks another version is left.

inline constexpr quint16 kVersion = 1;
// No frame is longer: the longest message (a page title with its page's
// address, or the panel's state) fits many times over.
inline constexpr qsizetype kMaxFrame = 64 * 1024;
// No text in a message is longer, in UTF-16 units.
inline constexpr qsizetype kMaxText = 8 * 1024;

enum class Kind : quint8 {
    Hello = 1, // text: "tonebird-link"; number: version

    // Player to window.
    State = 10,      // texts: caption, name, status, position, station tooltip,
                     // status tooltip;
                     // numbers: play shown, stop shown, volume bar width (twips)
    Navigate = 11,   // text: address
    PageVisible = 12, // number: 0 or 1
    Show = 13,       // -
    Hide = 14,       // number: 1 when a tray is there to come back from
    TrayHost = 15,   // number: 1 when the notification area is there
    Raise = 16,      // -
    AddDone = 17,    // number: 1 when the station was saved
    Unload = 18,     // -
    AllowFolder = 19, // text: a local folder pages may load from
    Taskbar = 20,    // number: 1 when the window keeps a taskbar entry (no tray)

    // Window to player.
    Press = 30,      // number: the control
    Title = 31,      // texts: title, page address
    Background = 32, // numbers: buttons, x, y
    AddStation = 33, // texts: name, address
    Modal = 34,      // number: 1 while a dialog of the window waits
    Placed = 35,     // numbers: x, y of the window
    WindowId = 36,   // number: the native id of the main window
    Closed = 37,     // - (the window manager closed the window)
};

struct Message {
    Kind kind = Kind::Hello;
    QList<QString> texts;
    QList<qint64> numbers;

    bool operator==(const Message &) const = default;
};

Message hello();
bool isHello(const Message &message);

// The frame of a message (length and payload); empty when the message does
// not have the shape of its kind or is too long.
QByteArray encode(const Message &message);

// The panel's state as the player sends it to its window (texts cut to
// kMaxText), and the window's copy of it made from such a message. The
// volume bar's width is bounded on the way in.
Message stateMessage(const MainState &state, const QString &stationToolTip);
void readState(const Message &message, MainState &state, QString &stationToolTip);

// Reads frames from a byte stream as they arrive.
class FrameReader {
public:
    enum class Status { NeedMore, Message, Refused, Broken };

    void feed(const QByteArray &bytes) { m_buffer.append(bytes); }
    // The next message. Refused: a whole frame whose payload is not a message
    // of a known kind and shape (skipped; the next frame is read after it).
    // Broken: a frame longer than kMaxFrame; nothing after it can be trusted.
    Status next(Message &out, QString *why = nullptr);

private:
    QByteArray m_buffer;
    bool m_broken = false;
};

// The payload of one frame, checked; nullopt (and `why`) when refused.
std::optional<Message> decodePayload(const QByteArray &payload, QString *why = nullptr);

} // namespace tonebird::link
