#include "core/link/message.h"

#include "core/panel/mainstate.h"
#include "core/wholetext.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>

namespace tonebird::link {

namespace {

const QString kHelloWord = QStringLiteral("tonebird-link");

struct Shape {
    Kind kind;
    int texts;
    int numbers;
};

constexpr Shape kShapes[] = {
    {Kind::Hello, 1, 1},      {Kind::State, 6, 3},       {Kind::Navigate, 1, 0},
    {Kind::PageVisible, 0, 1}, {Kind::Show, 0, 0},       {Kind::Hide, 0, 1},
    {Kind::TrayHost, 0, 1},   {Kind::Raise, 0, 0},       {Kind::AddDone, 0, 1},
    {Kind::Unload, 0, 0},     {Kind::AllowFolder, 1, 0}, {Kind::Taskbar, 0, 1}, {Kind::Press, 0, 1},
    {Kind::Title, 2, 0},      {Kind::Background, 0, 3},  {Kind::AddStation, 2, 0},
    {Kind::Modal, 0, 1},      {Kind::Placed, 0, 2},      {Kind::WindowId, 0, 1},
    {Kind::Closed, 0, 0},
};

const Shape *shapeOf(quint8 kind)
{
    for (const Shape &s : kShapes) {
        if (static_cast<quint8>(s.kind) == kind)
            return &s;
    }
    return nullptr;
}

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

} // namespace

Message hello()
{
    return {Kind::Hello, {kHelloWord}, {kVersion}};
}

bool isHello(const Message &message)
{
    return message.kind == Kind::Hello && message.texts == QList<QString>{kHelloWord}
           && message.numbers == QList<qint64>{kVersion};
}

Message stateMessage(const MainState &s, const QString &stationToolTip)
{
    return {Kind::State,
            {cutWhole(s.caption, kMaxText), cutWhole(s.shoutinging, kMaxText), cutWhole(s.zhuangtai, kMaxText),
             cutWhole(s.bofangshijian, kMaxText), cutWhole(stationToolTip, kMaxText),
             cutWhole(s.zhuangtaiTip, kMaxText)},
            {s.playVisible ? 1 : 0, s.stopVisible ? 1 : 0, static_cast<qint64>(s.vomWidth)}};
}

void readState(const Message &m, MainState &state, QString &stationToolTip)
{
    if (m.kind != Kind::State || !fits(m))
        return;
    state.caption = m.texts.at(0);
    state.shoutinging = m.texts.at(1);
    state.zhuangtai = m.texts.at(2);
    state.bofangshijian = m.texts.at(3);
    stationToolTip = m.texts.at(4);
    state.zhuangtaiTip = m.texts.at(5);
    state.playVisible = m.numbers.at(0) != 0;
    state.stopVisible = m.numbers.at(1) != 0;
    state.vomWidth = static_cast<float>(std::clamp<qint64>(m.numbers.at(2), 0, 4 * state.barFull));
}

QByteArray encode(const Message &message)
{
    if (!fits(message))
        return {};
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << static_cast<quint8>(message.kind) << static_cast<quint8>(message.texts.size())
            << static_cast<quint8>(message.numbers.size());
        for (const QString &t : message.texts)
            out << t;
        for (qint64 n : message.numbers)
            out << n;
    }
    if (payload.size() > kMaxFrame)
        return {};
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
        if (bytes % 2 != 0 || bytes / 2 > kMaxText || bytes > payload.size()) {
            setWhy(why, QStringLiteral("text of %1 bytes").arg(bytes));
            return std::nullopt;
        }
        QByteArray raw(static_cast<qsizetype>(bytes), Qt::Uninitialized);
        if (in.readRawData(raw.data(), static_cast<int>(bytes)) != static_cast<int>(bytes)) {
            setWhy(why, QStringLiteral("cut text"));
            return std::nullopt;
        }
        QString text(static_cast<qsizetype>(bytes / 2), Qt::Uninitialized);
        for (qsizetype c = 0; c < text.size(); ++c)
            text[c] = QChar(qFromBigEndian<quint16>(raw.constData() + 2 * c));
        m.texts.append(text);
    }
    for (int i = 0; i < numbers; ++i) {
        qint64 n = 0;
        in >> n;
        m.numbers.append(n);
    }
    if (in.status() != QDataStream::Ok || !in.atEnd()) {
        setWhy(why, QStringLiteral("cut or overlong message of kind %1").arg(kind));
        return std::nullopt;
    }
    return m;
}

FrameReader::Status FrameReader::next(Message &out, QString *why)
{
    if (m_broken)
        return Status::Broken;
    if (m_buffer.size() < 4)
        return Status::NeedMore;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
    if (length > static_cast<quint32>(kMaxFrame)) {
        m_broken = true;
        m_buffer.clear();
        setWhy(why, QStringLiteral("frame of %1 bytes").arg(length));
        return Status::Broken;
    }
    if (m_buffer.size() < 4 + static_cast<qsizetype>(length))
        return Status::NeedMore;
    const QByteArray payload = m_buffer.mid(4, length);
    m_buffer.remove(0, 4 + static_cast<qsizetype>(length));
    std::optional<Message> m = decodePayload(payload, why);
    if (!m)
        return Status::Refused;
    out = std::move(*m);
    return Status::Message;
}

} // namespace tonebird::link
