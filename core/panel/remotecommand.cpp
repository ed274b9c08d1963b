#include "core/panel/remotecommand.h"

#include <QList>

#include <array>
#include <utility>

namespace tonebird {

namespace {

constexpr std::array<std::pair<RemoteCommand, const char *>, 9> kWords{{
    {RemoteCommand::Show, "show"},
    {RemoteCommand::PlayPause, "play-pause"},
    {RemoteCommand::Stop, "stop"},
    {RemoteCommand::VolumeUp, "volume-up"},
    {RemoteCommand::VolumeDown, "volume-down"},
    {RemoteCommand::Record, "record"},
    {RemoteCommand::Sleep, "sleep"},
    {RemoteCommand::Next, "next"},
    {RemoteCommand::Previous, "previous"},
}};

} // namespace

std::optional<int> parseSleepMinutes(QByteArrayView text)
{
    // Digits only: no sign, no blanks, no "0x", at most four of them.
    if (text.isEmpty() || text.size() > 4)
        return std::nullopt;
    int minutes = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        minutes = minutes * 10 + (c - '0');
    }
    if (minutes > kMaxSleepMinutes)
        return std::nullopt;
    return minutes;
}

QByteArray requestLine(const RemoteRequest &request)
{
    for (const auto &[command, word] : kWords) {
        if (command != request.command)
            continue;
        QByteArray line(word);
        if (command == RemoteCommand::Sleep)
            line += ' ' + QByteArray::number(request.minutes);
        return line;
    }
    return {};
}

std::optional<RemoteRequest> parseRequestLine(QByteArrayView line)
{
    const QList<QByteArray> parts = line.toByteArray().split(' ');
    if (parts.isEmpty())
        return std::nullopt;
    for (const auto &[command, word] : kWords) {
        if (parts.first() != word)
            continue;
        if (command != RemoteCommand::Sleep)
            return parts.size() == 1 ? std::optional(RemoteRequest{command, 0}) : std::nullopt;
        if (parts.size() != 2)
            return std::nullopt;
        const std::optional<int> minutes = parseSleepMinutes(parts.at(1));
        if (!minutes)
            return std::nullopt;
        return RemoteRequest{command, *minutes};
    }
    return std::nullopt;
}

} // namespace tonebird
