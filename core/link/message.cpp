/*
 * Builds, frames and checks the messages of the link between the player side and the window side.
 * Every kind has a fixed count of texts and numbers in kShapes; each typed message's message()
 * builds a Message with its texts cut to kMaxText, and its from() reads the fields back in the
 * same order through Fields, refusing a wrong kind, shape or out-of-range value. encode writes a
 * 4-byte big-endian length and then a QDataStream payload. FrameReader::next splits buffered bytes
 * into frames, and decodePayload rebuilds each Message and runs it through the typed decodes so
 * only values those accept get through.
 */
#include "core/link/message.h"

#include "core/panel/mainstate.h"
#include "core/wholetext.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>

namespace tonebird::link {

namespace {

// isHello needs this word and kVersion both to match.
const QString kHelloWord = QStringLiteral("tonebird-link");

// The exact counts a kind's message carries: encode and decodePayload both refuse any other count.
struct Shape {
    Kind kind;
    int texts;
    int numbers;
};

constexpr Shape kShapes[] = {
    {Kind::Hello, 1, 1},      {Kind::State, 7, 3},       {Kind::Navigate, 1, 0},
    {Kind::PageVisible, 0, 1}, {Kind::Show, 0, 0},       {Kind::Hide, 0, 1},
    {Kind::TrayHost, 0, 1},   {Kind::Raise, 0, 0},       {Kind::AddDone, 0, 1},
    {Kind::Unload, 0, 0},     {Kind::AllowFolder, 1, 0}, {Kind::Taskbar, 0, 1}, {Kind::Press, 0, 1},
    {Kind::Title, 2, 0},      {Kind::Background, 0, 3},  {Kind::AddStation, 2, 0},
    {Kind::Modal, 0, 1},      {Kind::Placed, 0, 5},      {Kind::WindowId, 0, 1},
    {Kind::Closed, 0, 0},     {Kind::Preload, 1, 0},
};

// A linear search over a small table; a kind byte read from the wire that names no kind gives
// nullptr.
const Shape *shapeOf(quint8 kind)
{
    for (const Shape &s : kShapes) {
        if (static_cast<quint8>(s.kind) == kind)
            return &s;
    }
    return nullptr;
}

// Only counts and text lengths are checked here; the ranges of numbers are left to each typed
// from().
bool fits(const Message &m)
{
    const Shape *shape = shapeOf(static_cast<quint8>(m.kind));
    if (!shape || m.texts.size() != shape->texts || m.numbers.size() != shape->numbers)
        return false;
    for (const QString &t : m.texts) {
        if (t.size() > kMaxText)
            return false;
    }
    return true;
}

void setWhy(QString *why, const QString &text)
{
    if (why)
        *why = text;
}

// The fields of a message of a kind, read in order; `ok` once the message
// was of that kind and shape.
class Fields {
public:
    // Whether the kind and counts match is settled once, so each from() reads exactly the counts
    // that fits() checked, in the order its message() wrote them.
    Fields(const Message &m, Kind kind) : m_m(m), m_ok(m.kind == kind && fits(m)) {}
    bool ok() const { return m_ok; }
    QString text() { return m_m.texts.at(m_text++); }
    qint64 number() { return m_m.numbers.at(m_number++); }
    // Any nonzero number reads as true; decoders that must refuse other values, such as
    // PlacedMessage's shown, read the number instead.
    bool flag() { return number() != 0; }

private:
    const Message &m_m;
    bool m_ok;
    int m_text = 0;
    int m_number = 0;
};

int coordinate(qint64 value)
{
    // A value beyond ±kMaxCoordinate becomes that bound, so the cast to int cannot wrap.
    return static_cast<int>(std::clamp<qint64>(value, -kMaxCoordinate, kMaxCoordinate));
}

// At most kMaxText, cut between whole characters.
QString bounded(const QString &text)
{
    return cutWhole(text, kMaxText);
}

// Adapts a typed from() to one alternative of a variant, so each decode switch case is one line.
template <typename Typed, typename Variant> std::optional<Variant> as(const Message &m)
{
    if (std::optional<Typed> typed = Typed::from(m))
        return Variant(std::move(*typed));
    return std::nullopt;
}

} // namespace

bool sentByWindow(Kind kind)
{
    // Kinds whose value is Press or higher are those the window sends; inRange picks the decoder
    // by this.
    return static_cast<quint8>(kind) >= static_cast<quint8>(Kind::Press);
}

Message HelloMessage::message() const
{
    return {kKind, {bounded(word)}, {version}};
}
std::optional<HelloMessage> HelloMessage::from(const Message &m)
{
    Fields f(m, kKind);
    if (!f.ok())
        return std::nullopt;
    HelloMessage h;
    h.word = f.text();
    h.version = f.number();
    return h;
}

Message StateMessage::message() const
{
    return {kKind,
            {bounded(caption), bounded(name), bounded(song), bounded(status), bounded(position),
             bounded(stationToolTip), bounded(statusToolTip)},
            {playShown ? 1 : 0, stopShown ? 1 : 0, volumeWidth}};
}
std::optional<StateMessage> StateMessage::from(const Message &m)
{
    Fields f(m, kKind);
    if (!f.ok())
        return std::nullopt;
    StateMessage s;
    s.caption = f.text();
    s.name = f.text();
    s.song = f.text();
    s.status = f.text();
    s.position = f.text();
    s.stationToolTip = f.text();
    s.statusToolTip = f.text();
    s.playShown = f.flag();
    s.stopShown = f.flag();
    // A bar far wider than the panel's is no bar of ours.
    s.volumeWidth = std::clamp<qint64>(f.number(), 0, 4 * qint64(MainState{}.barFull));
    return s;
}
StateMessage StateMessage::of(const MainState &state, const QString &stationTip)
{
    StateMessage s;
    s.caption = bounded(state.caption);
    s.name = bounded(state.shoutinging);
    s.song = bounded(state.songLine);
    s.status = bounded(state.zhuangtai);
    s.position = bounded(state.bofangshijian);
    s.stationToolTip = bounded(stationTip);
    s.statusToolTip = bounded(state.zhuangtaiTip);
    s.playShown = state.playVisible;
    s.stopShown = state.stopVisible;
    // The float width is cut toward zero, so 37.9 is sent as 37.
    s.volumeWidth = static_cast<qint64>(state.vomWidth);
    return s;
}
void StateMessage::applyTo(MainState &state, QString &stationTipOut) const
{
    state.caption = caption;
    state.shoutinging = name;
    state.songLine = song;
    state.zhuangtai = status;
    state.bofangshijian = position;
    stationTipOut = stationToolTip;
    state.zhuangtaiTip = statusToolTip;
    state.playVisible = playShown;
    state.stopVisible = stopShown;
    // Clamped again against this state's own barFull, which may differ from the default used in
    // from().
    state.vomWidth = static_cast<float>(std::clamp<qint64>(volumeWidth, 0, 4 * qint64(state.barFull)));
}

Message NavigateMessage::message() const
{
    return {kKind, {bounded(address)}, {}};
}
std::optional<NavigateMessage> NavigateMessage::from(const Message &m)
{
    Fields f(m, kKind);
    if (!f.ok())
        return std::nullopt;
    return NavigateMessage{f.text()};
}

Message PreloadMessage::message() const
{
    return {kKind, {bounded(address)}, {}};
}
std::optional<PreloadMessage> PreloadMessage::from(const Message &m)
{
    Fields f(m, kKind);
    if (!f.ok())
        return std::nullopt;
    return PreloadMessage{f.text()};
}

Message PageVisibleMessage::message() const
{
    return {kKind, {}, {visible ? 1 : 0}};
}
std::optional<PageVisibleMessage> PageVisibleMessage::from(const Message &m)
{
    Fields f(m, kKind);
    if (!f.ok())
        return std::nullopt;
    return PageVisibleMessage{f.flag()};
}

Message ShowMessage::message() const
{
    return {kKind, {}, {}};
}
std::optional<ShowMessage> ShowMessage::from(const Message &m)
{
    // A kind without fields is checked by kind and empty counts alone.
    return Fields(m, kKind).ok() ? std::optional(ShowMessage{}) : std::nullopt;
}

Message HideMessage::message() const
{
    return {kKind, {}, {trayThere ? 1 : 0}};
}
std::optional<HideMessage> HideMessage::from(const Message &m)
{
    Fields f(m, kKind);
    if (!f.ok())
        return std::nullopt;
    return HideMessage{f.flag()};
}

Message TrayHostMessage::message() const
{
    return {kKind, {}, {available ? 1 : 0}};
}
std::optional<TrayHostMessage> TrayHostMessage::from(const Message &m)
{
    Fields f(m, kKind);
    if (!f.ok())
        return std::nullopt;
    return TrayHostMessage{f.flag()};
}

Message RaiseMessage::message() const
{
    return {kKind, {}, {}};
}
std::optional<RaiseMessage> RaiseMessage::from(const Message &m)
{
    return Fields(m, kKind).ok() ? std::optional(RaiseMessage{}) : std::nullopt;
}

Message AddDoneMessage::message() const
{
    return {kKind, {}, {saved ? 1 : 0}};
}
std::optional<AddDoneMessage> AddDoneMessage::from(const Message &m)
{
    Fields f(m, kKind);
    if (!f.ok())
        return std::nullopt;
    return AddDoneMessage{f.flag()};
}

Message UnloadMessage::message() const
{
    return {kKind, {}, {}};
}
std::optional<UnloadMessage> UnloadMessage::from(const Message &m)
{
    return Fields(m, kKind).ok() ? std::optional(UnloadMessage{}) : std::nullopt;
}

Message AllowFolderMessage::message() const
{
    return {kKind, {bounded(folder)}, {}};
}
std::optional<AllowFolderMessage> AllowFolderMessage::from(const Message &m)
{
    Fields f(m, kKind);
    if (!f.ok())
        return std::nullopt;
    return AllowFolderMessage{f.text()};
}

Message TaskbarMessage::message() const
{
    return {kKind, {}, {keep ? 1 : 0}};
}
std::optional<TaskbarMessage> TaskbarMessage::from(const Message &m)
{
    Fields f(m, kKind);
    if (!f.ok())
        return std::nullopt;
    return TaskbarMessage{f.flag()};
}

Message PressMessage::message() const
{
    return {kKind, {}, {static_cast<qint64>(control)}};
}
std::optional<PressMessage> PressMessage::from(const Message &m)
{
    Fields f(m, kKind);
    if (!f.ok())
        return std::nullopt;
    const qint64 control = f.number();
    // Out-of-range values are refused, so the cast only yields values from 0 to kControlCount - 1.
    if (control < 0 || control >= kControlCount)
        return std::nullopt;
    return PressMessage{static_cast<Control>(control)};
}

Message TitleMessage::message() const
{
    return {kKind, {bounded(title), bounded(pageAddress)}, {}};
}
std::optional<TitleMessage> TitleMessage::from(const Message &m)
{
    Fields f(m, kKind);
    if (!f.ok())
        return std::nullopt;
    TitleMessage t;
    t.title = f.text();
    t.pageAddress = f.text();
    return t;
}

Message BackgroundMessage::message() const
{
    return {kKind, {}, {buttons, at.x(), at.y()}};
}
std::optional<BackgroundMessage> BackgroundMessage::from(const Message &m)
{
    Fields f(m, kKind);
    if (!f.ok())
        return std::nullopt;
    const qint64 buttons = f.number();
    // Only 1 or 2 is taken as buttons; 0 or 3 refuses the whole message.
    if (buttons != 1 && buttons != 2)
        return std::nullopt;
    // x is read into its own variable first, since two f.number() calls as arguments of one call
    // have no fixed order in C++, and the fields must be read in order.
    const int x = coordinate(f.number());
    return BackgroundMessage{int(buttons), QPoint(x, coordinate(f.number()))};
}

Message AddStationMessage::message() const
{
    return {kKind, {bounded(name), bounded(address)}, {}};
}
std::optional<AddStationMessage> AddStationMessage::from(const Message &m)
{
    Fields f(m, kKind);
    if (!f.ok())
        return std::nullopt;
    AddStationMessage a;
    a.name = f.text();
    a.address = f.text();
    return a;
}

Message ModalMessage::message() const
{
    return {kKind, {}, {open ? 1 : 0}};
}
std::optional<ModalMessage> ModalMessage::from(const Message &m)
{
    Fields f(m, kKind);
    if (!f.ok())
        return std::nullopt;
    return ModalMessage{f.flag()};
}

Message PlacedMessage::message() const
{
    return {kKind, {}, {frame.x(), frame.y(), frame.width(), frame.height(), shown ? 1 : 0}};
}
std::optional<PlacedMessage> PlacedMessage::from(const Message &m)
{
    Fields f(m, kKind);
    if (!f.ok())
        return std::nullopt;
    // Read one by one for the same reason: each f.number() takes the next field.
    const int x = coordinate(f.number());
    const int y = coordinate(f.number());
    const qint64 width = f.number();
    const qint64 height = f.number();
    const qint64 shown = f.number();
    // Each side must be 1 to kMaxWindowSide and shown exactly 0 or 1, so a 0-wide frame or shown
    // of 2 is refused.
    if (width < 1 || width > kMaxWindowSide || height < 1 || height > kMaxWindowSide || (shown != 0 && shown != 1))
        return std::nullopt;
    return PlacedMessage{QRect(x, y, int(width), int(height)), shown == 1};
}

Message WindowIdMessage::message() const
{
    return {kKind, {}, {static_cast<qint64>(id)}};
}
std::optional<WindowIdMessage> WindowIdMessage::from(const Message &m)
{
    Fields f(m, kKind);
    if (!f.ok())
        return std::nullopt;
    // The cast back keeps the bits, so an id above the qint64 maximum travels as a negative number
    // and comes back whole.
    return WindowIdMessage{static_cast<quint64>(f.number())};
}

Message ClosedMessage::message() const
{
    return {kKind, {}, {}};
}
std::optional<ClosedMessage> ClosedMessage::from(const Message &m)
{
    return Fields(m, kKind).ok() ? std::optional(ClosedMessage{}) : std::nullopt;
}

// Only kinds the player sends decode here; Hello and the window's kinds give nullopt.
std::optional<ToWindow> decodeToWindow(const Message &m)
{
    switch (m.kind) {
    case Kind::State: return as<StateMessage, ToWindow>(m);
    case Kind::Navigate: return as<NavigateMessage, ToWindow>(m);
    case Kind::PageVisible: return as<PageVisibleMessage, ToWindow>(m);
    case Kind::Show: return as<ShowMessage, ToWindow>(m);
    case Kind::Hide: return as<HideMessage, ToWindow>(m);
    case Kind::TrayHost: return as<TrayHostMessage, ToWindow>(m);
    case Kind::Raise: return as<RaiseMessage, ToWindow>(m);
    case Kind::AddDone: return as<AddDoneMessage, ToWindow>(m);
    case Kind::Unload: return as<UnloadMessage, ToWindow>(m);
    case Kind::AllowFolder: return as<AllowFolderMessage, ToWindow>(m);
    case Kind::Taskbar: return as<TaskbarMessage, ToWindow>(m);
    case Kind::Preload: return as<PreloadMessage, ToWindow>(m);
    default: return std::nullopt;
    }
}

// Only kinds the window sends decode here; any other kind gives nullopt.
std::optional<ToPlayer> decodeToPlayer(const Message &m)
{
    switch (m.kind) {
    case Kind::Press: return as<PressMessage, ToPlayer>(m);
    case Kind::Title: return as<TitleMessage, ToPlayer>(m);
    case Kind::Background: return as<BackgroundMessage, ToPlayer>(m);
    case Kind::AddStation: return as<AddStationMessage, ToPlayer>(m);
    case Kind::Modal: return as<ModalMessage, ToPlayer>(m);
    case Kind::Placed: return as<PlacedMessage, ToPlayer>(m);
    case Kind::WindowId: return as<WindowIdMessage, ToPlayer>(m);
    case Kind::Closed: return as<ClosedMessage, ToPlayer>(m);
    default: return std::nullopt;
    }
}

Message hello()
{
    return HelloMessage{kHelloWord, kVersion}.message();
}

bool isHello(const Message &message)
{
    const std::optional<HelloMessage> h = HelloMessage::from(message);
    // A hello of the right shape but with another word or version is no hello.
    return h && h->word == kHelloWord && h->version == kVersion;
}

// Whether a message of the right shape carries values in range: what its
// typed decode takes.
static bool inRange(const Message &m)
{
    // Hello has no range rule past its shape; the word and version are checked by isHello.
    if (m.kind == Kind::Hello)
        return true;
    return sentByWindow(m.kind) ? decodeToPlayer(m).has_value() : decodeToWindow(m).has_value();
}

QByteArray encode(const Message &message)
{
    // A message of the wrong shape or with an overlong text gives an empty array, not a frame.
    if (!fits(message))
        return {};
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        // A fixed stream version keeps the byte layout the same on both sides.
        out.setVersion(QDataStream::Qt_6_0);
        // The counts go as single bytes; every shape's counts are at most 7, well within a quint8.
        out << static_cast<quint8>(message.kind) << static_cast<quint8>(message.texts.size())
            << static_cast<quint8>(message.numbers.size());
        // QDataStream writes each string as a quint32 byte length then UTF-16 big-endian units,
        // the layout decodePayload reads by hand.
        for (const QString &t : message.texts)
            out << t;
        for (qint64 n : message.numbers)
            out << n;
    }
    // The same bound FrameReader::next enforces, so a frame encoded here is never one the reader
    // breaks on.
    if (payload.size() > kMaxFrame)
        return {};
    // A 20-byte payload gets the prefix 00 00 00 14.
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian(static_cast<quint32>(payload.size()), frame.data());
    return frame + payload;
}

