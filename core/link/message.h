#pragma once

#include "core/panel/panel.h"

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>
#include <variant>

namespace tonebird {
struct MainState;
}

namespace tonebird::link {

// The link between the player process and its window process: frames of a
// 32-bit length and a payload, each payload one message of a fixed shape.
// Both ends open with Hello; a peer that speaks another version is left.

inline constexpr quint16 kVersion = 2;
// No frame is longer: the longest message (a page title with its page's
// address, or the panel's state) fits many times over.
inline constexpr qsizetype kMaxFrame = 64 * 1024;
// No text in a message is longer, in UTF-16 units.
inline constexpr qsizetype kMaxText = 8 * 1024;
// Screen coordinates a message may carry.
inline constexpr int kMaxCoordinate = 100000;
// The largest window a message may describe, each way.
inline constexpr int kMaxWindowSide = 32768;

enum class Kind : quint8 {
    Hello = 1,

    // Player to window.
    State = 10,
    Navigate = 11,
    PageVisible = 12,
    Show = 13,
    Hide = 14,
    TrayHost = 15,
    Raise = 16,
    AddDone = 17,
    Unload = 18,
    AllowFolder = 19,
    Taskbar = 20,
    Preload = 21,

    // Window to player.
    Press = 30,
    Title = 31,
    Background = 32,
    AddStation = 33,
    Modal = 34,
    Placed = 35,
    WindowId = 36,
    Closed = 37,
};

// True for the kinds a window process sends (the rest the player sends;
// Hello both).
bool sentByWindow(Kind kind);

// A message as it crosses: its kind, its texts and its numbers. Only the
// typed messages below make them; only their decode reads them.
struct Message {
    Kind kind = Kind::Hello;
    QList<QString> texts;
    QList<qint64> numbers;

    bool operator==(const Message &) const = default;
};

// One struct per kind. Each has one encode (`message()`) and one decode
// (`from()`, nullopt when the message is not of its kind, not of its shape,
// or carries a value out of range). Texts are cut to kMaxText on the way out.

struct HelloMessage {
    static constexpr Kind kKind = Kind::Hello;
    QString word;
    qint64 version = 0;
    Message message() const;
    static std::optional<HelloMessage> from(const Message &m);
};

// Player to window.

// The panel as the window draws it.
struct StateMessage {
    static constexpr Kind kKind = Kind::State;
    QString caption;
    QString name;   // the station's name
    QString song;   // the station label: the name and what plays
    QString status; // the status label
    QString position;
    QString stationToolTip;
    QString statusToolTip;
    bool playShown = true;
    bool stopShown = false;
    qint64 volumeWidth = 0; // twips, bounded on the way in
    Message message() const;
    static std::optional<StateMessage> from(const Message &m);