std::optional<Message> decodePayload(const QByteArray &payload, QString *why)
{
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_0);
    quint8 kind = 0, texts = 0, numbers = 0;
    in >> kind >> texts >> numbers;
    const Shape *shape = shapeOf(kind);
    // A payload shorter than the three header bytes fails the status check and is reported as an
    // unknown kind.
    if (in.status() != QDataStream::Ok || !shape) {
        setWhy(why, QStringLiteral("unknown kind %1").arg(kind));
        return std::nullopt;
    }
    if (texts != shape->texts || numbers != shape->numbers) {
        setWhy(why, QStringLiteral("kind %1 with %2 texts and %3 numbers").arg(kind).arg(texts).arg(numbers));
        return std::nullopt;
    }
    Message m;
    m.kind = shape->kind;
    for (int i = 0; i < texts; ++i) {
        // A string's length comes first (bytes, 0xFFFFFFFF for null): checked
        // before anything is read, so a claimed length never allocates.
        quint32 bytes = 0;
        in >> bytes;
        if (in.status() != QDataStream::Ok) {
            setWhy(why, QStringLiteral("cut text"));
            return std::nullopt;
        }
        if (bytes == 0xFFFFFFFFu) {
            m.texts.append(QString());
            continue;
        }
        // An odd count cannot be UTF-16, and a count larger than the payload cannot be read, so it
        // is refused before any buffer is allocated.
        if (bytes % 2 != 0 || bytes / 2 > kMaxText || bytes > payload.size()) {
            setWhy(why, QStringLiteral("text of %1 bytes").arg(bytes));
            return std::nullopt;
        }
        QByteArray raw(static_cast<qsizetype>(bytes), Qt::Uninitialized);
        // readRawData returns fewer bytes when the payload ends early.
        if (in.readRawData(raw.data(), static_cast<int>(bytes)) != static_cast<int>(bytes)) {
            setWhy(why, QStringLiteral("cut text"));
            return std::nullopt;
        }
        QString text(static_cast<qsizetype>(bytes / 2), Qt::Uninitialized);
        // Each pair of bytes is one big-endian UTF-16 unit, as QDataStream wrote it.
        for (qsizetype c = 0; c < text.size(); ++c)
            text[c] = QChar(qFromBigEndian<quint16>(raw.constData() + 2 * c));
        m.texts.append(text);
    }
    for (int i = 0; i < numbers; ++i) {
        qint64 n = 0;
        in >> n;
        m.numbers.append(n);
    }
    // Bytes left after the last number make the message overlong, so it is refused just as a cut
    // one is.
    if (in.status() != QDataStream::Ok || !in.atEnd()) {
        setWhy(why, QStringLiteral("cut or overlong message of kind %1").arg(kind));
        return std::nullopt;
    }
    // A message of the right shape can still carry a value its typed decode refuses, such as a
    // Press control of kControlCount.
    if (!inRange(m)) {
        setWhy(why, QStringLiteral("kind %1 with a value out of range").arg(kind));
        return std::nullopt;
    }
    return m;
}

FrameReader::Status FrameReader::next(Message &out, QString *why)
{
    // Once a length over the limit is seen, frame boundaries are lost, so every later call returns
    // Broken.
    if (m_broken)
        return Status::Broken;
    if (m_buffer.size() < 4)
        return Status::NeedMore;
    // The length is only peeked at; the buffer keeps the header until the whole frame has arrived.
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
    if (length > static_cast<quint32>(kMaxFrame)) {
        m_broken = true;
        m_buffer.clear();
        setWhy(why, QStringLiteral("frame of %1 bytes").arg(length));
        return Status::Broken;
    }
    // With too few bytes, nothing is consumed, and the next call reads the same header again.
    if (m_buffer.size() < 4 + static_cast<qsizetype>(length))
        return Status::NeedMore;
    const QByteArray payload = m_buffer.mid(4, length);
    // The frame is removed before it is decoded, so a Refused payload is skipped and the frame
    // after it can still be read.
    m_buffer.remove(0, 4 + static_cast<qsizetype>(length));
    std::optional<Message> m = decodePayload(payload, why);
    if (!m)
        return Status::Refused;
    out = std::move(*m);
    return Status::Message;
}

} // namespace tonebird::link