    static StateMessage of(const MainState &state, const QString &stationToolTip);
    // Into the window's copy of the panel.
    void applyTo(MainState &state, QString &stationToolTipOut) const;
    bool operator==(const StateMessage &) const = default;
};
struct NavigateMessage {
    static constexpr Kind kKind = Kind::Navigate;
    QString address;
    Message message() const;
    static std::optional<NavigateMessage> from(const Message &m);
};
// A page the window may load out of sight now, so that a later Navigate to
// the same address shows it at once.
struct PreloadMessage {
    static constexpr Kind kKind = Kind::Preload;
    QString address;
    Message message() const;
    static std::optional<PreloadMessage> from(const Message &m);
};
struct PageVisibleMessage {
    static constexpr Kind kKind = Kind::PageVisible;
    bool visible = false;
    Message message() const;
    static std::optional<PageVisibleMessage> from(const Message &m);
};
struct ShowMessage {
    static constexpr Kind kKind = Kind::Show;
    Message message() const;
    static std::optional<ShowMessage> from(const Message &m);
};
struct HideMessage {
    static constexpr Kind kKind = Kind::Hide;
    bool trayThere = false; // a tray is there to come back from
    Message message() const;
    static std::optional<HideMessage> from(const Message &m);
};
struct TrayHostMessage {
    static constexpr Kind kKind = Kind::TrayHost;
    bool available = false; // the notification area is there
    Message message() const;
    static std::optional<TrayHostMessage> from(const Message &m);
};
struct RaiseMessage {
    static constexpr Kind kKind = Kind::Raise;
    Message message() const;
    static std::optional<RaiseMessage> from(const Message &m);
};
struct AddDoneMessage {
    static constexpr Kind kKind = Kind::AddDone;
    bool saved = false;
    Message message() const;
    static std::optional<AddDoneMessage> from(const Message &m);
};
struct UnloadMessage {
    static constexpr Kind kKind = Kind::Unload;
    Message message() const;
    static std::optional<UnloadMessage> from(const Message &m);
};
// A local folder pages may load from.
struct AllowFolderMessage {
    static constexpr Kind kKind = Kind::AllowFolder;
    QString folder;
    Message message() const;
    static std::optional<AllowFolderMessage> from(const Message &m);
};
// Whether the window keeps a taskbar entry (no tray to come back from).
struct TaskbarMessage {
    static constexpr Kind kKind = Kind::Taskbar;
    bool keep = false;
    Message message() const;
    static std::optional<TaskbarMessage> from(const Message &m);
};

// Window to player.

struct PressMessage {
    static constexpr Kind kKind = Kind::Press;
    Control control = Control::Play;
    Message message() const;
    static std::optional<PressMessage> from(const Message &m);
};
// A title a page set, and the address of that page.
struct TitleMessage {
    static constexpr Kind kKind = Kind::Title;
    QString title;
    QString pageAddress;
    Message message() const;
    static std::optional<TitleMessage> from(const Message &m);
};
// A press on the window's bare background: 1 left, 2 right, at a screen point.
struct BackgroundMessage {
    static constexpr Kind kKind = Kind::Background;
    int buttons = 1;
    QPoint at;
    Message message() const;
    static std::optional<BackgroundMessage> from(const Message &m);
};
// The add dialog's OK.
struct AddStationMessage {
    static constexpr Kind kKind = Kind::AddStation;
    QString name;
    QString address;
    Message message() const;
    static std::optional<AddStationMessage> from(const Message &m);
};
// A dialog of the window waits (or no longer does).
struct ModalMessage {
    static constexpr Kind kKind = Kind::Modal;
    bool open = false;
    Message message() const;
    static std::optional<ModalMessage> from(const Message &m);
};
// Where the window stands on the screen (its frame, as the window manager
// placed it) and whether it is shown; said when it shows, hides and after
// it moved. Its corner is bounded to kMaxCoordinate; a size of nothing or
// beyond kMaxWindowSide, or a flag other than 0 and 1, is refused.
struct PlacedMessage {
    static constexpr Kind kKind = Kind::Placed;
    QRect frame;
    bool shown = true;
    Message message() const;
    static std::optional<PlacedMessage> from(const Message &m);
};
// The native id of the main window, said each time it shows.
struct WindowIdMessage {
    static constexpr Kind kKind = Kind::WindowId;
    quint64 id = 0;
    Message message() const;
    static std::optional<WindowIdMessage> from(const Message &m);
};
// The window manager closed the window.
struct ClosedMessage {
    static constexpr Kind kKind = Kind::Closed;
    Message message() const;
    static std::optional<ClosedMessage> from(const Message &m);
};

using ToWindow = std::variant<StateMessage, NavigateMessage, PageVisibleMessage, ShowMessage, HideMessage,
                              TrayHostMessage, RaiseMessage, AddDoneMessage, UnloadMessage, AllowFolderMessage,
                              TaskbarMessage, PreloadMessage>;
using ToPlayer = std::variant<PressMessage, TitleMessage, BackgroundMessage, AddStationMessage, ModalMessage,
                              PlacedMessage, WindowIdMessage, ClosedMessage>;

// The handlers of std::visit over one of those, one lambda per kind.
template <class... Handlers> struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

// The typed message a message of the player (or of the window) is;
// nullopt for anything else.
std::optional<ToWindow> decodeToWindow(const Message &m);
std::optional<ToPlayer> decodeToPlayer(const Message &m);

Message hello();
bool isHello(const Message &message);

// The frame of a message (length and payload); empty when the message does
// not have the shape of its kind or is too long.
QByteArray encode(const Message &message);
template <typename Typed>
    requires requires(const Typed &t) { t.message(); }
QByteArray encode(const Typed &typed)
{
    return encode(typed.message());
}

// Reads frames from a byte stream as they arrive.
class FrameReader {
public:
    enum class Status { NeedMore, Message, Refused, Broken };

    void feed(const QByteArray &bytes) { m_buffer.append(bytes); }
    // Bytes fed and not yet read as frames.
    qsizetype buffered() const { return m_buffer.size(); }
    // The next message. Refused: a whole frame whose payload is not a message
    // of a known kind, shape and range (skipped; the next frame is read
    // after it). Broken: a frame longer than kMaxFrame; nothing after it can
    // be trusted.
    Status next(Message &out, QString *why = nullptr);

private:
    QByteArray m_buffer;
    bool m_broken = false;
};

// The payload of one frame, checked; nullopt (and `why`) when refused.
std::optional<Message> decodePayload(const QByteArray &payload, QString *why = nullptr);

} // namespace tonebird::link
